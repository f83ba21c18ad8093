#!/usr/bin/env bash
# End-to-end scenarios: the real program, copied into a fresh folder, on its own X server (no window
# manager), driven through its windows and checked by its console lines, exit status and files.
#
#   run_e2e.sh VARNABY_BINARY X11_HELPER SCENARIO [SCREENSHOT_OUT]
#
# SCENARIO: two_copies | two_copies_server | first_start | second_start | interrupt | terminate | data_folder_blocked | corrupt_database |
#           read_only_database | log_fifo | data_dir_variable | no_display | settings | backup_due |
#           backup_blocked | create_invoice | duplicate_line | invoice_history | edit_invoice | old_layout |
#           accessibility | menu_open | payment_reports | server_invoice | copy_to_server
# SCREENSHOT_OUT (first_start, settings, create_invoice, invoice_history, edit_invoice, menu_open): where to
# copy the screenshot of the main window (of the editor for edit_invoice); for payment_reports, a folder that
# receives report-aging.png and report-chart.png.
# invoice_history, edit_invoice, accessibility, menu_open and payment_reports need VARNABY_E2E_SEED, the
# program that prepares their database; accessibility also needs the system's Python with its AT-SPI
# bindings (atspi_walk.py). server_invoice and copy_to_server need a PostgreSQL server reached through libpq's
# PG* variables (the test command's throwaway one); without one they are skipped.
set -euo pipefail

VARNABY=$1
HELPER=$2
SCENARIO=$3
SCREENSHOT_OUT=${4:-}

MAIN_TITLE="Varnaby - Behavioral Health Invoicing"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnaby-e2e.XXXXXX")
APP_PID=""
XVFB_PID=""
BUS_PID=""
# A second running copy and its display (two_copies).
OTHER_APP_PID=""
OTHER_XVFB_PID=""

finish() {
    for pid in "$APP_PID" "$OTHER_APP_PID"; do
        if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    if [[ -n $OTHER_XVFB_PID ]]; then
        kill "$OTHER_XVFB_PID" 2>/dev/null || true
        wait "$OTHER_XVFB_PID" 2>/dev/null || true
    fi
    # The session bus of the run; the accessibility bus it started ends with it.
    if [[ -n $BUS_PID ]]; then
        kill "$BUS_PID" 2>/dev/null || true
    fi
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    if [[ -n ${SERVER_DB:-} ]]; then
        dropdb --if-exists "$SERVER_DB" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap finish EXIT

fail() {
    echo "FAIL [$SCENARIO]: $*" >&2
    for f in "$WORK"/out*.txt "$WORK"/err*.txt; do
        [[ -f $f ]] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }
    done
    exit 1
}

# A display of our own: Xvfb picks a free number and reports it once it accepts connections.
start_x() {
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 200); do
        [[ -s $WORK/display ]] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
        sleep 0.05
    done
    [[ -s $WORK/display ]] || fail "Xvfb gave no display number"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    export QT_QPA_PLATFORM=xcb
    # The window manager's side of the protocol is what the helper does; there is none here.
    unset WAYLAND_DISPLAY
}

# A second display for a second copy of the program: both main windows have the same title, and each
# display shows one. Sets OTHER_DISPLAY.
start_other_x() {
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$WORK/display2" 2>"$WORK/xvfb2.log" &
    OTHER_XVFB_PID=$!
    for _ in $(seq 200); do
        [[ -s $WORK/display2 ]] && break
        kill -0 "$OTHER_XVFB_PID" 2>/dev/null || fail "the second Xvfb did not start: $(cat "$WORK/xvfb2.log")"
        sleep 0.05
    done
    [[ -s $WORK/display2 ]] || fail "the second Xvfb gave no display number"
    OTHER_DISPLAY=":$(head -n1 "$WORK/display2")"
}

mkdir -p "$WORK/bin" "$WORK/config"
cp "$VARNABY" "$WORK/bin/varnaby"
# The window keeps its place in the user's settings: the run's own, never the real user's.
export XDG_CONFIG_HOME="$WORK/config"
RUN=0

# Starts the program with the arguments given (none: the data folder's file).
start_app() {
    RUN=$((RUN + 1))
    "$WORK/bin/varnaby" "$@" >"$WORK/out$RUN.txt" 2>"$WORK/err$RUN.txt" &
    APP_PID=$!
}

# Starts the program in a mount namespace of its own, after the shell commands $1 have set it up there
# (as root directly, otherwise as the root of a user namespace of its own): what they mount is seen by the
# program alone, not by the rest of the machine.
start_app_private() {
    local setup=$1
    local namespace=(-m)
    [[ $(id -u) -eq 0 ]] || namespace=(-r -m)
    # A machine that allows no namespaces cannot stage this scenario: skipped (ctest's skip code), not failed.
    if ! unshare "${namespace[@]}" true 2>/dev/null; then
        echo "SKIP [$SCENARIO]: this machine allows no mount namespace"
        exit 77
    fi
    RUN=$((RUN + 1))
    unshare "${namespace[@]}" bash -c "set -e; $setup; exec \"\$0\"" "$WORK/bin/varnaby" \
        >"$WORK/out$RUN.txt" 2>"$WORK/err$RUN.txt" &
    APP_PID=$!
}

# The mode bits of a file, in octal.
mode_of() { stat -c %a "$1"; }

# A zombie still answers kill -0, so the process state is read instead. Bash may reap the child at any
# moment, so a state that cannot be read means the program has ended.
app_running() {
    local state
    state=$(cut -d' ' -f3 "/proc/$APP_PID/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z ]]
}

# Waits for the program to end and sets EXIT_STATUS.
wait_exit() {
    local seconds=$1
    for _ in $(seq $((seconds * 20))); do
        app_running || break
        sleep 0.05
    done
    app_running && fail "the program did not end within ${seconds}s"
    set +e
    wait "$APP_PID"
    EXIT_STATUS=$?
    set -e
    APP_PID=""
}

expect_window() { "$HELPER" wait-title "$1" 30 || fail "no window titled '$1'; mapped: $("$HELPER" list)"; }
expect_gone() { "$HELPER" wait-gone "$1" 15 || fail "window '$1' still mapped"; }
close_window() { "$HELPER" close "$1" || fail "cannot close '$1'"; }
# Keys and text as a keyboard gives them to the window titled $1.
press() { "$HELPER" keys "$@" || fail "cannot press keys in '$1': ${*:2}"; }
type_text() { "$HELPER" type "$1" "$2" || fail "cannot type into '$1'"; }
# Waits for the box or dialog titled $1, presses the keys, and waits until it has gone.
answer() {
    expect_window "$1"
    press "$@"
    expect_gone "$1"
}

# Runs SQL on the scenario's database and prints the rows as "a|b|c": sqlite3 on the data folder's file,
# or psql on the server database once use_server_database has chosen one.
db_sql() {
    if [[ -n ${SERVER_DB:-} ]]; then
        psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$SERVER_DB" -c "$1"
    else
        sqlite3 "$DB_PATH" "$1"
    fi
}

# A database of its own on the server that libpq's PG* variables reach; the scenario is skipped (ctest's
# skip code) where there is none. The program is given it as SERVER_URL.
use_server_database() {
    if ! command -v psql >/dev/null || ! psql -X -q -c "SELECT 1" >/dev/null 2>&1; then
        echo "SKIP [$SCENARIO]: no PostgreSQL server is reachable through the PG* variables"
        exit 77
    fi
    SERVER_DB="varnaby_e2e_$$_$RANDOM"
    createdb "$SERVER_DB" || fail "cannot create the database $SERVER_DB"
    SERVER_URL="dbname=$SERVER_DB"
}

# The biller of the practice, kept as older versions kept the current user, in the shared settings: the next
# start takes it over as this computer's user (saving needs one).
add_current_user() {
    db_sql "INSERT INTO users (name, email, role, pay_rate) VALUES ('Pat Lee', 'pat@example.org', 'Peer Support', 25.0);
        INSERT INTO settings (key, value) SELECT 'current_user_id', CAST(id AS TEXT) FROM users
            WHERE email = 'pat@example.org' ON CONFLICT (key) DO UPDATE SET value = excluded.value;" >/dev/null ||
        fail "cannot add the user"
}

# A client and a city to bill, and the biller, written into the database a first start made (the
# program's arguments, if any, choose it).
prepare_billing() {
    start_to_main_window "$@"
    close_main_window_expecting_success
    db_sql "INSERT INTO clients (name) VALUES ('Jordan Lee');
        INSERT INTO locations (city, state, out_of_area_fee) VALUES ('Austin', 'TX', 15.0);" >/dev/null ||
        fail "cannot add the client and the city"
    add_current_user
}

# Turns the data folder's file into one of layout version 0: items without the kept entries, four service
# locations; a client, a city, a payer and a Sent invoice with items 1 and 3.
write_old_layout() {
    sqlite3 "$DB_PATH" "DROP TABLE invoice_items;
        CREATE TABLE invoice_items (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_id INTEGER NOT NULL,
            client_id INTEGER NOT NULL, billing_code_id INTEGER NOT NULL, location_id INTEGER NOT NULL,
            service_date DATE NOT NULL,
            service_location TEXT CHECK (service_location IN ('Community', 'Home', 'Office', 'Other')),
            is_correction BOOLEAN DEFAULT 0, hours REAL NOT NULL DEFAULT 1.0, rate REAL NOT NULL,
            out_of_area_fee REAL DEFAULT 0.00, line_total REAL NOT NULL, notes TEXT,
            created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
            FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
            FOREIGN KEY (client_id) REFERENCES clients (id),
            FOREIGN KEY (billing_code_id) REFERENCES billing_codes (id),
            FOREIGN KEY (location_id) REFERENCES locations (id));
        CREATE INDEX idx_invoice_items_invoice_id ON invoice_items (invoice_id);
        INSERT INTO clients (name) VALUES ('Jordan Lee');
        INSERT INTO locations (city, out_of_area_fee) VALUES ('Austin', 15.0);
        INSERT INTO billing_entities (name) VALUES ('Harbor Health Plan');
        INSERT INTO invoices (invoice_number, user_id, billing_entity_id, billing_week_start, billing_week_end,
            subtotal, status) VALUES ('VN-0001', 1, 1, '2024-03-03', '2024-03-09', 120.0, 'Sent');
        INSERT INTO invoice_items (id, invoice_id, client_id, billing_code_id, location_id, service_date,
            service_location, hours, rate, out_of_area_fee, line_total, notes) VALUES
            (1, 1, 1, 1, 1, '2024-03-04', 'Home', 2, 40, 15, 80, 'first'),
            (3, 1, 1, 1, 1, '2024-03-05', NULL, 1, 40, 0, 40, NULL);
        PRAGMA user_version = 0;" || fail "cannot write the old layout"
}

# Whether two screenshots of a window show the same picture above its status bar (the bottom 40 rows).
# A PNG row is filtered against the row above it, so equal leading rows give equal filtered bytes.
same_above_status_bar() {
    python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
def rows(path):
    data = open(path, "rb").read()
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IHDR":
            head = data[pos + 8:pos + 8 + 13]
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", head[:10])
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    stride = 1 + width * channels * depth // 8
    return head, zlib.decompress(idat)[:stride * (height - 40)]
sys.exit(0 if rows(sys.argv[1]) == rows(sys.argv[2]) else 1)
PY
}

# In the open line-item dialog: date, client, service and code keep what they show; the city "Austin" is
# typed, 2 hours at 40; past the correction box and the notes, "💾 Add Line Item" is pressed.
fill_austin_line() {
    press "Add Line Item" Tab Tab Tab Tab ctrl+a
    type_text "Add Line Item" "Austin"
    press "Add Line Item" Tab Tab
    type_text "Add Line Item" "2"
    press "Add Line Item" Tab
    type_text "Add Line Item" "40"
    press "Add Line Item" Tab Tab Tab space
}

# From the creator's Bill To, past the week and the notes, "+ Add Line Item" opens the dialog; one line for
# Austin is added and confirmed.
add_austin_line() {
    press "$MAIN_TITLE" Tab Tab Tab Tab space
    expect_window "Add Line Item"
    fill_austin_line
    answer "Success" Return
    expect_gone "Add Line Item"
}

# Two copies of the program on one database (the program's arguments, if any, choose it), each on a display
# of its own: an invoice saved in one appears in the other's open history without a click.
follow_between_two_copies() {
    prepare_billing "$@"
    start_to_main_window "$@"
    show_history
    # The history is empty: no row shows its blue "📂 Open" button yet.
    [[ $("$HELPER" count-colour "$MAIN_TITLE" 0000ff) -lt 100 ]] || fail "the history is not empty"
    FIRST_DISPLAY=$DISPLAY
    FIRST_PID=$APP_PID

    start_other_x
    export DISPLAY=$OTHER_DISPLAY
    start_to_main_window "$@"
    OTHER_APP_PID=$APP_PID
    open_creator_with_new_payer
    add_austin_line
    press "$MAIN_TITLE" Tab Tab Tab space
    answer "Save as Draft" Return
    expect_window "Success"
    saved_at=$(date +%s%N)

    export DISPLAY=$FIRST_DISPLAY
    shown=0
    for _ in $(seq 200); do
        if [[ $("$HELPER" count-colour "$MAIN_TITLE" 0000ff) -gt 500 ]]; then
            shown=1
            break
        fi
        sleep 0.05
    done
    [[ $shown -eq 1 ]] || fail "the invoice saved in the other copy did not appear in the open history"
    echo "two_copies: the other copy's invoice appeared after $((($(date +%s%N) - saved_at) / 1000000)) ms"
    screenshot_painted "$MAIN_TITLE" "$WORK/history-follows.png"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/history-follows.png" "$SCREENSHOT_OUT"
    fi

    export DISPLAY=$OTHER_DISPLAY
    answer "Success" Return
    answer "Create Another?" Escape
    answer "Complete" Return
    close_main_window_expecting_success
    OTHER_APP_PID=""
    export DISPLAY=$FIRST_DISPLAY
    APP_PID=$FIRST_PID
    close_main_window_expecting_success
    [[ $(db_sql "SELECT COUNT(*) FROM invoices") == 1 ]] || fail "not one invoice in the database"
}

# From the dashboard to the creator by keyboard, adding the payer "Harbor Health Plan" through quick-add.
open_creator_with_new_payer() {
    # The keyboard starts on "Dashboard"; the next stop is "New Invoice".
    press "$MAIN_TITLE" Tab space
    # History, Reports, Settings, then the creator's first stop: "+ Add New" beside Bill To.
    press "$MAIN_TITLE" Tab Tab Tab Tab space
    expect_window "Add Billing Entity"
    type_text "Add Billing Entity" "Harbor Health Plan"
    # The success box comes while the dialog is still up; the dialog closes after it.
    press "Add Billing Entity" Return
    answer "Success" Return
    expect_gone "Add Billing Entity"
}

# Polls until the window has been painted (text, emoji and shading give well over a hundred colours) and
# saves its picture at $2.
screenshot_painted() {
    local colours=0
    for _ in $(seq 100); do
        colours=$("$HELPER" screenshot "$2" "$1") || fail "screenshot failed"
        [[ $colours -gt 100 ]] && return 0
        sleep 0.05
    done
    fail "the window '$1' looks blank ($colours colours)"
}

# The console output of run $1 must be exactly the given lines; the time in backup names is not compared.
expect_output() {
    local run=$1
    shift
    printf '%s\n' "$@" >"$WORK/expected$run.txt"
    sed -E 's/varnaby-[0-9]{8}-[0-9]{6}/varnaby-YYYYMMDD-HHMMSS/g' "$WORK/out$run.txt" >"$WORK/actual$run.txt"
    diff -u "$WORK/expected$run.txt" "$WORK/actual$run.txt" >&2 || fail "console output of run $run differs"
}

DB_PATH="$WORK/bin/data/varnaby.db"
BANNER=("Starting Varnaby..." "Behavioral Health Invoicing Software v1.0.0"
    "--------------------------------------------------")
READY=()
for table in users clients billing_codes locations billing_entities invoices invoice_items payments settings \
    invoice_copies invoice_item_copies email_settings status_history report_sums applied_operations; do
    READY+=("Table '$table' ready")
done
FIRST_START=("${BANNER[@]}" "Connected to database: $DB_PATH" "${READY[@]}" "Default settings inserted"
    "Default billing codes inserted" "Database schema created successfully" "Database initialized at: $DB_PATH")
BACKUPS="$WORK/bin/data/backups"
BACKUP_WRITTEN="Backup written: $BACKUPS/varnaby-YYYYMMDD-HHMMSS.db"
# A later start makes a backup when none is younger than a day; the second start always does. It runs
# beside the window, after the database is ready.
LATER_START=("${BANNER[@]}" "Connected to database: $DB_PATH" "${READY[@]}"
    "Database schema created successfully" "Database initialized at: $DB_PATH" "$BACKUP_WRITTEN")
START_WITHOUT_BACKUP=("${BANNER[@]}" "Connected to database: $DB_PATH" "${READY[@]}"
    "Database schema created successfully" "Database initialized at: $DB_PATH")
SHUTDOWN=("Database connection closed" "Varnaby closed successfully")

# Starts the program (with the arguments given), dismisses the setup box and leaves the main window open.
start_to_main_window() {
    start_app "$@"
    expect_window "Setup Required"
    "$HELPER" list | grep -qxF "$MAIN_TITLE" || fail "the main window is not up behind the setup box"
    close_window "Setup Required"
    expect_gone "Setup Required"
    expect_window "$MAIN_TITLE"
}

# Clicks the flat-coloured button ($2, area $3) in window $1 until window $4 appears: a window that has
# only just been mapped may not be painted or take the pointer yet. $5 clicks each time (default 1).
click_until() {
    local window=$1 colour=$2 which=$3 expected=$4 clicks=${5:-1}
    for _ in $(seq 40); do
        if "$HELPER" click-colour "$window" "$colour" "$which" "$clicks" 2>/dev/null &&
            "$HELPER" wait-title "$expected" 2 2>/dev/null; then
            return 0
        fi
        "$HELPER" list | grep -qxF "$expected" && return 0
        sleep 0.1
    done
    fail "clicking $colour ($clicks×) in '$window' did not bring up '$expected'; mapped: $("$HELPER" list)"
}

# Double-clicks the flat-coloured area ($2, area $3) in window $1 until window $4 appears.
double_click_until() { click_until "$1" "$2" "$3" "$4" 2; }

# Starts the program on a seeded database ($1: the seed's command, "create" unless given) and shows the
# invoice history from the sidebar.
start_to_history() {
    SEED=${VARNABY_E2E_SEED:?the database seeding program}
    mkdir -p "$WORK/bin/data"
    "$SEED" "${1:-create}" "$DB_PATH" >/dev/null || fail "cannot prepare the database"
    start_app
    expect_window "$MAIN_TITLE"
    show_history
}

# Shows the invoice history from the sidebar.
show_history() {
    # The sidebar's third accent-coloured button is "Invoice History"; its purple button shows it is up.
    local purple=0
    for _ in $(seq 20); do
        "$HELPER" click-colour "$MAIN_TITLE" 2f7fc1 3 2>/dev/null || true
        for _ in $(seq 20); do
            purple=$("$HELPER" count-colour "$MAIN_TITLE" 800080)
            [[ $purple -gt 1000 ]] && return 0
            sleep 0.05
        done
    done
    fail "the invoice history did not appear"
}

# Shows the reports (Ctrl+4): up once the history's purple has gone and the orange "📤 Export CSV" is
# painted. The aging report comes first.
show_reports() {
    for _ in $(seq 20); do
        press "$MAIN_TITLE" ctrl+4
        for _ in $(seq 20); do
            if [[ $("$HELPER" count-colour "$MAIN_TITLE" 800080) -lt 100 &&
                $("$HELPER" count-colour "$MAIN_TITLE" ffa500) -gt 1000 ]]; then
                return 0
            fi
            sleep 0.05
        done
    done
    fail "the reports did not appear"
}

# Exports the report on screen as CSV to $1 through the save dialog.
export_report_csv() {
    click_until "$MAIN_TITLE" ffa500 0 "Export Report CSV"
    "$HELPER" focus "Export Report CSV"
    "$HELPER" key ctrl+a
    "$HELPER" type "$1" || fail "cannot type the path"
    "$HELPER" key Return
    expect_window "Report Exported"
    close_window "Report Exported"
    expect_gone "Report Exported"
    [[ -s $1 ]] || fail "no CSV at $1"
}

# "PAYER|OVER 90|TOTAL" of one payer's row (or of "Total") in an aging CSV.
aging_row() {
    python3 -c 'import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
head = rows[0]
for row in rows[1:]:
    if row[0] == sys.argv[2]:
        print("|".join([row[0], row[head.index("Over 90")], row[head.index("Total")]]))' "$1" "$2"
}

close_main_window_expecting_success() {
    close_window "$MAIN_TITLE"
    wait_exit 20
    [[ $EXIT_STATUS -eq 0 ]] || fail "exit status $EXIT_STATUS after closing the main window"
}

start_x

case $SCENARIO in
two_copies)
    follow_between_two_copies
    ;;
two_copies_server)
    use_server_database
    follow_between_two_copies --database "$SERVER_URL"
    ;;
first_start)
    [[ ! -e $WORK/bin/data ]] || fail "the folder is not fresh"
    start_to_main_window
    [[ $(head -c 15 "$DB_PATH") == "SQLite format 3" ]] || fail "no SQLite database at $DB_PATH"
    screenshot_painted "$MAIN_TITLE" "$WORK/main-window.png"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/main-window.png" "$SCREENSHOT_OUT"
    fi
    close_main_window_expecting_success
    expect_output 1 "${FIRST_START[@]}" "${SHUTDOWN[@]}"
    # They hold client names: private to the user.
    [[ $(mode_of "$WORK/bin/data") == 700 ]] || fail "data folder mode $(mode_of "$WORK/bin/data")"
    [[ $(mode_of "$DB_PATH") == 600 ]] || fail "database file mode $(mode_of "$DB_PATH")"
    ;;
second_start)
    start_to_main_window
    close_main_window_expecting_success
    # Modes the user chose for an existing folder and file are kept.
    chmod 750 "$WORK/bin/data"
    chmod 640 "$DB_PATH"
    start_to_main_window
    close_main_window_expecting_success
    expect_output 2 "${LATER_START[@]}" "${SHUTDOWN[@]}"
    [[ $(mode_of "$WORK/bin/data") == 750 ]] || fail "the folder's mode was changed"
    [[ $(mode_of "$DB_PATH") == 640 ]] || fail "the file's mode was changed"
    ;;
interrupt)
    # Once with the main window open, once while the setup box still runs its own event loop.
    start_to_main_window
    kill -INT "$APP_PID"
    wait_exit 20
    [[ $EXIT_STATUS -eq 0 ]] || fail "exit status $EXIT_STATUS after an interrupt"
    expect_output 1 "${FIRST_START[@]}" "" "Application interrupted by user" "${SHUTDOWN[@]}"

    start_app
    expect_window "Setup Required"
    kill -INT "$APP_PID"
    wait_exit 20
    [[ $EXIT_STATUS -eq 0 ]] || fail "exit status $EXIT_STATUS after an interrupt during the setup box"
    expect_output 2 "${LATER_START[@]}" "" "Application interrupted by user" "${SHUTDOWN[@]}"
    ;;
terminate)
    # A desktop ending its session: SIGTERM, then SIGHUP, each shut down cleanly with exit status 0.
    start_to_main_window
    kill -TERM "$APP_PID"
    wait_exit 20
    [[ $EXIT_STATUS -eq 0 ]] || fail "exit status $EXIT_STATUS after SIGTERM"
    expect_output 1 "${FIRST_START[@]}" "${SHUTDOWN[@]}"
    start_to_main_window
    kill -HUP "$APP_PID"
    wait_exit 20
    [[ $EXIT_STATUS -eq 0 ]] || fail "exit status $EXIT_STATUS after SIGHUP"
    expect_output 2 "${LATER_START[@]}" "${SHUTDOWN[@]}"
    ;;
read_only_database)
    # An existing database the program may not write: reported at start, not at the first save.
    start_to_main_window
    close_main_window_expecting_success
    cp "$DB_PATH" "$WORK/original.db"
    start_app_private "mount --bind '$DB_PATH' '$DB_PATH'; mount -o remount,bind,ro '$DB_PATH'"
    expect_window "Database Error"
    "$HELPER" list | grep -qxF "$MAIN_TITLE" && fail "the main window was shown despite the database error"
    close_window "Database Error"
    wait_exit 20
    [[ $EXIT_STATUS -eq 1 ]] || fail "exit status $EXIT_STATUS, expected 1"
    expect_output 2 "${BANNER[@]}" "Connected to database: $DB_PATH"
    cmp -s "$DB_PATH" "$WORK/original.db" || fail "the read-only database was changed"
    ;;
log_fifo)
    # A FIFO planted at the log's place (seen by this program only) must not hang the start.
    mkfifo "$WORK/fifo"
    LOG=/tmp/varnaby.log
    [[ -e $LOG ]] || (umask 077 && : >>"$LOG")
    start_app_private "mount --bind '$WORK/fifo' '$LOG'"
    expect_window "Setup Required"
    close_window "Setup Required"
    expect_window "$MAIN_TITLE"
    close_main_window_expecting_success
    head -n1 "$WORK/out1.txt" | grep -q "^Log file $LOG not used: " || fail "no 'not used' line for the FIFO"
    tail -n +2 "$WORK/out1.txt" >"$WORK/out1-after-log.txt"
    printf '%s\n' "${FIRST_START[@]}" "${SHUTDOWN[@]}" | diff -u - "$WORK/out1-after-log.txt" >&2 ||
        fail "console output after the log line differs"
    ;;
data_dir_variable)
    # VARNABY_DATA_DIR chooses the folder, created private to the user with its parents.
    CHOSEN="$WORK/chosen/place/varnaby"
    export VARNABY_DATA_DIR=$CHOSEN
    start_to_main_window
    close_main_window_expecting_success
    CHOSEN_DB="$CHOSEN/varnaby.db"
    [[ $(head -c 15 "$CHOSEN_DB") == "SQLite format 3" ]] || fail "no SQLite database at $CHOSEN_DB"
    [[ ! -e $WORK/bin/data ]] || fail "a data folder was made beside the program"
    [[ $(mode_of "$CHOSEN") == 700 ]] || fail "data folder mode $(mode_of "$CHOSEN")"
    [[ $(mode_of "$CHOSEN_DB") == 600 ]] || fail "database file mode $(mode_of "$CHOSEN_DB")"
    expect_output 1 "${FIRST_START[@]//$DB_PATH/$CHOSEN_DB}" "${SHUTDOWN[@]}"
    # A folder from the variable that cannot be used.
    echo "not a folder" >"$WORK/blocked"
    export VARNABY_DATA_DIR="$WORK/blocked"
    start_app
    expect_window "Database Error"
    "$HELPER" list | grep -qxF "$MAIN_TITLE" && fail "the main window was shown despite the database error"
    close_window "Database Error"
    wait_exit 20
    [[ $EXIT_STATUS -eq 1 ]] || fail "exit status $EXIT_STATUS, expected 1"
    expect_output 2 "${BANNER[@]}"
    ;;
no_display)
    # Without a display the program says why and exits 1, instead of Qt aborting.
    DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=xcb "$WORK/bin/varnaby" >"$WORK/out1.txt" 2>"$WORK/err1.txt" &&
        EXIT_STATUS=0 || EXIT_STATUS=$?
    [[ $EXIT_STATUS -eq 1 ]] || fail "exit status $EXIT_STATUS, expected 1"
    head -n 3 "$WORK/out1.txt" >"$WORK/out1-banner.txt"
    printf '%s\n' "${BANNER[@]}" | diff -u - "$WORK/out1-banner.txt" >&2 || fail "banner differs"
    [[ $(wc -l <"$WORK/out1.txt") -eq 4 ]] || fail "expected one line after the banner"
    tail -n 1 "$WORK/out1.txt" | grep -q "^Failed to start application: .*display" ||
        fail "no 'Failed to start application' line naming the display"
    [[ ! -e $WORK/bin/data ]] || fail "a data folder was made without a display"
    ;;
data_folder_blocked)
    # A file where the data folder belongs defeats even root.
    echo "not a folder" >"$WORK/bin/data"
    start_app
    expect_window "Database Error"
    "$HELPER" list | grep -qxF "$MAIN_TITLE" && fail "the main window was shown despite the database error"
    close_window "Database Error"
    wait_exit 20
    [[ $EXIT_STATUS -eq 1 ]] || fail "exit status $EXIT_STATUS, expected 1"
    expect_output 1 "${BANNER[@]}"
    [[ $(cat "$WORK/bin/data") == "not a folder" ]] || fail "the blocking file was changed"
    ;;
corrupt_database)
    # A file that is no database is reported and left exactly as it was; start-up ends without cleanup.
    mkdir -p "$WORK/bin/data"
    head -c 4096 /dev/urandom >"$DB_PATH"
    cp "$DB_PATH" "$WORK/original.db"
    start_app
    expect_window "Database Error"
    "$HELPER" list | grep -qxF "$MAIN_TITLE" && fail "the main window was shown despite the database error"
    close_window "Database Error"
    wait_exit 20
    [[ $EXIT_STATUS -eq 1 ]] || fail "exit status $EXIT_STATUS, expected 1"
    expect_output 1 "${BANNER[@]}" "Connected to database: $DB_PATH" \
        "Backup failed: Cannot read the database: file is not a database"
    cmp -s "$DB_PATH" "$WORK/original.db" || fail "the damaged file was changed"
    ;;
settings)
    # Sidebar "Settings", a new user typed in and saved, made the current user; the client manager opened
    # from its card, one client added there.
    start_to_main_window
    # The fifth button of the sidebar's blue (the left 200 pixels) is "Settings".
    "$HELPER" click-band "$MAIN_TITLE" 2f7fc1 5 0 0 200 800 || fail "no Settings button"
    # With no user yet, "Set as Current User" (the one green control) warns; focus stays on it, and the
    # form lies five fields back: pay rate, role, e-mail, name before "Save User".
    "$HELPER" click-band "$MAIN_TITLE" 008000 || fail "no Set as Current User button"
    expect_window "Warning"
    close_window "Warning"
    expect_gone "Warning"
    press "$MAIN_TITLE" shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
    type_text "$MAIN_TITLE" "Adam Ray"
    press "$MAIN_TITLE" Tab
    type_text "$MAIN_TITLE" "adam@example.org"
    press "$MAIN_TITLE" Tab
    type_text "$MAIN_TITLE" CM
    press "$MAIN_TITLE" Tab
    type_text "$MAIN_TITLE" 30
    press "$MAIN_TITLE" Tab space
    expect_window "Success"
    close_window "Success"
    expect_gone "Success"
    "$HELPER" click-band "$MAIN_TITLE" 008000 || fail "no Set as Current User button for the new user"
    expect_window "Success"
    close_window "Success"
    expect_gone "Success"
    [[ $("$HELPER" list | grep -cxF "$MAIN_TITLE") -eq 1 ]] || fail "the main window is not alone"
    sleep 0.3
    "$HELPER" screenshot "$WORK/settings.png" "$MAIN_TITLE" >/dev/null || fail "screenshot failed"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/settings.png" "$SCREENSHOT_OUT"
    fi

    # "Data Management" is the fourth tab; its first card's button is the only one of its blue.
    press "$MAIN_TITLE" ctrl+Tab ctrl+Tab ctrl+Tab
    "$HELPER" click-band "$MAIN_TITLE" 1f77b4 || fail "no Open Manager button for clients"
    for _ in $(seq 200); do
        "$HELPER" list | grep -qxF -e "Client Management" -e "Error" && break
        sleep 0.05
    done
    expect_window "Client Management"
    # Centred on the 1280x1024 screen: 640 - 500, 512 - 350.
    [[ $("$HELPER" geometry "Client Management") == "140 162 1000 700" ]] ||
        fail "manager window at $("$HELPER" geometry "Client Management")"
    # "+ Add Client" is the only control of the default blue while the list is empty.
    "$HELPER" click-band "Client Management" 2f7fc1 1 || fail "no + Add Client button"
    expect_window "Add New Client"
    type_text "Add New Client" "Mary Ann"
    press "Add New Client" Tab
    type_text "Add New Client" "Lee"
    press "Add New Client" Return
    expect_window "Success"
    close_window "Success"
    expect_gone "Success"
    expect_gone "Add New Client"
    sleep 0.3
    "$HELPER" screenshot "$WORK/client-manager.png" "Client Management" >/dev/null || fail "screenshot failed"
    if [[ -n ${MANAGER_SCREENSHOT_OUT:-} ]]; then
        cp "$WORK/client-manager.png" "$MANAGER_SCREENSHOT_OUT"
    fi
    close_window "Client Management"
    expect_gone "Client Management"
    close_main_window_expecting_success
    expect_output 1 "${FIRST_START[@]}" "${SHUTDOWN[@]}"

    # The store holds the new user; this computer's own configuration, not the shared settings, holds the
    # choice of the current user.
    user=$(sqlite3 "$DB_PATH" "SELECT id || '|' || name || '|' || email || '|' || role || '|' || pay_rate FROM users")
    [[ $user == "1|Adam Ray|adam@example.org|CM|30.0" ]] || fail "stored user: $user"
    current=$(sqlite3 "$DB_PATH" "SELECT COUNT(*) FROM settings WHERE key = 'current_user_id'")
    [[ $current == "0" ]] || fail "current_user_id in the shared settings: $current"
    grep -qx 'current_user_id=1' "$XDG_CONFIG_HOME/Varnaby/Varnaby.conf" ||
        fail "this computer's current user: $(cat "$XDG_CONFIG_HOME/Varnaby/Varnaby.conf")"
    [[ $(sqlite3 "$DB_PATH" "SELECT name || '|' || active FROM clients") == "Mary Ann Lee|1" ]] ||
        fail "stored clients: $(sqlite3 "$DB_PATH" "SELECT name FROM clients")"
    ;;
backup_due)
    # The second start backs up; a day later another backup appears beside it; a start within the day
    # adds none.
    start_to_main_window
    close_main_window_expecting_success
    start_to_main_window
    close_main_window_expecting_success
    expect_output 2 "${LATER_START[@]}" "${SHUTDOWN[@]}"
    first=("$BACKUPS"/varnaby-*.db)
    [[ ${#first[@]} -eq 1 ]] || fail "expected one backup, found: ${first[*]}"
    old="$BACKUPS/varnaby-$(date -d '25 hours ago' +%Y%m%d-%H%M%S).db"
    mv "${first[0]}" "$old"
    mv "${first[0]}.sha256" "$old.sha256"
    start_to_main_window
    close_main_window_expecting_success
    expect_output 3 "${LATER_START[@]}" "${SHUTDOWN[@]}"
    mapfile -t backups < <(cd "$BACKUPS" && ls varnaby-*.db)
    [[ ${#backups[@]} -eq 2 ]] || fail "expected two backups, found: ${backups[*]}"
    newest="$BACKUPS/${backups[1]}"
    [[ $(head -c 15 "$newest") == "SQLite format 3" ]] || fail "the new backup is no SQLite database"
    (cd "$BACKUPS" && sha256sum --quiet -c "${backups[1]}.sha256") || fail "the new backup's checksum does not match"
    [[ $(stat -c %s "$newest") -eq $(stat -c %s "$DB_PATH") ]] || fail "the new backup differs in size"
    grep -qF "INFO - Backup written: $newest" /tmp/varnaby.log || fail "the backup is not in the log"
    start_to_main_window
    close_main_window_expecting_success
    expect_output 4 "${START_WITHOUT_BACKUP[@]}" "${SHUTDOWN[@]}"
    [[ $(ls "$BACKUPS"/varnaby-*.db | wc -l) -eq 2 ]] || fail "a backup was written within the day"
    ;;
backup_blocked)
    # A file where the backup folder belongs: the backup fails, the program runs on.
    start_to_main_window
    close_main_window_expecting_success
    echo "not a folder" >"$BACKUPS"
    start_to_main_window
    close_main_window_expecting_success
    expect_output 2 "${BANNER[@]}" "Connected to database: $DB_PATH" "${READY[@]}" \
        "Database schema created successfully" "Database initialized at: $DB_PATH" \
        "Backup failed: The backup folder '$BACKUPS' is not a folder" "${SHUTDOWN[@]}"
    [[ $(cat "$BACKUPS") == "not a folder" ]] || fail "the blocking file was changed"
    ;;
create_invoice)
    prepare_billing

    start_to_main_window
    open_creator_with_new_payer

    add_austin_line

    screenshot_painted "$MAIN_TITLE" "$WORK/invoice-creator.png"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/invoice-creator.png" "$SCREENSHOT_OUT"
    fi

    # Past "🔁 Repeat Last Week" and "👁️ Preview Invoice", "💾 Save as Draft"; Yes, OK, No to another, OK.
    press "$MAIN_TITLE" Tab Tab Tab space
    answer "Save as Draft" Return
    answer "Success" Return
    answer "Create Another?" Escape
    answer "Complete" Return
    close_main_window_expecting_success

    invoice=$(sqlite3 "$DB_PATH" "SELECT i.invoice_number, i.status, be.name, i.subtotal, i.out_of_area_total,
        i.total_amount FROM invoices i JOIN billing_entities be ON be.id = i.billing_entity_id")
    [[ $invoice == "VN-0001|Draft|Harbor Health Plan|80.0|15.0|95.0" ]] || fail "stored invoice: $invoice"
    owner=$(sqlite3 "$DB_PATH" "SELECT u.name FROM invoices i JOIN users u ON u.id = i.user_id")
    [[ $owner == "Pat Lee" ]] || fail "invoice owner: $owner"
    items=$(sqlite3 "$DB_PATH" "SELECT c.name, l.city, ii.service_location, ii.service_provided, ii.hours,
        ii.rate, ii.line_total, ii.out_of_area_fee FROM invoice_items ii JOIN clients c ON c.id = ii.client_id
        JOIN locations l ON l.id = ii.location_id")
    [[ $items == "Jordan Lee|Austin|Community|PSS|2.0|40.0|80.0|15.0" ]] || fail "stored items: $items"
    ;;
duplicate_line)
    # The same service twice on one invoice: the second line brings the question; No keeps the dialog
    # as typed, Yes adds it.
    prepare_billing

    start_to_main_window
    open_creator_with_new_payer

    # Bill To, week, notes, then "+ Add Line Item"; the same line twice.
    press "$MAIN_TITLE" Tab Tab Tab Tab
    for line in 1 2; do
        press "$MAIN_TITLE" space
        expect_window "Add Line Item"
        fill_austin_line
        if [[ $line == 2 ]]; then
            answer "Possible Double Billing" Escape
            "$HELPER" list | grep -qxF "Add Line Item" || fail "No closed the line-item dialog"
            press "Add Line Item" space
            answer "Possible Double Billing" Return
        fi
        answer "Success" Return
        expect_gone "Add Line Item"
    done

    # File → Save as Draft by its shortcut: the pair is asked about once more on saving.
    press "$MAIN_TITLE" ctrl+s
    answer "Possible Double Billing" Return
    answer "Save as Draft" Return
    answer "Success" Return
    answer "Create Another?" Escape
    answer "Complete" Return
    close_main_window_expecting_success

    items=$(sqlite3 "$DB_PATH" "SELECT COUNT(*), SUM(ii.hours), MIN(c.name) FROM invoice_items ii
        JOIN clients c ON c.id = ii.client_id")
    [[ $items == "2|4.0|Jordan Lee" ]] || fail "stored items: $items"
    ;;
invoice_history)
    # A practice that is set up (no setup box) with eight invoices, the newest a Draft.
    SEED=${VARNABY_E2E_SEED:?the database seeding program}
    mkdir -p "$WORK/bin/data" "$WORK/export"
    "$SEED" create "$DB_PATH" >/dev/null || fail "cannot prepare the database"
    start_app
    expect_window "$MAIN_TITLE"
    # The sidebar's buttons are the first four areas of the accent colour; the third is "Invoice History".
    # The history is up once its purple "Bulk Status Update" is painted.
    purple=0
    for _ in $(seq 20); do
        "$HELPER" click-colour "$MAIN_TITLE" 2f7fc1 3 2>/dev/null || true
        for _ in $(seq 20); do
            purple=$("$HELPER" count-colour "$MAIN_TITLE" 800080)
            [[ $purple -gt 1000 ]] && break 2
            sleep 0.05
        done
    done
    [[ $purple -gt 1000 ]] || fail "the invoice history did not appear"
    "$HELPER" screenshot "$WORK/invoice-history.png" "$MAIN_TITLE" >/dev/null || fail "screenshot failed"
    [[ -n $SCREENSHOT_OUT ]] && cp "$WORK/invoice-history.png" "$SCREENSHOT_OUT"

    # The first blue "📂 Open" is the newest invoice's; its window offers "📋 Change Status" in purple.
    click_until "$MAIN_TITLE" 0000ff 1 "Invoice - VN-1008"
    click_until "Invoice - VN-1008" 800080 0 "Change Status - VN-1008"
    expect_gone "Invoice - VN-1008"
    # The first choice, Sent, is selected; "💾 Save Changes" is the green button.
    click_until "Change Status - VN-1008" 008000 0 "Confirm Status Change"
    # Return takes the question's default answer, Yes, once the question has the keyboard.
    for _ in $(seq 10); do
        "$HELPER" list | grep -qxF "Confirm Status Change" || break
        "$HELPER" focus "Confirm Status Change" && "$HELPER" key Return
        "$HELPER" wait-title "Status Updated" 3 2>/dev/null && break
    done
    expect_window "Status Updated"
    close_window "Status Updated"
    expect_gone "Change Status - VN-1008"
    [[ $("$SEED" status "$DB_PATH" VN-1008 | tail -n1) == Sent ]] || fail "VN-1008 is not Sent in the store"

    # Open it again and export its PDF to a path typed into the save dialog.
    click_until "$MAIN_TITLE" 0000ff 1 "Invoice - VN-1008"
    click_until "Invoice - VN-1008" 808080 0 "Export Invoice PDF"
    "$HELPER" focus "Export Invoice PDF"
    "$HELPER" key ctrl+a
    "$HELPER" type "$WORK/export/chosen-invoice.pdf" || fail "cannot type the path"
    "$HELPER" key Return
    expect_window "PDF Exported"
    [[ $(head -c 5 "$WORK/export/chosen-invoice.pdf") == "%PDF-" ]] || fail "no PDF at the chosen path"
    close_window "PDF Exported"
    expect_gone "PDF Exported"
    close_window "Invoice - VN-1008"
    expect_gone "Invoice - VN-1008"
    close_main_window_expecting_success
    ;;
edit_invoice)
    # The newest invoice, VN-1008, is a Draft of eight lines of 1.5 hours at $40.00 with a $12.50 fee.
    start_to_history
    ids_before=$(sqlite3 "$DB_PATH" "SELECT group_concat(ii.id) FROM invoice_items ii
        JOIN invoices i ON i.id = ii.invoice_id WHERE i.invoice_number = 'VN-1008'")
    click_until "$MAIN_TITLE" 0000ff 1 "Invoice - VN-1008"
    # "✏️ Edit Invoice" is the orange button; a Draft opens its editor without a question.
    click_until "Invoice - VN-1008" ffa500 0 "Edit Invoice - VN-1008"
    expect_gone "Invoice - VN-1008"
    # A double-click on a line (its cells are gray90) opens it in the line-item dialog.
    double_click_until "Edit Invoice - VN-1008" e5e5e5 0 "Edit Line Item"
    # Focus starts in Service Date: client, service, code, city and location come before Hours.
    press "Edit Line Item" Tab Tab Tab Tab Tab Tab ctrl+a
    type_text "Edit Line Item" "3"
    # Rate and notes, then "💾 Update Line Item". The seeded lines all bill one client, code and day, so
    # the change is asked about as possible double billing, here and again on saving.
    press "Edit Line Item" Tab Tab Tab space
    answer "Possible Double Billing" Return
    answer "Success" Return
    expect_gone "Edit Line Item"
    screenshot_painted "Edit Invoice - VN-1008" "$WORK/invoice-editor.png"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/invoice-editor.png" "$SCREENSHOT_OUT"
    fi
    # "💾 Save Changes" is the largest green area.
    click_until "Edit Invoice - VN-1008" 008000 0 "Possible Double Billing"
    answer "Possible Double Billing" Return
    answer "Changes Saved" Return
    expect_gone "Edit Invoice - VN-1008"
    close_main_window_expecting_success

    invoice=$(sqlite3 "$DB_PATH" "SELECT status, subtotal, out_of_area_total, total_amount FROM invoices
        WHERE invoice_number = 'VN-1008'")
    [[ $invoice == "Draft|540.0|100.0|640.0" ]] || fail "stored invoice: $invoice"
    lines=$(sqlite3 "$DB_PATH" "SELECT ii.hours, ii.line_total, COUNT(*) FROM invoice_items ii
        JOIN invoices i ON i.id = ii.invoice_id WHERE i.invoice_number = 'VN-1008' GROUP BY ii.hours
        ORDER BY ii.hours")
    [[ $lines == $'1.5|60.0|7\n3.0|120.0|1' ]] || fail "stored lines: $lines"
    ids_after=$(sqlite3 "$DB_PATH" "SELECT group_concat(ii.id) FROM invoice_items ii
        JOIN invoices i ON i.id = ii.invoice_id WHERE i.invoice_number = 'VN-1008'")
    [[ $ids_after == "$ids_before" ]] || fail "line ids changed: $ids_before -> $ids_after"
    ;;
accessibility)
    # The accessibility tree as a screen reader reads it: a session bus of the run's own, on which the
    # program finds the accessibility bus, and the walk in atspi_walk.py over every screen and dialog.
    SEED=${VARNABY_E2E_SEED:?the database seeding program}
    PYTHON=/usr/bin/python3
    command -v dbus-daemon >/dev/null || fail "no dbus-daemon: the accessibility bus cannot be started"
    "$PYTHON" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' ||
        fail "the system's Python has no AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)"
    mkdir -p "$WORK/bin/data"
    "$SEED" create "$DB_PATH" >/dev/null || fail "cannot prepare the database"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus" 2>"$WORK/bus.log" &
    BUS_PID=$!
    for _ in $(seq 100); do
        [[ -s $WORK/bus ]] && break
        sleep 0.05
    done
    [[ -s $WORK/bus ]] || fail "the session bus did not start: $(cat "$WORK/bus.log")"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$WORK/bus")
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    start_app
    expect_window "$MAIN_TITLE"
    timeout 270 "$PYTHON" "$(dirname "$0")/atspi_walk.py" "$HELPER" "$DB_PATH" >"$WORK/out-walk.txt" \
        2>"$WORK/err-walk.txt" || fail "the accessibility walk failed (status $?)"
    cat "$WORK/out-walk.txt"
    close_main_window_expecting_success
    ;;
menu_open)
    # The File menu opened from the keyboard (Alt+F) over a practice with invoices; Escape closes it and
    # Ctrl+Q quits.
    SEED=${VARNABY_E2E_SEED:?the database seeding program}
    mkdir -p "$WORK/bin/data"
    "$SEED" create "$DB_PATH" >/dev/null || fail "cannot prepare the database"
    start_app
    expect_window "$MAIN_TITLE"
    # The menu is a window of its own, titled with the program's name.
    for _ in $(seq 20); do
        press "$MAIN_TITLE" alt+f
        "$HELPER" wait-title varnaby 2 2>/dev/null && break
    done
    expect_window varnaby
    screenshot_painted "$MAIN_TITLE" "$WORK/main-window-menu.png"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/main-window-menu.png" "$SCREENSHOT_OUT"
    fi
    "$HELPER" key Escape
    expect_gone varnaby
    press "$MAIN_TITLE" ctrl+q
    wait_exit 20
    [[ $EXIT_STATUS -eq 0 ]] || fail "exit status $EXIT_STATUS after Ctrl+Q"
    ;;
old_layout)
    # A file as the previous layout left it: items without the kept entries, four service locations.
    start_to_main_window
    close_main_window_expecting_success
    write_old_layout
    ITEMS_QUERY="SELECT id, invoice_id, service_date, service_location, hours, rate, line_total, notes
        FROM invoice_items ORDER BY id"
    items_before=$(sqlite3 "$DB_PATH" "$ITEMS_QUERY")

    # A table in the way makes the upgrade fail: reported, and the file left byte for byte as it was.
    sqlite3 "$DB_PATH" "CREATE TABLE invoice_items_new (x)" || fail "cannot plant the blocking table"
    cp "$DB_PATH" "$WORK/blocked.db"
    start_app
    expect_window "Database Error"
    "$HELPER" list | grep -qxF "$MAIN_TITLE" && fail "the main window was shown despite the database error"
    close_window "Database Error"
    wait_exit 20
    [[ $EXIT_STATUS -eq 1 ]] || fail "exit status $EXIT_STATUS, expected 1"
    cmp -s "$DB_PATH" "$WORK/blocked.db" || fail "the file was changed by the failed upgrade"

    # Without it the file is upgraded at start-up; every row and id is kept.
    sqlite3 "$DB_PATH" "DROP TABLE invoice_items_new" || fail "cannot remove the blocking table"
    start_to_main_window
    close_main_window_expecting_success
    [[ -n ${VARNABY_SCHEMA_VERSION:-} ]] || fail "VARNABY_SCHEMA_VERSION is not set"
    grep -qxF "Database schema upgraded to version $VARNABY_SCHEMA_VERSION" "$WORK/out3.txt" ||
        fail "no upgrade line"
    [[ $(sqlite3 "$DB_PATH" "PRAGMA user_version") == "$VARNABY_SCHEMA_VERSION" ]] ||
        fail "the layout version was not written"
    [[ $(sqlite3 "$DB_PATH" "SELECT billing_entity_name FROM invoice_copies WHERE invoice_id = 1") == \
        "Harbor Health Plan" ]] || fail "the issued invoice has no kept copy"
    [[ $(sqlite3 "$DB_PATH" "$ITEMS_QUERY") == "$items_before" ]] || fail "the items changed"
    [[ $(sqlite3 "$DB_PATH" "SELECT COUNT(*) FROM invoice_items WHERE service_provided IS NULL AND
        original_invoice IS NULL AND correction_reason IS NULL") == 2 ]] || fail "the new columns are not empty"
    ;;
payment_reports)
    # The seeded practice with receivables in every aging bucket; VN-1006 ($217.50 to Blue River Medicaid,
    # sent in May 2025) is over 90 days past due and is paid in full through its detail window.
    mkdir -p "$WORK/export"
    start_to_history receivables
    show_reports
    export_report_csv "$WORK/export/aging-before.csv"
    before=$(aging_row "$WORK/export/aging-before.csv" "Blue River Medicaid")
    total_before=$(aging_row "$WORK/export/aging-before.csv" "Total")

    press "$MAIN_TITLE" ctrl+3
    for _ in $(seq 100); do
        [[ $("$HELPER" count-colour "$MAIN_TITLE" 800080) -gt 1000 ]] && break
        sleep 0.05
    done
    # The history lists the newest first: the six receivables, VN-1008, VN-1007, then VN-1006 (the ninth
    # blue "📂 Open").
    click_until "$MAIN_TITLE" 0000ff 9 "Invoice - VN-1006"
    # "💵 Record Payment" is the teal button; the dialog offers the open balance, dated today.
    click_until "Invoice - VN-1006" 008080 0 "Record Payment - VN-1006"
    click_until "Record Payment - VN-1006" 008000 0 "Invoice - VN-1006"
    expect_gone "Record Payment - VN-1006"
    [[ $("$SEED" status "$DB_PATH" VN-1006 | tail -n1) == Paid ]] || fail "VN-1006 is not Paid in the store"
    paid=$(sqlite3 "$DB_PATH" "SELECT p.amount, p.method, p.payment_date = date('now', 'localtime')
        FROM payments p JOIN invoices i ON i.id = p.invoice_id WHERE i.invoice_number = 'VN-1006'")
    [[ $paid == "217.5|Check|1" ]] || fail "stored payment: $paid"
    "$HELPER" list | grep -qxF "Invoice - VN-1006" && close_window "Invoice - VN-1006"
    expect_gone "Invoice - VN-1006"

    # The aging read again: the payer's over-90 balance and the total (the dashboard's Outstanding) fall by
    # the payment.
    show_reports
    screenshot_painted "$MAIN_TITLE" "$WORK/report-aging.png"
    export_report_csv "$WORK/export/aging-after.csv"
    after=$(aging_row "$WORK/export/aging-after.csv" "Blue River Medicaid")
    total_after=$(aging_row "$WORK/export/aging-after.csv" "Total")
    python3 - "$before" "$after" "$total_before" "$total_after" <<'PY' || fail "aging before: $before / $total_before; after: $after / $total_after"
import sys
cents = lambda text: [round(float(v) * 100) for v in text.split("|")[1:]]
before, after, total_before, total_after = (cents(a) for a in sys.argv[1:5])
assert [b - a for b, a in zip(before, after)] == [21750, 21750], (before, after)
assert [b - a for b, a in zip(total_before, total_after)] == [21750, 21750], (total_before, total_after)
PY

    # Billed and Collected, the next report in the list: the report choice (left of the top row, below the
    # title) opens its list on a click; Down and Return take the next entry.
    "$HELPER" click "$MAIN_TITLE" 370 99 || fail "cannot click the report choice"
    sleep 0.5
    "$HELPER" key Down
    "$HELPER" key Return
    # This month's green "Collected" bar holds at least the payment just made, whatever the day of the year.
    bars=0
    for _ in $(seq 100); do
        bars=$("$HELPER" count-colour "$MAIN_TITLE" 99ca53)
        [[ $bars -gt 500 ]] && break
        sleep 0.05
    done
    [[ $bars -gt 500 ]] || fail "the billed and collected chart shows no collected bar ($bars pixels)"
    screenshot_painted "$MAIN_TITLE" "$WORK/report-chart.png"
    if [[ -n $SCREENSHOT_OUT ]]; then
        cp "$WORK/report-aging.png" "$WORK/report-chart.png" "$SCREENSHOT_OUT/"
    fi
    close_main_window_expecting_success
    ;;
server_invoice)
    # The program on a server database (--database): a first start makes the layout there, an invoice is
    # made through the creator and opened from the history; psql reads the rows it wrote.
    use_server_database
    prepare_billing --database "$SERVER_URL"
    grep -qxF "Database initialized at: $SERVER_URL" "$WORK/out1.txt" || fail "the program did not use the server"
    [[ ! -e $WORK/bin/data ]] || fail "a data folder was made beside the program"

    start_to_main_window --database "$SERVER_URL"
    open_creator_with_new_payer
    add_austin_line
    press "$MAIN_TITLE" ctrl+s
    answer "Save as Draft" Return
    answer "Success" Return
    answer "Create Another?" Escape
    answer "Complete" Return
    # The history lists it: its "📂 Open" brings up its window.
    show_history
    click_until "$MAIN_TITLE" 0000ff 1 "Invoice - VN-0001"
    close_window "Invoice - VN-0001"
    expect_gone "Invoice - VN-0001"
    close_main_window_expecting_success

    invoice=$(db_sql "SELECT i.invoice_number, i.status, be.name, i.subtotal, i.out_of_area_total,
        i.total_amount, u.name FROM invoices i JOIN billing_entities be ON be.id = i.billing_entity_id
        JOIN users u ON u.id = i.user_id")
    [[ $invoice == "VN-0001|Draft|Harbor Health Plan|80|15|95|Pat Lee" ]] || fail "stored invoice: $invoice"
    items=$(db_sql "SELECT c.name, l.city, ii.service_location, ii.hours, ii.rate, ii.line_total,
        ii.out_of_area_fee FROM invoice_items ii JOIN clients c ON c.id = ii.client_id
        JOIN locations l ON l.id = ii.location_id")
    [[ $items == "Jordan Lee|Austin|Community|2|40|80|15" ]] || fail "stored items: $items"
    ;;
copy_to_server)
    # A file of the earlier layout moved to a server with --copy-to (no window, no display needed); the
    # program then shows the same dashboard on the server as on the file.
    start_to_main_window
    close_main_window_expecting_success
    add_current_user
    write_old_layout
    cp "$DB_PATH" "$WORK/before-copy.db"
    use_server_database

    DISPLAY= "$WORK/bin/varnaby" --copy-to "$SERVER_URL" >"$WORK/out-copy.txt" 2>"$WORK/err-copy.txt" ||
        fail "--copy-to failed: $(cat "$WORK/err-copy.txt")"
    head -n1 "$WORK/out-copy.txt" | grep -qxF "Copying $DB_PATH to $SERVER_URL…" || fail "no 'Copying' line"
    grep -qE '^invoice_items +2 +2$' "$WORK/out-copy.txt" || fail "the report does not count the two items"
    tail -n1 "$WORK/out-copy.txt" | grep -qxF "Every row count and sum matches." || fail "no matching report"
    cmp -s "$DB_PATH" "$WORK/before-copy.db" || fail "the copy changed the source file"
    # The server now holds data: a second copy is refused and changes nothing.
    set +e
    "$WORK/bin/varnaby" --copy-to "$SERVER_URL" >"$WORK/out-again.txt" 2>"$WORK/err-again.txt"
    status=$?
    set -e
    [[ $status -eq 1 ]] || fail "a second copy ended with status $status"
    [[ $(cat "$WORK/err-again.txt") == \
        "The target database already holds data; copying needs an empty database." ]] ||
        fail "second copy: $(cat "$WORK/err-again.txt")"

    # Every table holds as many rows on the server as in the file, and the layout is the newest.
    for table in users clients billing_codes locations billing_entities invoices invoice_items settings; do
        in_file=$(sqlite3 "$DB_PATH" "SELECT COUNT(*) FROM $table")
        on_server=$(db_sql "SELECT COUNT(*) FROM $table")
        [[ $in_file == "$on_server" ]] || fail "$table: $in_file rows in the file, $on_server on the server"
    done
    [[ $(db_sql "SELECT id FROM invoice_items ORDER BY id" | paste -sd,) == "1,3" ]] || fail "item ids changed"
    [[ $(db_sql "SELECT billing_entity_name FROM invoice_copies WHERE invoice_id = 1") == \
        "Harbor Health Plan" ]] || fail "the issued invoice has no kept copy on the server"

    # The dashboard on the server, once its figures have been read, then on the file (which the program
    # upgrades as it starts): the same picture above the status bar.
    start_to_main_window --database "$SERVER_URL"
    sleep 1
    screenshot_painted "$MAIN_TITLE" "$WORK/dashboard-server.png"
    close_main_window_expecting_success
    start_to_main_window
    same=no
    for _ in $(seq 40); do
        screenshot_painted "$MAIN_TITLE" "$WORK/dashboard-file.png"
        if same_above_status_bar "$WORK/dashboard-server.png" "$WORK/dashboard-file.png"; then
            same=yes
            break
        fi
        sleep 0.25
    done
    close_main_window_expecting_success
    [[ $same == yes ]] || fail "the dashboard on the server differs from the dashboard on the file"
    ;;
*)
    fail "unknown scenario"
    ;;
esac
echo "PASS [$SCENARIO]"
