#include "gui_test_support.h"

#include "core/date.h"
#include "database/change_feed.h"
#include "database/db_connection.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/invoices/history/invoice_list_model.h"
#include "gui/reference/manager_table_model.h"
#include "gui/reference/manager_window.h"
#include "gui/shell/live_refresh.h"
#include "gui/shell/main_window.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <random>
#include <set>

Q_DECLARE_METATYPE(StoreChanges)

namespace {

// The engine under test: the SQLite file, or with VARNABY_TEST_ENGINE=postgresql a schema of its own on
// the server libpq's PG* variables name.
bool on_server() {
    return qEnvironmentVariable("VARNABY_TEST_ENGINE") == "postgresql";
}

std::set<int64_t> selected_ids(InvoiceHistoryManager* history) {
    std::set<int64_t> ids;
    for (const QModelIndex& index : history->table()->selectionModel()->selectedRows()) {
        ids.insert(history->model()->invoice_at(index.row()).id);
    }
    return ids;
}

} // namespace

class LiveRefreshTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void status_texts_name_what_arrived_data();
    void status_texts_name_what_arrived();
    void dashboard_counts_and_status_follow_another_copy();
    void history_reloads_keeping_filter_selection_and_scroll();
    void open_manager_follows_keeping_search_and_selection();

private:
    MainWindow* build();
    int64_t add_invoice(DatabaseManager& db, const std::string& number, const std::string& status);

    ScreenTestBed m_bed;
    std::unique_ptr<driver::Database> m_admin;
    std::string m_schema;
    std::string m_location;
    // Another copy of the program on the same database.
    std::unique_ptr<DatabaseManager> m_other;
    int64_t m_user = 0;
    int64_t m_entity = 0;
    int64_t m_client = 0;
    int64_t m_code = 0;
    int64_t m_place = 0;
    // Each invoice bills a day of its own: sending one never meets another's service or hours.
    int m_next_day = 0;
};

void LiveRefreshTest::init() {
    // Before anything is set up: a skipped case leaves nothing for the next one to trip over.
    if (on_server()) {
        QString why;
        try {
            m_admin = driver::open_postgresql("");
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!m_admin) {
            QSKIP(qPrintable("PostgreSQL is not available: " + why));
        }
    }
    QVERIFY(m_bed.open());
    m_location = m_bed.dir->filePath("varnaby.db").toStdString();
    if (on_server()) {
        std::random_device random;
        m_schema = "varnaby_gui_" + std::to_string(random()) + std::to_string(random());
        m_admin->exec("CREATE SCHEMA " + m_schema);
        m_location = "options='-c search_path=" + m_schema + "'";
        m_bed.db = std::make_unique<DatabaseManager>(m_location);
        m_bed.db->create_tables();
    }
    DatabaseManager& db = *m_bed.db;
    m_user = db.create_user("Pat Lee", "pat@example.org", "Peer Support", 25.0);
    m_entity = db.create_billing_entity("Acme Health");
    m_client = db.create_client("Zora Client");
    m_code = db.get_billing_codes().front().id;
    m_place = db.create_location("Austin", "TX", 12.5);
    m_other = std::make_unique<DatabaseManager>(m_location, DatabaseManager::Announce::Quiet);
}

void LiveRefreshTest::cleanup() {
    delete_parentless_windows();
    m_other.reset();
    if (m_bed.dir) {
        m_bed.close();
    }
    if (m_admin && !m_schema.empty()) {
        m_admin->exec("DROP SCHEMA " + m_schema + " CASCADE");
    }
    m_admin.reset();
    m_schema.clear();
}

MainWindow* LiveRefreshTest::build() {
    auto* window = new MainWindow(m_bed.db.get());
    QCoreApplication::processEvents();
    return window;
}

int64_t LiveRefreshTest::add_invoice(DatabaseManager& db, const std::string& number,
                                     const std::string& status) {
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = m_user;
    data.billing_entity_id = m_entity;
    data.billing_week_start = "2025-05-26";
    data.billing_week_end = "2025-06-01";
    data.subtotal = 50.0;
    data.total_amount = 50.0;
    data.status = status;
    LineItemData line;
    line.client_id = m_client;
    line.billing_code_id = m_code;
    line.location_id = m_place;
    line.service_date = core::to_iso(core::add_days(core::Date{2025, 5, 27}, -m_next_day++));
    line.service_location = "Office";
    line.hours = 1.0;
    line.rate = 50.0;
    line.line_total = 50.0;
    return db.create_invoice(data, {line});
}

void LiveRefreshTest::status_texts_name_what_arrived_data() {
    QTest::addColumn<StoreChanges>("changes");
    QTest::addColumn<QString>("text");
    const auto of = [](std::map<ChangeArea, int64_t> areas, bool unknown = false) {
        StoreChanges changes;
        changes.areas = std::move(areas);
        changes.unknown = unknown;
        return changes;
    };
    QTest::newRow("nothing") << of({}) << QString();
    QTest::newRow("unknown") << of({}, true) << QString("Data changed by other users");
    QTest::newRow("one invoice") << of({{ChangeArea::Invoices, 1}})
                                 << QString("1 invoice changed by other users");
    QTest::newRow("two invoices") << of({{ChangeArea::Invoices, 2}})
                                  << QString("2 invoices changed by other users");
    QTest::newRow("counted beats unknown")
        << of({{ChangeArea::Invoices, 3}}, true) << QString("3 invoices changed by other users");
    QTest::newRow("two areas") << of({{ChangeArea::Invoices, 1}, {ChangeArea::Clients, 2}})
                               << QString("1 invoice and 2 clients changed by other users");
    QTest::newRow("every area") << of({{ChangeArea::BillingCodes, 1},
                                       {ChangeArea::Locations, 2},
                                       {ChangeArea::BillingEntities, 1},
                                       {ChangeArea::Users, 1},
                                       {ChangeArea::Settings, 4}})
                                << QString("1 billing code, 2 locations, 1 billing entity, 1 user and the "
                                           "settings changed by other users");
    QTest::newRow("settings alone") << of({{ChangeArea::Settings, 1}})
                                    << QString("The settings changed by other users");
}

void LiveRefreshTest::status_texts_name_what_arrived() {
    QFETCH(StoreChanges, changes);
    QFETCH(QString, text);
    QCOMPARE(gui::changes_text(changes), text);
}

void LiveRefreshTest::dashboard_counts_and_status_follow_another_copy() {
    MainWindow* window = build();
    auto* status = window->findChild<QLabel*>("status_label");
    const auto card = [window](const char* name) {
        return window->findChild<QWidget*>(name)->findChild<QLabel*>("count_label")->text();
    };
    QCOMPARE(card("invoices_card"), QString("0"));

    // The window's own writes are no news.
    add_invoice(*m_bed.db, "VN-1", "Draft");
    QTest::qWait(1500);
    QVERIFY(!status->text().contains("other users"));

    add_invoice(*m_other, "VN-2", "Draft");
    add_invoice(*m_other, "VN-3", "Draft");
    m_other->create_client("Second Client");
    QTRY_COMPARE_WITH_TIMEOUT(card("invoices_card"), QString("3"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(card("clients_card"), QString("2"), 10000);
    QVERIFY2(status->text().endsWith("changed by other users"), qPrintable(status->text()));
    if (on_server()) {
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("client"), 10000);
    }
}

void LiveRefreshTest::history_reloads_keeping_filter_selection_and_scroll() {
    // Enough invoices to scroll: every third one is Sent.
    std::vector<int64_t> ids;
    for (int n = 0; n < 90; ++n) {
        ids.push_back(
            add_invoice(*m_bed.db, "VN-" + std::to_string(1000 + n), n % 3 == 0 ? "Sent" : "Draft"));
    }
    MainWindow* window = build();
    window->show_invoice_history();
    auto* history = window->findChild<InvoiceHistoryManager*>();
    QVERIFY(history != nullptr);
    new QAbstractItemModelTester(history->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 history->model());
    history->finish_loading();
    auto* status_filter = history->findChild<QComboBox*>("status_filter");
    status_filter->setCurrentText("Draft");
    history->apply_filters();
    QCOMPARE(history->model()->rowCount(), 60);

    QTableView* table = history->table();
    table->selectionModel()->select(history->model()->index(20, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(history->model()->index(25, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->setCurrentIndex(history->model()->index(25, 1), QItemSelectionModel::NoUpdate);
    table->scrollTo(history->model()->index(18, 0), QAbstractItemView::PositionAtTop);
    QVERIFY(table->verticalScrollBar()->value() > 0);
    const std::set<int64_t> selected = selected_ids(history);
    QCOMPARE(selected.size(), size_t{2});
    const int64_t top_id = history->model()->invoice_at(table->rowAt(0)).id;
    const int64_t current_id = history->model()->invoice_at(25).id;

    // Another copy adds two Drafts (newest, above what is in view), sends one of the listed Drafts and
    // deletes another: three rows move, one changes.
    QSignalSpy loaded(history, &InvoiceHistoryManager::changes_loaded);
    add_invoice(*m_other, "VN-2000", "Draft");
    add_invoice(*m_other, "VN-2001", "Draft");
    const int64_t sent = history->model()->invoice_at(0).id;
    m_other->update_invoice_status(sent, "Sent");
    const int64_t deleted = history->model()->invoice_at(1).id;
    QVERIFY(m_other->delete_invoice(deleted));
    QVERIFY(loaded.wait(10000));
    // Changes that arrive in parts are read again until the list has them all.
    QTRY_COMPARE_WITH_TIMEOUT(history->model()->rowCount(), 60 + 2 - 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!history->is_following(), 10000);
    qint64 counted = 0;
    for (const QList<QVariant>& call : loaded) {
        counted += call.at(0).toLongLong();
    }
    QCOMPARE(counted, qint64{4});

    QCOMPARE(status_filter->currentText(), QString("Draft"));
    QCOMPARE(history->model()->invoice_at(0).invoice_number, std::string("VN-2001"));
    for (int row = 0; row < history->model()->rowCount(); ++row) {
        QCOMPARE(history->model()->invoice_at(row).status.value_or(""), std::string("Draft"));
        QVERIFY(history->model()->invoice_at(row).id != deleted);
    }
    QCOMPARE(selected_ids(history), selected);
    QCOMPARE(history->model()->invoice_at(table->currentIndex().row()).id, current_id);
    QCOMPARE(table->currentIndex().column(), 1);
    QCOMPARE(history->model()->invoice_at(table->rowAt(0)).id, top_id);
    QTRY_VERIFY_WITH_TIMEOUT(
        window->findChild<QLabel*>("status_label")->text().startsWith("4 invoices changed"), 5000);
}

void LiveRefreshTest::open_manager_follows_keeping_search_and_selection() {
    for (const char* name : {"Alma Client", "Bert Client", "Cora Client", "Dov Other"}) {
        m_bed.db->create_client(name);
    }
    MainWindow* window = build();
    window->show_client_manager();
    auto* manager = window->findChild<gui::ManagerWindow*>("client_manager");
    QVERIFY(manager != nullptr);
    QTest::keyClicks(manager->search_field(), "client");
    const int shown = manager->model()->rowCount();
    QCOMPARE(shown, 4); // Zora Client too
    manager->view()->setCurrentIndex(manager->model()->index(2, 0));
    const QString chosen = manager->model()->index(2, 0).data().toString();

    m_other->create_client("Aaron Client");
    m_other->create_client("Zed Other");
    QTRY_COMPARE_WITH_TIMEOUT(manager->model()->rowCount(), 5, 10000);
    QCOMPARE(manager->search_field()->text(), QString("client"));
    QCOMPARE(manager->loaded_count(), 7);
    QCOMPARE(manager->view()->currentIndex().data().toString(), chosen);
    QVERIFY(manager->view()->selectionModel()->isRowSelected(manager->view()->currentIndex().row()));
}

QTEST_MAIN(LiveRefreshTest)
#include "live_refresh_test.moc"
