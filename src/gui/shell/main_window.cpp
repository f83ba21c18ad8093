#include "gui/shell/main_window.h"

#include "core/clock.h"
#include "core/date.h"
#include "core/logger.h"
#include "core/reports.h"
#include "database/database_manager.h"
#include "gui/invoices/creator/invoice_creator.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/reference/client_manager.h"
#include "gui/reference/reference_managers.h"
#include "gui/reports/reports_screen.h"
#include "gui/settings/settings_window.h"
#include "gui/shell/dashboard_view.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace {

constexpr int SIDEBAR_WIDTH = 200;
constexpr int STATUS_BAR_HEIGHT = 30;
constexpr int CLOCK_INTERVAL_MS = 60000;
const char* const NO_USER_GREETING = "Welcome!\nSelect a user in Settings";

QString local_minute_text() {
    const core::LocalDateTime now = core::now_local();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, now.hour, now.minute);
}

std::string to_std(const QString& text) {
    return text.toStdString();
}

} // namespace

MainWindow::MainWindow(QWidget* root, DatabaseManager* db) : QObject(root), m_root(root), m_db(db) {
    setObjectName("main_window");
    gui::register_reference_managers();
    m_root->setWindowTitle("Varnaby - Behavioral Health Invoicing");
    m_root->resize(1200, 800);
    m_root->setMinimumSize(1000, 600);

    auto* grid = new QGridLayout(m_root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    setup_ui();
    load_initial_data();
    // The setup check waits for the next pass of the event loop after the window is shown: by then a
    // window manager has placed the window, and the box, whose parent it is, opens centred on it.
    m_root->show();
    QTimer::singleShot(0, this, &MainWindow::check_initial_setup);
}

void MainWindow::setup_ui() {
    create_sidebar();
    create_main_area();
    create_status_bar();
}

void MainWindow::create_sidebar() {
    m_sidebar_frame = new QFrame(m_root);
    m_sidebar_frame->setObjectName("sidebar_frame");
    m_sidebar_frame->setFixedWidth(SIDEBAR_WIDTH);
    m_sidebar_frame->setStyleSheet("QFrame#sidebar_frame { background-color: #e2e5e9; }");
    static_cast<QGridLayout*>(m_root->layout())->addWidget(m_sidebar_frame, 0, 0, 3, 1);

    auto* layout = new QGridLayout(m_sidebar_frame);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setVerticalSpacing(10);

    auto* title = new QLabel("Varnaby", m_sidebar_frame);
    title->setObjectName("sidebar_title");
    title->setFont(gui::font_of(20, true));
    layout->addWidget(title, 0, 0, Qt::AlignHCenter);

    const struct {
        const char* name;
        const char* text;
        const char* accessible;
        void (MainWindow::*action)();
    } buttons[] = {
        {"show_dashboard", "🏠 Dashboard", "Dashboard", &MainWindow::show_dashboard},
        {"show_invoice_creator", "📄 New Invoice", "New Invoice", &MainWindow::show_invoice_creator},
        {"show_invoice_history", "📋 Invoice History", "Invoice History", &MainWindow::show_invoice_history},
        {"show_reports", "📊 Reports", "Reports", &MainWindow::show_reports},
        {"show_settings", "⚙️ Settings", "Settings", &MainWindow::show_settings},
    };
    int row = 1;
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), m_sidebar_frame);
        button->setObjectName(entry.name);
        button->setAccessibleName(entry.accessible);
        button->setFixedSize(160, 35);
        button->setFont(gui::font_of(11));
        button->setStyleSheet("QPushButton { text-align: left; padding-left: 8px; padding-right: 4px; }");
        connect(button, &QPushButton::clicked, this, entry.action);
        layout->addWidget(button, row++, 0, Qt::AlignHCenter);
    }
    layout->setRowStretch(7, 1);

    m_user_frame = new QFrame(m_sidebar_frame);
    m_user_frame->setObjectName("user_frame");
    auto* user_layout = new QVBoxLayout(m_user_frame);
    user_layout->setContentsMargins(0, 0, 0, 0);
    m_user_label = new QLabel(NO_USER_GREETING, m_user_frame);
    m_user_label->setObjectName("user_label");
    m_user_label->setFont(gui::font_of(12));
    m_user_label->setWordWrap(true);
    m_user_label->setAlignment(Qt::AlignCenter);
    user_layout->addWidget(m_user_label);
    layout->addWidget(m_user_frame, 10, 0);

    update_user_label();
}

void MainWindow::create_main_area() {
    m_main_frame = new QFrame(m_root);
    m_main_frame->setObjectName("main_frame");
    auto* layout = new QGridLayout(m_main_frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);
    static_cast<QGridLayout*>(m_root->layout())->addWidget(m_main_frame, 0, 1);
}

void MainWindow::create_status_bar() {
    auto* bar = new QFrame(m_root);
    bar->setObjectName("status_bar");
    bar->setFixedHeight(STATUS_BAR_HEIGHT);
    bar->setStyleSheet("QFrame#status_bar { background-color: #e2e5e9; }");
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 0, 10, 0);

    m_status_label = new QLabel("Ready - Welcome to Varnaby", bar);
    m_status_label->setObjectName("status_label");
    m_status_label->setFont(gui::font_of(11));
    m_datetime_label = new QLabel(bar);
    m_datetime_label->setObjectName("datetime_label");
    m_datetime_label->setFont(gui::font_of(11));
    layout->addWidget(m_status_label);
    layout->addStretch(1);
    layout->addWidget(m_datetime_label);
    static_cast<QGridLayout*>(m_root->layout())->addWidget(bar, 2, 1);

    // Re-armed by every update, so the clock ticks every minute counted from start-up.
    m_clock_timer = new QTimer(this);
    m_clock_timer->setObjectName("clock_timer");
    m_clock_timer->setSingleShot(true);
    connect(m_clock_timer, &QTimer::timeout, this, &MainWindow::update_datetime);
    update_datetime();
}

QFrame* MainWindow::clear_main_area() {
    if (m_content_frame) {
        // The old screen may be the sender of the click that brought us here, so it is taken out of the
        // window now and deleted once control is back in the event loop.
        QFrame* old = m_content_frame;
        m_content_frame = nullptr;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* frame = new QFrame(m_main_frame);
    frame->setObjectName("content_frame");
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(0, 1);
    static_cast<QGridLayout*>(m_main_frame->layout())->addWidget(frame, 0, 0);
    m_content_frame = frame;
    return frame;
}

void MainWindow::update_status(const QString& message) {
    if (m_status_label == nullptr) {
        core::Logger::debug(to_std("Status: " + message));
        return;
    }
    m_status_label->setText(message);
}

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

void MainWindow::update_datetime() {
    m_datetime_label->setText(local_minute_text());
    m_clock_timer->start(CLOCK_INTERVAL_MS);
}

void MainWindow::check_initial_setup() {
    try {
        const std::optional<User> user = m_db->get_current_user();
        const bool user_incomplete =
            !user || user->name.empty() || user->role.empty() || user->pay_rate == 0.0;
        if (user_incomplete) {
            core::Logger::debug("User info incomplete: no current user or missing required fields");
        }

        const auto settings = m_db->get_all_settings();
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
            platform::Dialogs::warning(m_root, "Setup Required", text);
        }
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Error checking initial setup: ") + e.what());
        platform::Dialogs::error(m_root, "Setup Error",
                                 QStringLiteral("Failed to check setup: %1").arg(e.what()));
    }
}

void MainWindow::load_initial_data() {
    try {
        m_clients_count = static_cast<int64_t>(m_db->get_clients().size());
        m_billing_codes_count = static_cast<int64_t>(m_db->get_billing_codes().size());
        m_locations_count = static_cast<int64_t>(m_db->get_locations().size());
        m_billing_entities_count = static_cast<int64_t>(m_db->get_billing_entities().size());
        try {
            m_invoices_count = m_db->count_invoices();
        } catch (const std::exception&) {
            // The invoice count is not worth failing the start for: its card shows 0.
            m_invoices_count = 0;
        }
        update_status("Initial data loaded successfully");
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Data Error: Failed to load initial data: ") + e.what());
        update_status("Error loading data");
    }
    show_dashboard();
}

void MainWindow::show_dashboard() {
    QFrame* frame = clear_main_area();
    update_user_label();
    DashboardCounts counts{m_clients_count, m_billing_codes_count, m_locations_count,
                           m_billing_entities_count, m_invoices_count};
    try {
        const core::ReportTable aging =
            core::aging_report(m_db->get_open_invoices(), m_db->get_payment_terms(), core::today());
        counts.outstanding_cents = aging.rows.back().back().number;
        // The total row's cells from 1-30 to over 90 name every invoice past due once.
        const auto& total_ids = aging.cell_invoice_ids.back();
        for (size_t cell = 2; cell + 1 < total_ids.size(); ++cell) {
            counts.overdue += static_cast<int64_t>(total_ids[cell].size());
        }
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Error reading receivables: ") + e.what());
    }
    auto* view = new DashboardView(frame, counts);
    connect(view, &DashboardView::aging_report_requested, this, &MainWindow::show_reports);
    connect(view, &DashboardView::create_invoice_requested, this, &MainWindow::show_invoice_creator);
    connect(view, &DashboardView::view_history_requested, this, &MainWindow::show_invoice_history);
    connect(view, &DashboardView::add_client_requested, this, &MainWindow::show_client_manager);
    connect(view, &DashboardView::view_settings_requested, this, &MainWindow::show_settings);
    frame->show();
    update_status("Dashboard loaded");
}

void MainWindow::show_invoice_creator() {
    QFrame* frame = clear_main_area();
    new InvoiceCreator(frame, m_db);
    frame->show();
    update_status("Invoice Creator loaded - Ready to create invoices");
}

void MainWindow::show_invoice_history() {
    QFrame* frame = clear_main_area();
    auto* history = new InvoiceHistoryManager(frame, m_db);
    connect(history, &InvoiceHistoryManager::create_invoice_requested, this,
            &MainWindow::show_invoice_creator);
    frame->show();
    update_status("Invoice History loaded - View and manage all invoices");
}

void MainWindow::show_settings() {
    QFrame* frame = clear_main_area();
    auto* settings = new SettingsWindow(frame, m_db);
    settings->set_main_window(this);
    frame->show();
    update_status("Settings loaded");
}

void MainWindow::show_client_manager() {
    QFrame* frame = clear_main_area();
    new ClientManager(frame, m_db);
    frame->show();
    update_status("Client Manager loaded");
}

void MainWindow::show_reports() {
    QFrame* frame = clear_main_area();
    auto* reports = new ReportsScreen(frame, m_db);
    connect(reports, &ReportsScreen::invoices_requested, this,
            [this](const std::vector<int64_t>& ids, const QString& caption) {
                show_invoice_history();
                if (auto* history = m_content_frame->findChild<InvoiceHistoryManager*>()) {
                    history->show_only_invoices(ids, caption);
                }
            });
    reports->show_report(ReportsScreen::Aging);
    frame->show();
    update_status("Reports loaded");
}
