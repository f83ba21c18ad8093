"""The program as a screen reader meets it: walks the accessibility tree (AT-SPI over the session bus) of
every screen and dialog, checks that every control a user can operate has a name, triggers the row
actions of every list through the keyboard's row menu and checks their effect in the store, and checks a
correction box through its accessible action.

    atspi_walk.py X11_HELPER DATABASE

Fails (exit 1) with every problem found; exits 2 when the accessibility bus or the program cannot be
reached, so that a machine without it never passes by accident.
"""

import signal
import sqlite3
import subprocess
import sys
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
except (ImportError, ValueError) as error:
    print(f"AT-SPI is not available to Python: {error}", file=sys.stderr)
    sys.exit(2)

HELPER = sys.argv[1]
DATABASE = sys.argv[2]
MAIN_TITLE = "Varnaby - Behavioral Health Invoicing"

# Controls a user operates; each must say what it is.
NAMED_ROLES = {
    "push button",
    "toggle button",
    "check box",
    "radio button",
    "combo box",
    "text",
    "entry",
    "password text",
    "spin button",
    "table",
    "tree table",
    "list",
    "list box",
    "tree",
    "page tab",
    "menu item",
}
# Their children are rows and cells, named by what they show.
CONTAINERS_OF_ROWS = {"table", "tree table", "list", "list box", "tree"}

problems = []


class Stop(Exception):
    pass


def fail(text):
    raise Stop(text)


def on_timeout(_signum, _frame):
    raise Stop("the walk took too long (a call into the program may be blocked)")


def pump():
    """Delivers the events the program has sent (menus that pop up are only announced, never listed)."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, seconds=15.0):
    end = time.monotonic() + seconds
    while True:
        pump()
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            fail(f"timed out waiting for {what}")
        time.sleep(0.1)


def safe(call, default=None):
    try:
        return call()
    except GLib.Error:
        return default


def children(node):
    count = safe(node.get_child_count, 0)
    for i in range(count):
        child = safe(lambda i=i: node.get_child_at_index(i))
        if child is not None:
            yield child


def has_state(node, state):
    states = safe(node.get_state_set) if node is not None else None
    return states is not None and states.contains(state)


def showing(node):
    return has_state(node, Atspi.StateType.SHOWING)


def role(node):
    return safe(node.get_role_name, "")


def name(node):
    return safe(node.get_name, "") or ""


def walk(node, into_rows=False):
    """Every showing node under `node` (itself included); rows and cells only with `into_rows`."""
    if not showing(node):
        return
    yield node
    if role(node) in CONTAINERS_OF_ROWS and not into_rows:
        return
    for child in children(node):
        yield from walk(child, into_rows)


def words(text):
    """ "❌ Cancel" -> "Cancel": a name without its leading symbols."""
    start = 0
    while start < len(text) and not text[start].isalnum():
        start += 1
    return text[start:].strip()


def walk_all(node):
    """Every node under `node`, shown or not (a closed menu's items)."""
    yield node
    for child in children(node):
        yield from walk_all(child)


def find(root, wanted_role, wanted_name=None, contains=None):
    for node in walk(root):
        if role(node) != wanted_role:
            continue
        if wanted_name is not None and words(name(node)) != wanted_name:
            continue
        if contains is not None and contains not in name(node):
            continue
        return node
    return None


def need(root, wanted_role, wanted_name=None, contains=None, seconds=10.0):
    label = wanted_name or contains or ""
    return wait_for(f"{wanted_role} '{label}' in '{name(root)}'",
                    lambda: find(root, wanted_role, wanted_name, contains), seconds)


def application():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if name(app).lower() == "varnaby":
            return app
    return None


APP = None
# Popup menus as the program announced them (on showing, or through the item that took the focus),
# newest last.
popups = []


def on_event(event):
    if event.detail1 != 1:
        return
    if event.type.endswith(":showing"):
        popups.append(event.source)
    elif event.type.endswith(":focused") and role(event.source) == "menu item":
        popups.append(safe(event.source.get_parent))


LISTENER = Atspi.EventListener.new(on_event)


def windows():
    return [w for w in children(APP) if showing(w)]


def window(title, seconds=15.0):
    return wait_for(f"the window '{title}'", lambda: next((w for w in windows() if name(w) == title), None),
                    seconds)


def gone(title, seconds=15.0):
    wait_for(f"the window '{title}' to close", lambda: all(name(w) != title for w in windows()), seconds)


A11Y_BUS = None


def a11y_bus():
    """The accessibility bus, as the session bus names it, for calls whose answer is not awaited."""
    global A11Y_BUS
    if A11Y_BUS is None:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                 Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        A11Y_BUS = Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], flags, None, None)
    return A11Y_BUS


def act(node, action, wait=True):
    """Runs the accessible action `action` of `node`. Without `wait` the call is sent and not awaited:
    a menu item's action runs before the program answers, so one that asks a question would hold the
    answer until the question is answered."""
    count = safe(node.get_n_actions, 0)
    names = [safe(lambda i=i: node.get_action_name(i), "") for i in range(count)]
    for i, candidate in enumerate(names):
        if candidate.lower() == action.lower():
            if wait:
                node.do_action(i)
            else:
                a11y_bus().call(node.app.bus_name, node.path, "org.a11y.atspi.Action", "DoAction",
                                GLib.Variant("(i)", (i,)), None, Gio.DBusCallFlags.NO_AUTO_START, 30000,
                                None, None)
            return
    fail(f"{role(node)} '{name(node)}' offers no action {action} (it offers {names})")


def press(root, button_name=None, contains=None):
    act(need(root, "push button", button_name, contains), "Press")


def helper(*args):
    result = subprocess.run([HELPER, *args], timeout=30, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"x11_helper {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def answer(title, button):
    """Answers the message box titled `title` through its button."""
    box = window(title)
    press(box, button)
    gone(title)


def check_names(root, where):
    checked = 0
    for node in walk(root):
        if role(node) in NAMED_ROLES:
            checked += 1
            if not name(node).strip():
                parent = safe(node.get_parent)
                problems.append(f"{where}: a {role(node)} without a name "
                                f"(in {role(parent)} '{name(parent)}')")
    # A window whose controls cannot be seen at all is a walk that checks nothing.
    if checked == 0:
        problems.append(f"{where}: no controls to be seen")
    print(f"{where}: {checked} controls named", flush=True)


def store(query, *params):
    with sqlite3.connect(f"file:{DATABASE}?mode=ro", uri=True) as db:
        return db.execute(query, params).fetchall()


def active_count(table_name):
    # The table's name comes from the walk's own fixed list.
    return store(f"SELECT COUNT(*) FROM {table_name} WHERE active = 1")[0][0]


def rows_of(table):
    count = safe(table.get_n_rows)
    if count is None:
        fail(f"the list '{name(table)}' offers no table interface")
    return count


def cell_text(table, row, column):
    cell = safe(lambda: table.get_accessible_at(row, column))
    return name(cell) if cell is not None else ""


def focused(node):
    return has_state(node, Atspi.StateType.FOCUSED)


def current_cell(table, row):
    """Whether the keyboard is on row `row` of `table`: its first cell has the focus or is selected."""
    cell = safe(lambda: table.get_accessible_at(row, 0))
    return has_state(cell, Atspi.StateType.FOCUSED) or has_state(cell, Atspi.StateType.SELECTED)


def active(title):
    return has_state(next((w for w in windows() if name(w) == title), None), Atspi.StateType.ACTIVE)


def row_menu(title, table, row):
    """Opens the row menu of row `row` of `table` as a keyboard user does: Tab to the list, the arrow keys
    to the row, Shift+F10. Each key waits for the state the one before it brought about, never for a
    while: the window active, the focus on the list, the row current, the menu announced."""

    def tab_to_list():
        helper("focus", title)
        wait_for(f"'{title}' to be the active window", lambda: active(title))
        for _ in range(60):
            if focused(table):
                return
            helper("keys", title, "Tab")
            pump()
        fail(f"Tab never reaches the list '{name(table)}' in '{title}'")

    def announced():
        return next((m for m in popups if m is not None and role(m) == "popup menu" and
                     name(m) == "Row actions" and showing(m)), None)

    tab_to_list()
    helper("keys", title, "ctrl+Home", *(["Down"] * row))
    wait_for(f"row {row} of '{name(table)}' to be current",
             lambda: focused(table) and current_cell(table, row))
    pump()
    popups.clear()
    helper("keys", title, "shift+F10")

    # The menu's window is on the screen before its showing is announced, and on a loaded machine the
    # announcement can be lost: the window is the state waited for, and the announcement is then asked for
    # again by moving the focus into the menu, whose first item taking it names the menu.
    def up():
        return announced() or ("varnaby" in helper("list").splitlines() and "window")

    menu = wait_for(f"Shift+F10 in '{name(table)}' to open the row menu", up)
    if menu == "window":
        helper("key", "Down")
        menu = wait_for(f"the row menu of '{name(table)}' to be announced", announced)
    return menu


def row_action(title, table, row, action):
    """Runs `action` of row `row` through the row menu; checks that the menu names every action."""
    print(f"{title}: {action} of row {row} in '{name(table)}'", flush=True)
    menu = row_menu(title, table, row)
    # A menu is announced as it shows; its items are listed once it has laid them out.
    items = wait_for(f"the items of the row menu of '{name(table)}'",
                     lambda: [m for m in children(menu) if role(m) == "menu item"])
    labels = [name(m) for m in items]
    target = next((m for m in items if name(m) == action), None)
    if target is None:
        fail(f"the row menu of '{name(table)}' offers {labels}, not {action}")
    act(target, "Press", wait=False)
    wait_for("the row menu to close", lambda: not showing(menu))
    return labels


def close(title):
    helper("close", title)
    gone(title)


# ---------------------------------------------------------------------------------------------------------


def main_window_screens(main):
    check_names(main, "dashboard")
    # Each screen is checked once a control of its own shows.
    for screen, wanted_role, wanted in [("New Invoice", "push button", "Add Line Item"),
                                        ("Invoice History", "push button", "Bulk Status Update"),
                                        ("Reports", "table", "Report"),
                                        ("Dashboard", "push button", "Create New Invoice")]:
        sidebar = need(main, "push button", screen)
        act(sidebar, "Press")
        need(main, wanted_role, contains=wanted)
        check_names(main, screen)


def line_item_dialog(main):
    act(need(main, "push button", "New Invoice"), "Press")
    press(main, "Add New Billing Entity")
    quick_add = window("Add Billing Entity")
    check_names(quick_add, "quick-add billing entity dialog")
    close("Add Billing Entity")
    press(main, contains="Add Line Item")
    dialog = window("Add Line Item")
    check_names(dialog, "line item dialog")
    correction = need(dialog, "check box", contains="correction")

    def block_showing():
        shown = {}
        for node in walk(dialog):
            for wanted in ("Original Invoice", "Correction Reason"):
                if wanted in name(node) and role(node) in NAMED_ROLES:
                    shown[wanted] = True
        return shown

    if block_showing():
        problems.append("line item dialog: the correction block shows before the box is checked")
    act(correction, "Toggle")
    wait_for("Original Invoice # and Correction Reason to show once the box is checked through AT-SPI",
             lambda: len(block_showing()) == 2, 5)
    check_names(dialog, "line item dialog with its correction block")
    act(correction, "Toggle")
    wait_for("the correction block to hide", lambda: not block_showing(), 5)
    press(dialog, "Cancel")
    gone("Add Line Item")


def history_and_invoice_windows(main):
    act(need(main, "push button", "Invoice History"), "Press")
    table = need(main, "table", "Invoices")
    wait_for("the invoices", lambda: rows_of(table) == 8)
    # Newest first: row 0 is VN-1008, a Draft of eight lines; row 1 VN-1007.
    labels = row_action(MAIN_TITLE, table, 0, "Open")
    if labels != ["Open", "Delete"]:
        problems.append(f"history: the row menu offers {labels}")
    detail = window("Invoice - VN-1008")
    check_names(detail, "invoice detail")

    press(detail, contains="Change Status")
    status = window("Change Status - VN-1008")
    check_names(status, "status dialog")
    press(status, "Cancel")
    gone("Change Status - VN-1008")

    # Its own window again (the status dialog replaced it).
    table = need(main, "table", "Invoices")
    row_action(MAIN_TITLE, table, 0, "Open")
    detail = window("Invoice - VN-1008")
    press(detail, contains="Edit Invoice")
    editor = window("Edit Invoice - VN-1008")
    check_names(editor, "invoice editor")
    lines = need(editor, "table", "Line items")
    wait_for("the editor's lines", lambda: rows_of(lines) == 8)
    labels = row_action("Edit Invoice - VN-1008", lines, 0, "Edit")
    if labels != ["Edit", "Delete"]:
        problems.append(f"editor: the row menu offers {labels}")
    line = window("Edit Line Item")
    check_names(line, "line item dialog (editor)")
    press(line, "Cancel")
    gone("Edit Line Item")
    row_action("Edit Invoice - VN-1008", lines, 7, "Delete")
    box = wait_for("the delete question or the line removed",
                   lambda: next((w for w in windows() if role(w) in ("dialog", "alert")
                                 and name(w) != "Edit Invoice - VN-1008"), None) or rows_of(lines) == 7)
    if box is not True:
        press(box, "Yes")
    wait_for("the editor to drop the line", lambda: rows_of(lines) == 7)
    # Nothing is stored until the editor saves.
    helper("close", "Edit Invoice - VN-1008")
    answer_until(lambda: all(name(w) != "Edit Invoice - VN-1008" for w in windows()), "closing the editor",
                 (MAIN_TITLE, "Edit Invoice - VN-1008"))
    count = store("SELECT COUNT(*) FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "
                  "WHERE i.invoice_number = 'VN-1008'")[0][0]
    if count != 8:
        problems.append(f"editor: the store holds {count} lines after the editor was closed unsaved")

    # A payment is recorded on a sent invoice: row 2, VN-1006.
    table = need(main, "table", "Invoices")
    row_action(MAIN_TITLE, table, 2, "Open")
    detail = window("Invoice - VN-1006")
    press(detail, contains="Payment")
    payment = window("Record Payment - VN-1006")
    check_names(payment, "payment dialog")
    press(payment, "Cancel")
    gone("Record Payment - VN-1006")
    close("Invoice - VN-1006")

    press(main, contains="Bulk Status Update")
    bulk = wait_for("the bulk status dialog", lambda: next(
        (w for w in windows() if name(w) != MAIN_TITLE and "Status" in name(w)), None))
    check_names(bulk, "bulk status dialog")
    bulk_title = name(bulk)
    press(bulk, "Cancel")
    gone(bulk_title)

    # The history's Delete: row 1 is VN-1007, a Draft.
    row_action(MAIN_TITLE, table, 1, "Delete")
    box = wait_for("the delete question", lambda: next(
        (w for w in windows() if name(w) != MAIN_TITLE), None))
    press(box, "Yes")
    wait_for("VN-1007 to leave the store",
             lambda: not store("SELECT 1 FROM invoices WHERE invoice_number = 'VN-1007'"))
    for w in windows():
        if name(w) != MAIN_TITLE:
            press(w, "OK")
            gone(name(w))
    wait_for("the history to drop VN-1007", lambda: rows_of(table) == 7)


def settings_and_managers(main):
    act(need(main, "push button", "Settings"), "Press")
    tabs = need(main, "page tab list")
    for tab in [name(t) for t in children(tabs) if role(t) == "page tab"]:
        # The press is answered once the tab's page is the current one.
        act(need(tabs, "page tab", tab), "Press")
        check_names(main, f"settings tab '{tab}'")
    act(need(tabs, "page tab", contains="Data"), "Press")

    managers = [
        ("Client Management", "clients", ["Edit", "Delete", "Deactivate"]),
        ("Billing Codes Management", "billing_codes", ["Edit", "Delete", "Deactivate"]),
        ("Locations Management", "locations", ["Edit", "Delete", "Deactivate"]),
        ("Billing Entities Management", "billing_entities", ["Edit", "Deactivate"]),
    ]
    for title, table_name, expected in managers:
        press(main, f"Open Manager: {title}")
        managed = window(title)
        check_names(managed, title)
        press(managed, contains="Add")
        record = other_window(MAIN_TITLE, title)
        check_names(record, f"{title}: {name(record)}")
        record_title = name(record)
        press(record, "Cancel")
        gone(record_title)

        show_inactive = need(managed, "check box", "Show inactive")
        act(show_inactive, "Toggle")
        wait_for("Show inactive to be checked", lambda: has_state(show_inactive, Atspi.StateType.CHECKED))
        records = need(managed, "table")
        wait_for(f"the rows of {title}", lambda: rows_of(records) > 0)
        labels = row_action(title, records, 0, "Edit")
        if labels != expected:
            problems.append(f"{title}: the row menu offers {labels}, expected {expected}")
        record = other_window(MAIN_TITLE, title)
        check_names(record, f"{title}: {name(record)}")
        record_title = name(record)
        press(record, "Cancel")
        gone(record_title)

        # Deactivate, then Activate, the first row: the store and the list follow each.
        first = cell_text(records, 0, 0)
        active = active_count(table_name)
        inactive = f"{first} (inactive)"
        steps = (("Deactivate", first, active - 1, inactive), ("Activate", inactive, active, first))
        for action, shown, wanted, shown_after in steps:
            row = find_row(records, shown)
            if row is None:
                problems.append(f"{title}: no row '{shown}' for {action}: "
                                f"{[cell_text(records, r, 0) for r in range(rows_of(records))]}")
                break
            row_action(title, records, row, action)
            answer_until(lambda w=wanted: active_count(table_name) == w,
                         f"{title}: {action} of '{first}' in the store", (MAIN_TITLE, title))
            wait_for(f"'{shown_after}' in the list of {title}",
                     lambda t=shown_after: find_row(records, t) is not None)
        if "Delete" in expected:
            # Deleted, or withdrawn when invoices use it: either way no longer active.
            row_action(title, records, find_row(records, first), "Delete")
            answer_until(lambda: active_count(table_name) == active - 1,
                         f"{title}: Delete of '{first}' in the store", (MAIN_TITLE, title))
        close(title)


def other_window(*known):
    return wait_for("a new window", lambda: next((w for w in windows() if name(w) not in known), None))


def find_row(table, text):
    return next((row for row in range(rows_of(table)) if cell_text(table, row, 0) == text), None)


def answer_until(done, what, known):
    """Waits until `done()`, answering any question or notice on the way with Yes or OK."""
    end = time.monotonic() + 10
    while time.monotonic() < end:
        pump()
        extra = [w for w in windows() if name(w) not in known]
        if extra:
            box = extra[0]
            button = find(box, "push button", "Yes") or find(box, "push button", "OK")
            if button is None:
                fail(f"{what}: the box '{name(box)}' has no Yes or OK")
            box_name = name(box)
            act(button, "Press")
            gone(box_name)
            continue
        if done():
            return
        time.sleep(0.1)
    problems.append(f"{what}: not done")


def run():
    global APP
    APP = wait_for("the program on the accessibility bus", application, 30)
    main = window(MAIN_TITLE, 30)
    check_names(main, "main window")
    main_window_screens(main)
    line_item_dialog(main)
    history_and_invoice_windows(main)
    settings_and_managers(main)
    help_menu = next(m for m in children(need(main, "menu bar")) if name(m) == "Help")
    for entry, box in (("Keyboard Shortcuts", "Close"), ("About Varnaby", "OK")):
        item = next(m for m in walk_all(help_menu) if role(m) == "menu item" and name(m) == entry)
        act(item, "Press", wait=False)
        check_names(window(entry), entry)
        press(window(entry), box)
        gone(entry)


def main_entry():
    if Atspi.init() not in (0, 1):
        print("AT-SPI cannot be initialised", file=sys.stderr)
        return 2
    Atspi.set_timeout(10000, 30000)
    if not (LISTENER.register("object:state-changed:showing") and
            LISTENER.register("object:state-changed:focused")):
        print("cannot listen to the accessibility bus's events", file=sys.stderr)
        return 2
    signal.signal(signal.SIGALRM, on_timeout)
    signal.alarm(240)
    try:
        run()
    except Stop as stop:
        problems.append(f"stopped: {stop}")
    signal.alarm(0)
    for problem in problems:
        print(f"PROBLEM: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main_entry())
