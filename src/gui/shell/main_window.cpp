/*
 * Holds the program together around one stack that shows a single screen at a time. Menu entries,
 * keys and sidebar buttons all trigger the same named QActions; those that change the screen go
 * through navigate, which asks about unsaved work, and then build_screen, which throws the old
 * screen away and makes the new one from the store. Commands such as saving or printing are handed
 * to whatever is in front, found through the ScreenCommands interface, and update_actions enables
 * them to match. Changes made by other users arrive from LiveRefresh and are passed to the open
 * screens and windows by follow_changes.
 */
#include "gui/shell/main_window.h"

#include "core/clock.h"
#include "core/date.h"
#include "core/logger.h"
#include "core/reports.h"
#include "database/backup_manager.h"
#include "database/database_manager.h"
#include "gui/invoices/creator/invoice_creator.h"
#include "gui/invoices/editor/invoice_editor.h"
#include "gui/invoices/history/invoice_detail_window.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/reference/client_manager.h"
#include "gui/reference/manager_window.h"
#include "gui/reports/reports_screen.h"
#include "gui/settings/backup_panel.h"
#include "gui/settings/settings_window.h"
#include "gui/shell/attention_list.h"
#include "gui/shell/dashboard_view.h"
#include "gui/shell/live_refresh.h"
#include "gui/shell/shortcuts_window.h"
#include "gui/shell/window_geometry.h"
#include "gui/widgets/row_button_delegate.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <exception>

#ifndef VARNABY_VERSION
// Taken when the build sets no version; the About box shows it.
#define VARNABY_VERSION "0"
#endif

namespace {

constexpr int SIDEBAR_WIDTH = 200;
constexpr int STATUS_BAR_HEIGHT = 30;
constexpr int CLOCK_INTERVAL_MS = 60000;
// The size at the first start, when no window place has been saved yet.
const QSize FIRST_SIZE(1200, 800);
const QSize MINIMUM_SIZE(1000, 600);
const char* const NO_USER_GREETING = "Welcome!\nSelect a user in Settings";
const char* const GEOMETRY_KEY = "main_window";

QString local_minute_text() {
    const core::LocalDateTime now = core::now_local();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, now.hour, now.minute);
}

// The first of `widget` and its children that serves the menu's commands.
gui::ScreenCommands* commands_in(QWidget* widget) {
    // The result belongs to the widget it was found in and is valid only as long as that widget
    // lives; null means that nothing here serves commands.
    if (widget == nullptr) {
        return nullptr;
    }
    if (auto* own = dynamic_cast<gui::ScreenCommands*>(widget)) {
        return own;
    }
    // findChildren goes through all descendants, not only the direct children, and the first one
    // that implements the interface wins.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (auto* commands = dynamic_cast<gui::ScreenCommands*>(child)) {
            return commands;
        }
    }
    return nullptr;
}

} // namespace

// The order matters. The menus and the sidebar look up actions by name, so create_actions comes
// first, and the stack and status bar must exist before load_initial_data builds a screen in them.
// restore_geometry shows the window and comes after that, because build_screen takes a window that
// is not yet visible as the sign that the program is starting.
MainWindow::MainWindow(DatabaseManager* db, QWidget* parent) : QMainWindow(parent), m_db(db) {
    setObjectName("main_window");
    setWindowTitle("Varnaby - Behavioral Health Invoicing");
    setMinimumSize(MINIMUM_SIZE);

    auto* central = new QWidget(this);
    central->setObjectName("central_widget");
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setCentralWidget(central);

    create_actions();
    create_menus();
    create_sidebar(central);
    m_stack = new QStackedWidget(central);
    m_stack->setObjectName("main_frame");
    row->addWidget(m_stack, 1);
    create_status_bar();

    // Another window of the program in front (an editor, a manager) gets the menu's keys too.
    m_focus_watch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // `now` is null when the focus leaves the program altogether; the actions are still
        // brought up to date then.
        if (now != nullptr && now->window() != this) {
            share_actions_with(now->window());
        }
        update_actions();
    });

    load_initial_data();
    m_live = new gui::LiveRefresh(m_db, this);
    connect(m_live, &gui::LiveRefresh::changes_arrived, this, &MainWindow::follow_changes);
    restore_geometry();
    // The setup check waits for the next pass of the event loop after the window is shown: by then a
    // window manager has placed the window, and the box, whose parent it is, opens centred on it.
    QTimer::singleShot(0, this, &MainWindow::check_initial_setup);
}

MainWindow::~MainWindow() {
    // The base class's destructor still moves the focus while it hides the children: by then this part of
    // the window is gone.
    disconnect(m_focus_watch);
}

// The one table of what the window can do. Each entry becomes a QAction that is a direct child of
// the window, and menus, sidebar, dashboard and shared windows find it by its object name, so a
// changed name must be changed in all those places.
void MainWindow::create_actions() {
    struct Entry {
        const char* name;
        const char* text;
        QList<QKeySequence> keys;
        std::function<void()> run;
    };
    const Entry entries[] = {
        {"new_invoice_action",
         "&New Invoice",
         {QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_2)},
         [this] {
             show_invoice_creator();
         }},
        {"save_draft_action",
         "&Save as Draft",
         {QKeySequence::Save},
         [this] {
             run_command(gui::Command::SaveDraft);
         }},
        {"export_list_action",
         "Export &List…",
         {},
         [this] {
             run_command(gui::Command::ExportList);
         }},
        {"export_pdf_action",
         "&Export PDF…",
         {},
         [this] {
             run_command(gui::Command::ExportPdf);
         }},
        {"print_action",
         "&Print…",
         {QKeySequence::Print},
         [this] {
             run_command(gui::Command::Print);
         }},
        {"back_up_action",
         "&Back Up Now",
         {},
         [this] {
             back_up_now();
         }},
        {"quit_action",
         "&Quit",
         {QKeySequence(Qt::CTRL | Qt::Key_Q)},
         [this] {
             close();
         }},
        {"find_action",
         "&Find",
         {QKeySequence::Find},
         [this] {
             find();
         }},
        {"delete_action",
         "&Delete",
         {QKeySequence(Qt::Key_Delete)},
         [this] {
             delete_selected();
         }},
        {"select_all_action",
         "Select &All",
         {QKeySequence::SelectAll},
         [this] {
             select_all();
         }},
        {"dashboard_action",
         "&Dashboard",
         {QKeySequence(Qt::CTRL | Qt::Key_1)},
         [this] {
             show_dashboard();
         }},
        {"history_action",
         "Invoice &History",
         {QKeySequence(Qt::CTRL | Qt::Key_3)},
         [this] {
             show_invoice_history();
         }},
        {"reports_action",
         "Re&ports",
         {QKeySequence(Qt::CTRL | Qt::Key_4)},
         [this] {
             show_reports();
         }},
        {"settings_action",
         "&Settings",
         {QKeySequence(Qt::CTRL | Qt::Key_Comma)},
         [this] {
             show_settings();
         }},
        {"refresh_action",
         "&Refresh",
         {QKeySequence(Qt::Key_F5)},
         [this] {
             run_command(gui::Command::Refresh);
         }},
        {"shortcuts_action",
         "&Keyboard Shortcuts",
         {},
         [this] {
             show_shortcuts();
         }},
        {"about_action",
         "&About Varnaby",
         {},
         [this] {
             show_about();
         }},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(entry.text, this);
        action->setObjectName(entry.name);
        action->setShortcuts(entry.keys);
        connect(action, &QAction::triggered, this, entry.run);
        // Adding the action to the window itself, besides any menu, makes its keys work here and
        // puts it in actions(), from which show_shortcuts takes its list.
        addAction(action);
    }
    // The actions whose state depends only on whether the front screen serves their command.
    // Refresh is not among them, so it stays enabled, and run_command does nothing when nobody
    // serves it.
    m_command_actions = {{gui::Command::SaveDraft, action("save_draft_action")},
                         {gui::Command::ExportList, action("export_list_action")},
                         {gui::Command::ExportPdf, action("export_pdf_action")},
                         {gui::Command::Print, action("print_action")}};
}

// Looks at direct children only, so an action of the same name inside a screen is not picked up.
// An unknown name gives null, which the callers here do not check for: the name must be one from
// create_actions.
QAction* MainWindow::action(const QString& object_name) const {
    return findChild<QAction*>(object_name, Qt::FindDirectChildrenOnly);
}

// Needs the actions to exist already. One action may stand in several menus, as
// "new_invoice_action" does under File and View; it is the same object, so its text, keys and
// enabled state agree in both.
void MainWindow::create_menus() {
    const struct {
        const char* title;
        const char* name;
        std::vector<const char*> actions; // nullptr: a separator
    } menus[] = {
        {"&File",
         "file_menu",
         {"new_invoice_action", "save_draft_action", nullptr, "export_list_action", "export_pdf_action",
          "print_action", nullptr, "back_up_action", nullptr, "quit_action"}},
        {"&Edit", "edit_menu", {"find_action", "delete_action", "select_all_action"}},
        {"&View",
         "view_menu",
         {"dashboard_action", "new_invoice_action", "history_action", "reports_action", "settings_action",
          nullptr, "refresh_action"}},
        {"&Help", "help_menu", {"shortcuts_action", "about_action"}},
    };
    for (const auto& entry : menus) {
        QMenu* menu = menuBar()->addMenu(entry.title);
        menu->setObjectName(entry.name);
        for (const char* name : entry.actions) {
            if (name == nullptr) {
                menu->addSeparator();
            } else {
                menu->addAction(action(name));
            }
        }
        // What the front screen serves may have changed since the keys were last looked at.
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::update_actions);
    }
    menuBar()->setObjectName("menu_bar");
    // Backups here copy this computer's file; a server's data is kept safe by the server's own backups.
    if (m_db->is_server()) {
        QAction* back_up = action("back_up_action");
        back_up->setEnabled(false);
        back_up->setToolTip(SERVER_BACK_UP_TOOLTIP);
        // A QMenu does not show the tooltips of its entries unless told to, and without this
        // nobody would see why the entry is grey.
        menuBar()->findChild<QMenu*>("file_menu")->setToolTipsVisible(true);
    }
}

// Runs before the stack is added to the same horizontal layout, which is what puts the sidebar
// first in the row. `central` must have its layout by now.
void MainWindow::create_sidebar(QWidget* central) {
    m_sidebar_frame = new QFrame(central);
    m_sidebar_frame->setObjectName("sidebar_frame");
    m_sidebar_frame->setFixedWidth(SIDEBAR_WIDTH);
    m_sidebar_frame->setStyleSheet("QFrame#sidebar_frame { background-color: #e2e5e9; }");
    central->layout()->addWidget(m_sidebar_frame);

    auto* layout = new QGridLayout(m_sidebar_frame);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setVerticalSpacing(10);

    auto* title = new QLabel("Varnaby", m_sidebar_frame);
    title->setObjectName("sidebar_title");
    title->setFont(gui::font_of(20, true));
    layout->addWidget(title, 0, 0, Qt::AlignHCenter);

    // `accessible` repeats the text without its icon, so that a screen reader does not read out
    // the emoji. `action` names the entry of create_actions that the button triggers.
    const struct {
        const char* name;
        const char* text;
        const char* accessible;
        const char* action;
    } buttons[] = {
        {"show_dashboard", "🏠 Dashboard", "Dashboard", "dashboard_action"},
        {"show_invoice_creator", "📄 New Invoice", "New Invoice", "new_invoice_action"},
        {"show_invoice_history", "📋 Invoice History", "Invoice History", "history_action"},
        {"show_reports", "📊 Reports", "Reports", "reports_action"},
        {"show_settings", "⚙️ Settings", "Settings", "settings_action"},
    };
    int row = 1;
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), m_sidebar_frame);
        button->setObjectName(entry.name);
        button->setAccessibleName(entry.accessible);
        button->setFixedSize(160, 35);
        button->setFont(gui::font_of(11));
        button->setStyleSheet("QPushButton { text-align: left; padding-left: 8px; padding-right: 4px; }");
        // The click goes through the action and not straight to a method, so the button does
        // exactly what the menu entry and the keys do, and nothing while the action is disabled.
        connect(button, &QPushButton::clicked, action(entry.action), &QAction::trigger);
        layout->addWidget(button, row++, 0, Qt::AlignHCenter);
    }
    // The title takes row 0 and the five buttons rows 1 to 5. The empty row 7 takes the spare
    // height and so pushes the user label in row 10 to the bottom; a seventh button would land in
    // the stretching row.
    layout->setRowStretch(7, 1);

    auto* user_frame = new QFrame(m_sidebar_frame);
    user_frame->setObjectName("user_frame");
    auto* user_layout = new QVBoxLayout(user_frame);
    user_layout->setContentsMargins(0, 0, 0, 0);
    m_user_label = new QLabel(NO_USER_GREETING, user_frame);
    m_user_label->setObjectName("user_label");
    m_user_label->setFont(gui::font_of(12));
    m_user_label->setWordWrap(true);
    m_user_label->setAlignment(Qt::AlignCenter);
    user_layout->addWidget(m_user_label);
    layout->addWidget(user_frame, 10, 0);

    update_user_label();
}

void MainWindow::create_status_bar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("status_bar");
    bar->setFixedHeight(STATUS_BAR_HEIGHT);
    bar->setSizeGripEnabled(false);
    bar->setStyleSheet("QStatusBar#status_bar { background-color: #e2e5e9; }"
                       " QStatusBar::item { border: none; }");
    setStatusBar(bar);

    m_status_label = new QLabel("Ready - Welcome to Varnaby", bar);
    m_status_label->setObjectName("status_label");
    m_status_label->setFont(gui::font_of(11));
    m_datetime_label = new QLabel(bar);
    m_datetime_label->setObjectName("datetime_label");
    m_datetime_label->setFont(gui::font_of(11));
    // The stretch gives the message all the free width, and the permanent widget keeps the clock
    // at the right-hand end.
    bar->addWidget(m_status_label, 1);
    bar->addPermanentWidget(m_datetime_label);

    // Re-armed by every update, so the clock ticks every minute counted from start-up.
    m_clock_timer = new QTimer(this);
    m_clock_timer->setObjectName("clock_timer");
    m_clock_timer->setSingleShot(true);
    connect(m_clock_timer, &QTimer::timeout, this, &MainWindow::update_datetime);
    // The first call fills the label and starts the timer, so both must have been made before it.
    update_datetime();
}

// Returns a new, empty frame that is already the current page of the stack. Its single grid cell
// stretches both ways, so the screen placed in it fills the area.
QFrame* MainWindow::clear_main_area() {
    if (m_content_frame) {
        // The old screen may be the sender of the click that brought us here, so it is taken out of the
        // window now and deleted once control is back in the event loop.
        QFrame* old = m_content_frame;
        m_content_frame = nullptr;
        m_stack->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* frame = new QFrame(m_stack);
    frame->setObjectName("content_frame");
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
    m_stack->addWidget(frame);
    m_stack->setCurrentWidget(frame);
    m_content_frame = frame;
    // Until build_screen has the next screen ready there is none: front_commands must not reach
    // into the old one, which is waiting to be deleted.
    m_screen = nullptr;
    return frame;
}

// A message that comes before the status bar is built goes to the debug log instead.
void MainWindow::update_status(const QString& message) {
    if (m_status_label == nullptr) {
        core::Logger::debug("Status: " + message.toStdString());
        return;
    }
    m_status_label->setText(message);
}

// Shows the name with the role, the name alone when there is no role, or the general greeting when
// there is no user or the name is empty. A failed read is logged and falls back to the greeting,
// so that the sidebar does not stop the window from opening.
void MainWindow::update_user_label() {
    QString text = NO_USER_GREETING;
    try {
        const std::optional<User> user = m_db->get_current_user();
        if (user && !user->name.empty()) {
            const QString name = QString::fromStdString(user->name);
            if (!user->role.empty()) {
                text = QStringLiteral("Welcome, %1!\n%2 • Varnaby")
                           .arg(name, QString::fromStdString(user->role));
            } else {
                text = QStringLiteral("Welcome, %1!\nVarnaby Dashboard").arg(name);
            }
        }
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Error loading user: ") + e.what());
        text = NO_USER_GREETING;
    }
    m_user_label->setText(text);
}

// The timer is single-shot and this is where it is started again; without that the clock would
// stop after one update. Started at 10:00:40, the label turns to 10:01 at 10:01:40.
void MainWindow::update_datetime() {
    m_datetime_label->setText(local_minute_text());
    m_clock_timer->start(CLOCK_INTERVAL_MS);
}

// Collects both kinds of gap before it speaks, so the user gets one box and not two. It only
// warns: the program can be used with an incomplete setup.
void MainWindow::check_initial_setup() {
    try {
        const std::optional<User> user = m_db->get_current_user();
        // A pay rate of exactly 0 counts as not filled in, just like an empty name or role.
        const bool user_incomplete =
            !user || user->name.empty() || user->role.empty() || user->pay_rate == 0.0;
        if (user_incomplete) {
            core::Logger::debug("User info incomplete: no current user or missing required fields");
        }

        const auto settings = m_db->get_all_settings();
        // A key that was never stored and one stored as empty text are both missing.
        const auto missing = [&settings](const char* key) {
            const auto it = settings.find(key);
            return it == settings.end() || it->second.empty();
        };
        const bool company_incomplete = missing("company_name") || missing("company_address");
        if (company_incomplete) {
            core::Logger::debug("Company info incomplete: missing company_name or company_address");
        }

        if (user_incomplete || company_incomplete) {
            core::Logger::info("Displaying initial setup warning");
            QString text = "Please complete your setup in the Settings tab:\n";
            if (user_incomplete) {
                text += "- Add or select a user with complete profile information (name, role, pay rate).\n";
            }
            if (company_incomplete) {
                text += "- Fill out company information (name and address).\n";
            }
            text += "Click 'Settings' in the sidebar to proceed.";
            platform::Dialogs::warning(this, "Setup Required", text);
        }
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Error checking initial setup: ") + e.what());
        platform::Dialogs::error(this, "Setup Error",
                                 QStringLiteral("Failed to check setup: %1").arg(e.what()));
    }
}

// Fills the count members from one combined read, and falls back to whole lists if that throws.
// The invoice count has its own guard, so its failure leaves the load a success, while a failure
// in the lists reaches the outer handler.
void MainWindow::load_counts() {
    try {
        try {
            const ReferenceCounts counts = m_db->count_active_references();
            m_clients_count = counts.clients;
            m_billing_codes_count = counts.billing_codes;
            m_locations_count = counts.locations;
            m_billing_entities_count = counts.billing_entities;
        } catch (const std::exception&) {
            // Read list by list, so that the counts read before the one that fails are kept and the
            // failure names its table.
            m_clients_count = static_cast<int64_t>(m_db->get_clients().size());
            m_billing_codes_count = static_cast<int64_t>(m_db->get_billing_codes().size());
            m_locations_count = static_cast<int64_t>(m_db->get_locations().size());
            m_billing_entities_count = static_cast<int64_t>(m_db->get_billing_entities().size());
        }
        try {
            m_invoices_count = m_db->count_invoices();
        } catch (const std::exception&) {
            // The invoice count is not worth failing the start for: its card shows 0.
            m_invoices_count = 0;
        }
        update_status("Initial data loaded successfully");
    } catch (const std::exception& e) {
        // Counts that were read before the failing one are new; the others, the invoice count
        // among them, keep the values of the previous load.
        core::Logger::error(std::string("Data Error: Failed to load initial data: ") + e.what());
        update_status("Error loading data");
    }
}

void MainWindow::load_initial_data() {
    // A restore or a reload replaces whatever was shown: nothing is left to discard.
    build_screen(Screen::Dashboard);
}

void MainWindow::show_dashboard() {
    navigate(Screen::Dashboard);
}

// The invoice is read before anything on the screen changes, so after a failed read the user is
// still where they clicked. If it was deleted in the meantime the list is out of date, and the
// dashboard is built again.
void MainWindow::open_invoice(qint64 invoice_id) {
    std::optional<Invoice> record;
    try {
        record = m_db->get_invoice_by_id(invoice_id);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to open invoice: %1").arg(e.what()));
        return;
    }
    if (!record) {
        platform::Dialogs::warning(this, "Warning", "This invoice no longer exists.");
        show_dashboard();
        return;
    }
    // The detail window belongs to the history, which answers its edit, status and delete requests.
    if (!navigate(Screen::History)) {
        return;
    }
    // clear_main_area has taken the previous screen out of the stack, so the manager found here is
    // the one navigate has just built.
    if (auto* history = m_stack->findChild<InvoiceHistoryManager*>()) {
        history->open_invoice(*record);
    }
}

void MainWindow::show_invoice_creator() {
    navigate(Screen::Creator);
}

void MainWindow::show_invoice_history() {
    navigate(Screen::History);
}

void MainWindow::show_settings() {
    navigate(Screen::Settings);
}

void MainWindow::show_client_manager() {
    navigate(Screen::Clients);
}

// True when the caller may go on: nothing is unsaved, or the user agreed to lose it. Changing the
// screen passes false, because other windows stay open then; closing the program passes true and
// gets one question for all of them.
bool MainWindow::may_discard(bool every_window) {
    bool unsaved = false;
    if (gui::ScreenCommands* screen = commands_in(m_screen)) {
        unsaved = screen->has_unsaved_work();
    }
    if (every_window) {
        // topLevelWidgets also lists hidden windows; only those on the screen are asked about
        // unsaved work.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != this && window->isVisible()) {
                if (auto* commands = dynamic_cast<gui::ScreenCommands*>(window)) {
                    unsaved = unsaved || commands->has_unsaved_work();
                }
            }
        }
    }
    if (!unsaved) {
        return true;
    }
    // The question opens over the window the user is working in, which may be an editor and not
    // this one.
    return platform::Dialogs::ask_yes_no(
        QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : this, "Discard Changes?",
        "You have unsaved changes. Discard them?", true);
}

// The way to another screen whenever the present one may hold unsaved work. False means that the
// user chose to stay and nothing was touched, so a caller with more to do on the new screen must
// stop.
bool MainWindow::navigate(Screen screen) {
    if (!may_discard(false)) {
        return false;
    }
    build_screen(screen);
    return true;
}

// Replaces the screen without asking, so a caller that could lose unsaved work must go through
// navigate. The old screen leaves first, the new one is made and wired up in the switch, and the
// common end places it, shows it and brings the actions up to date.
void MainWindow::build_screen(Screen screen) {
    QFrame* frame = clear_main_area();
    QWidget* built = nullptr;
    QString status;
    switch (screen) {
    case Screen::Dashboard: {
        // Read afresh each time: another screen may have added or withdrawn records.
        load_counts();
        update_user_label();
        // The values are matched by position, so their order must be that of the members of
        // DashboardCounts. The members not listed keep their defaults.
        DashboardCounts counts{m_clients_count, m_billing_codes_count, m_locations_count,
                               m_billing_entities_count, m_invoices_count};
        // At start the window shows first: the receivables and old drafts of years of invoices take
        // longer to read than the rest of the start together.
        const bool starting = !isVisible();
        // Set even when the numbers follow at once: the view is then built with "…" on both cards,
        // and fill_receivables stays the one place that works the figures out.
        counts.receivables_pending = true;
        auto* view = new DashboardView(frame, counts);
        // The receivables cards and "Add Client" call a slot directly; the other quick actions
        // trigger the same action as the menu does.
        connect(view, &DashboardView::aging_report_requested, this, &MainWindow::show_reports);
        connect(view, &DashboardView::create_invoice_requested, action("new_invoice_action"),
                &QAction::trigger);
        connect(view, &DashboardView::view_history_requested, action("history_action"), &QAction::trigger);
        connect(view, &DashboardView::add_client_requested, this, &MainWindow::show_client_manager);
        connect(view, &DashboardView::view_settings_requested, action("settings_action"), &QAction::trigger);
        if (starting) {
            fill_dashboard_when_shown(view, 0);
        } else {
            fill_receivables(view);
        }
        connect(view, &DashboardView::invoice_requested, this, &MainWindow::open_invoice);
        built = view;
        status = "Dashboard loaded";
        break;
    }
    case Screen::Creator:
        built = new InvoiceCreator(frame, m_db);
        status = "Invoice Creator loaded - Ready to create invoices";
        break;
    case Screen::History: {
        auto* history = new InvoiceHistoryManager(frame, m_db);
        connect(history, &InvoiceHistoryManager::create_invoice_requested, action("new_invoice_action"),
                &QAction::trigger);
        // A new history starts without the changes gathered for an earlier one.
        m_changes_in_history = {};
        connect(history, &InvoiceHistoryManager::changes_loaded, this, [this](qint64 changed) {
            // The history's own count is exact on both engines: it compared what it showed with what it read.
            StoreChanges told = m_changes_in_history;
            m_changes_in_history = {};
            // If the feed told of 2 invoices and the history finds 3 changed, the status bar says
            // 3. If it finds none, the invoices are left out, but a client changed in the same
            // round is still named.
            if (changed > 0) {
                told.areas[ChangeArea::Invoices] = changed;
            } else {
                told.areas.erase(ChangeArea::Invoices);
            }
            const QString text = gui::changes_text(told);
            if (!text.isEmpty()) {
                update_status(text);
            }
        });
        built = history;
        status = "Invoice History loaded - View and manage all invoices";
        break;
    }
    case Screen::Settings: {
        auto* settings = new SettingsWindow(frame, m_db);
        connect(settings, &SettingsWindow::current_user_changed, this, &MainWindow::update_user_label);
        // Every count and the current user may differ now: the dashboard shows the restored data, built once.
        connect(settings, &SettingsWindow::data_restored, this, &MainWindow::load_initial_data);
        built = settings;
        status = "Settings loaded";
        break;
    }
    case Screen::Clients:
        built = new ClientManager(frame, m_db);
        status = "Client Manager loaded";
        break;
    case Screen::Reports: {
        auto* reports = new ReportsScreen(frame, m_db);
        connect(reports, &ReportsScreen::invoices_requested, this,
                [this](const std::vector<int64_t>& ids, const QString& caption) {
                    // navigate takes the reports screen, the sender of this signal, out of the
                    // window. Its deletion waits for the event loop, so `ids` and `caption` can
                    // still be used below.
                    if (!navigate(Screen::History)) {
                        return;
                    }
                    if (auto* history = m_stack->findChild<InvoiceHistoryManager*>()) {
                        history->show_only_invoices(ids, caption);
                    }
                });
        // Each visit opens on the aging report, which is also what a click on the dashboard's
        // receivables cards asks for.
        reports->show_report(ReportsScreen::Aging);
        built = reports;
        status = "Reports loaded";
        break;
    }
    }
    gui::place_in(frame, built);
    // Made in a frame that is already shown: a layout would show it only at the next turn of the loop.
    if (built != nullptr) {
        built->show();
    }
    // Must be set before update_actions, which finds the commands of the new screen through it.
    m_screen = built;
    frame->show();
    update_status(status);
    update_actions();
}

// Another active window comes first if it serves commands. One that serves none does not get in
// the way: the screen in the main window is then meant. Null when neither serves any.
gui::ScreenCommands* MainWindow::front_commands() const {
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != this) {
        if (gui::ScreenCommands* commands = commands_in(active)) {
            return commands;
        }
    }
    return commands_in(m_screen);
}

void MainWindow::run_command(gui::Command command) {
    // The dashboard is refreshed by building it anew, and it holds nothing unsaved to ask about.
    // With another window in front the command goes to that window, so F5 in an editor does not
    // rebuild the dashboard behind it.
    if (command == gui::Command::Refresh && qobject_cast<DashboardView*>(m_screen) != nullptr &&
        (QApplication::activeWindow() == nullptr || QApplication::activeWindow() == this)) {
        build_screen(Screen::Dashboard);
        return;
    }
    gui::ScreenCommands* commands = front_commands();
    // Asked again although the action was enabled, because its state dates from the last
    // update_actions and the screen may have changed since.
    if (commands != nullptr && commands->serves(command)) {
        commands->run(command);
    }
    update_actions();
}

// Called after a screen is built, when the focus moves, before a menu opens and after a command
// has run, as there is no notice when a screen begins or ceases to serve something.
void MainWindow::update_actions() {
    const gui::ScreenCommands* commands = front_commands();
    for (const auto& [command, act] : m_command_actions) {
        act->setEnabled(commands != nullptr && commands->serves(command));
    }
    action("find_action")->setEnabled(commands != nullptr && commands->search_field() != nullptr);
    const bool has_list = commands != nullptr && commands->list_view() != nullptr;
    // A list is enough to enable the key; whether a row is current is checked by delete_selected
    // when it runs. "Select All" is left alone because it also serves text fields.
    action("delete_action")->setEnabled(has_list);
}

void MainWindow::share_actions_with(QWidget* window) {
    // A key works only in windows that hold its action, so a window of its own must be given them.
    // One without any commands gets none.
    if (window == nullptr || commands_in(window) == nullptr) {
        return;
    }
    // The commands and edit keys only: navigation stays with the main window. A widget holds each action
    // once however often it is added.
    for (const char* name : {"save_draft_action", "export_pdf_action", "print_action", "find_action",
                             "delete_action", "select_all_action", "refresh_action", "shortcuts_action"}) {
        window->addAction(action(name));
    }
}

void MainWindow::find() {
    gui::ScreenCommands* commands = front_commands();
    QLineEdit* search = commands != nullptr ? commands->search_field() : nullptr;
    if (search == nullptr) {
        return;
    }
    search->setFocus(Qt::ShortcutFocusReason);
    // The old search text is selected, so typing replaces it.
    search->selectAll();
}

void MainWindow::delete_selected() {
    gui::ScreenCommands* commands = front_commands();
    QAbstractItemView* view = commands != nullptr ? commands->list_view() : nullptr;
    // Does nothing without a list, without a model or without a current row, so the key may be
    // pressed at any time.
    if (view == nullptr || view->model() == nullptr || !view->currentIndex().isValid()) {
        return;
    }
    // The row's own delete action, wherever its list draws it.
    const QModelIndex current = view->currentIndex();
    // Which column draws the row's buttons differs from list to list, so each is asked for its
    // delegate. A column without one gives null, which qobject_cast passes on; the first match
    // runs the deletion on the current row and ends the search.
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (auto* rows = qobject_cast<gui::RowButtonDelegate*>(view->itemDelegateForColumn(column))) {
            rows->run_delete(current.siblingAtColumn(column));
            return;
        }
    }
}

// The focus decides: in a text field its text is meant, and only otherwise the rows of the front
// list.
void MainWindow::select_all() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        line->selectAll();
        return;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) {
        text->selectAll();
        return;
    }
    gui::ScreenCommands* commands = front_commands();
    if (QAbstractItemView* view = commands != nullptr ? commands->list_view() : nullptr) {
        view->selectAll();
    }
}

void MainWindow::back_up_now() {
    // On the settings screen the backups card also shows the new newest backup.
    if (m_screen != nullptr) {
        // The panel is found only while the settings screen is up, and it then does the whole
        // backup itself.
        if (auto* panel = m_screen->findChild<BackupPanel*>()) {
            panel->back_up_now();
            return;
        }
    }
    // Elsewhere a manager is made for this one backup, with the default folder that belongs to the
    // database file's path. On a server the action that leads here is disabled by create_menus.
    BackupManager backups(*m_db, BackupManager::default_folder(m_db->db_path()));
    BackupPanel::write_backup(this, backups);
}

// Passes on the window's own actions in the order in which create_actions added them, each once,
// so a new entry there needs no second table here.
void MainWindow::show_shortcuts() {
    QList<QAction*> listed;
    for (QAction* entry : actions()) {
        if (!listed.contains(entry)) {
            listed << entry;
        }
    }
    auto* window = new ShortcutsWindow(this, listed);
    window->show();
}

void MainWindow::show_about() {
    // A server is named by its address without a password; a file by its folder.
    const QString place =
        m_db->is_server()
            ? "Database server: " + QString::fromStdString(m_db->display_location())
            : "Data folder: " + QFileInfo(QString::fromStdString(m_db->db_path())).absolutePath();
    // The three values go in with a single call to arg, so a folder that happens to have "%3" in
    // its name is shown as it is; chained calls would replace text inside it. qVersion gives the
    // version of the Qt library that is running.
    const QString text = QStringLiteral("Varnaby %1\nInvoicing for behavioral health practices.\n\n"
                                        "%2\n\n"
                                        "Built with:\n"
                                        "- Qt %3 (LGPL 3)\n"
                                        "- SQLite (public domain) through SQLiteCpp (MIT)\n"
                                        "- libpq (PostgreSQL licence)\n"
                                        "- libharu (zlib/libpng licence)\n"
                                        "- {fmt} (MIT)\n"
                                        "- ICU (Unicode licence)")
                             .arg(VARNABY_VERSION, place, qVersion());
    platform::Dialogs::information(this, "About Varnaby", text);
}

// Every path through here ends by showing the window, which the constructor itself does not do.
void MainWindow::restore_geometry() {
    const std::optional<gui::WindowPlace> place = gui::load_window_place(GEOMETRY_KEY);
    if (!place) {
        resize(FIRST_SIZE);
        show();
        return;
    }
    // The place was saved with the screens of that day, and one may be gone or smaller now. The
    // available areas, without task bars, are what the window is fitted into.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens << screen->availableGeometry();
    }
    setGeometry(gui::clamp_to_screens(place->geometry, screens, minimumSize()));
    // The normal geometry is set before the window is maximized, so that leaving the maximized
    // state returns to it.
    if (place->maximized) {
        showMaximized();
    } else {
        show();
    }
}

void MainWindow::save_geometry() const {
    // A maximized window's own geometry is the whole screen; the normal one is saved instead, with
    // the flag beside it, so that restore_geometry can bring back both.
    gui::save_window_place(GEOMETRY_KEY, {isMaximized() ? normalGeometry() : geometry(), isMaximized()});
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // One question covers the screen and every other window. If the user says no, the event is
    // ignored, the program stays open and nothing has been saved or hidden yet.
    if (!may_discard(true)) {
        event->ignore();
        return;
    }
    save_geometry();
    // What the user chose to discard goes without a second question from its own window.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && dynamic_cast<gui::ScreenCommands*>(window) != nullptr) {
            window->hide();
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::show_reports() {
    navigate(Screen::Reports);
}

void MainWindow::follow_changes(const StoreChanges& changes) {
    // The dashboard is updated in place and not rebuilt, so the focus and the widgets stay as they
    // are while the user works.
    if (auto* view = qobject_cast<DashboardView*>(m_screen)) {
        load_counts();
        DashboardCounts counts{m_clients_count, m_billing_codes_count, m_locations_count,
                               m_billing_entities_count, m_invoices_count};
        view->set_counts(counts);
        fill_receivables(view);
    }
    // Managers are looked for among the descendants of each top-level window, so one shown as a
    // screen inside this window is reached as well as one inside a window of its own.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (auto* manager : window->findChildren<gui::ManagerWindow*>()) {
            manager->follow_changes(changes);
        }
        // An open invoice follows too, so that what its actions send is what it shows.
        if (changes.touches(ChangeArea::Invoices)) {
            if (auto* detail = qobject_cast<InvoiceDetailWindow*>(window)) {
                detail->follow_changes();
            } else if (auto* editor = qobject_cast<InvoiceEditor*>(window)) {
                editor->follow_changes();
            }
        }
    }
    // The history reports through changes_loaded how many invoices really changed, so the status
    // text waits for that. Changes of several polls that arrive before its answer are added up and
    // told together.
    if (auto* history = qobject_cast<InvoiceHistoryManager*>(m_screen)) {
        m_changes_in_history.add(changes);
        history->follow_changes();
        return;
    }
    update_status(gui::changes_text(changes));
}

// `view` is also the timer's context: if the user leaves the dashboard and the view is deleted,
// the waiting call is dropped and does not use a dead pointer. The first try waits only for the
// next turn of the event loop and the later ones 10 ms each, so 50 of them make the half second.
void MainWindow::fill_dashboard_when_shown(DashboardView* view, int tries) {
    // Once the window is on the screen (and painted), or after half a second if it never gets there.
    QTimer::singleShot(tries == 0 ? 0 : 10, view, [this, view, tries] {
        if (windowHandle() != nullptr && !windowHandle()->isExposed() && tries < 50) {
            fill_dashboard_when_shown(view, tries + 1);
            return;
        }
        fill_receivables(view);
    });
}

// Reads the open invoices and the terms once and uses them for both the cards and the attention
// list, so the two agree.
void MainWindow::fill_receivables(DashboardView* view) {
    std::vector<core::OpenInvoice> open;
    std::string terms;
    try {
        open = m_db->get_open_invoices();
        terms = m_db->get_payment_terms();
    } catch (const std::exception& e) {
        // The terms may fail after the invoices were read. Dropping the invoices then makes the
        // cards show zero and not sums aged without terms; the attention list is still asked for
        // its Drafts.
        open.clear();
        core::Logger::error(std::string("Error reading receivables: ") + e.what());
    }
    // The table's last row is taken as the total row below without a check, so the report must
    // have one even when `open` is empty.
    const core::ReportTable aging = core::aging_report(open, terms, core::today());
    int64_t overdue = 0;
    // The total row's cells from 1-30 to over 90 name every invoice past due once.
    const auto& total_ids = aging.cell_invoice_ids.back();
    // Starting at 2 leaves out what is not yet due, and stopping before the total column keeps
    // that from counting the same invoices again. With 3 invoices in one of these cells and 2 in
    // another, `overdue` is 5.
    for (size_t cell = 2; cell < core::AGING_TOTAL_COLUMN; ++cell) {
        overdue += static_cast<int64_t>(total_ids[cell].size());
    }
    // The last cell of the total row is the whole open balance, due or not, as a number in cents.
    view->set_receivables(aging.rows.back()[core::AGING_TOTAL_COLUMN].number, overdue);
    view->set_attention(AttentionList::read(m_db, open, terms));
}
