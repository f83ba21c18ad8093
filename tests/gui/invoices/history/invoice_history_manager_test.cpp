#include "gui_test_support.h"

#include "core/clock.h"
#include "core/date.h"
#include "core/invoice_rules.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "gui/invoices/history/invoice_detail_window.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/invoices/history/invoice_list_model.h"
#include "gui/widgets/row_button_delegate.h"
#include "platform/desktop.h"
#include "platform/printing.h"
#include "support/money_cases.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <optional>

#include <unistd.h>

namespace {

using Column = gui::InvoiceListModel::Column;

// A visible top-level window of the given object name, or null.
template <typename T = QWidget> T* top(const char* name) {
    // Hidden windows are skipped because a closed dialog can still exist until its deferred
    // deletion runs; without the visibility check a test would find the old one. The first visible
    // window with the name decides the result: if its type is not T, the cast gives null and no
    // later window is tried.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            return qobject_cast<T*>(w);
        }
    }
    return nullptr;
}

// Joins the recorded boxes into one text, one "title: text" line per box, so that a failed check
// for no boxes prints what was shown.
QString box_list(const std::vector<platform::ShownBox>& boxes) {
    QString text;
    for (const auto& b : boxes) {
        text += b.title + ": " + b.text + "\n";
    }
    return text;
}

} // namespace

// Qt Test runs the private slots of one object in declared order, with init before and cleanup
// after each test or data row. Fields that those two do not set keep their value from one test to
// the next.
class InvoiceHistoryManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rows_show_formats_colours_and_statistics();
    void search_status_and_period_narrow_the_list();
    void empty_messages_and_failed_read();
    void open_by_button_double_click_and_return();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it. The first
    // fills a table, and the second runs once per row with the values fetched by column name.
    void detail_window_shows_record_and_buttons_by_status_data();
    void detail_window_shows_record_and_buttons_by_status();
    void detail_window_names_who_created_and_last_changed_it_data();
    void detail_window_names_who_created_and_last_changed_it();
    void status_changes_name_the_user_of_the_computer_that_made_them();
    void detail_window_follows_another_computers_change();
    void status_change_transitions_data();
    void status_change_transitions();
    void status_change_no_keeps_dialog_and_store_refusal_is_shown();
    void paid_invoice_has_no_status_changes();
    void email_of_draft_makes_it_sent_and_of_sent_leaves_it();
    void email_hand_off_marks_sent_only_on_success_data();
    void email_hand_off_marks_sent_only_on_success();
    void export_pdf_suggests_name_and_writes_chosen_path();
    void print_hands_the_exported_pdf_to_the_printer();
    void delete_removes_invoice_with_items();
    void bulk_update_moves_allowed_and_counts_the_rest();
    void sending_again_asks_about_a_service_billed_since();
    void email_of_an_invoice_changed_since_it_was_listed_is_refused();
    void changes_over_a_newer_revision_are_refused();
    void export_list_writes_shown_rows_as_csv();
    void money_cases_agree_in_the_list_and_the_csv();
    void issued_invoice_shows_the_names_it_was_sent_with();
    void create_new_invoice_asks_main_window();
    void long_list_paints_its_newest_page_first_and_loads_the_rest_behind_it();

private:
    // Stores an invoice with the given number of equal lines and returns its id. An entity of 0
    // means the default payer made in init.
    int64_t add_invoice(const std::string& number, const std::string& status, const std::string& created_at,
                        double total = 112.5, int items = 1, std::optional<std::string> notes = std::nullopt,
                        int64_t entity = 0);
    // Must run after the invoices are stored, or be followed by refresh_invoices, for the list to
    // show them.
    InvoiceHistoryManager* build();
    QString cell(int row, int column) const;
    int row_of(const QString& number) const;
    InvoiceDetailWindow* open_detail(const QString& number);
    // Empty both when the invoice does not exist and when its status is null, so a comparison with
    // a status name also proves that the record is there.
    std::optional<std::string> stored_status(int64_t id) const;
    std::optional<std::string> stored_notes(int64_t id) const;
    // "from → to | note", newest first.
    QStringList stored_history(int64_t id) const;
    int64_t count(const std::string& query) const;

    // Declared first among the three owners, since the database file and the desktop's temp folder
    // lie inside it. It has to outlive both of them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::TestDesktop> m_desktop;
    std::unique_ptr<DatabaseManager> m_db;
    // The frame owns the history screen through the widget tree, so both are plain pointers here.
    // They are valid from build until cleanup deletes the parentless windows.
    QFrame* m_frame = nullptr;
    InvoiceHistoryManager* m_history = nullptr;
    int64_t m_user = 0;
    int64_t m_entity = 0;
    int64_t m_client = 0;
    int64_t m_code = 0;
    int64_t m_location = 0;
    // Days to step back for the next invoice's service date. Neither init nor cleanup resets it,
    // which does no harm: tests depend on the dates being different, not on their values.
    int m_next_day = 0;
};

// The order matters: the folder comes before the files in it, and the tables before the records. A
// failed QVERIFY here makes Qt Test skip the test body.
void InvoiceHistoryManagerTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_desktop = std::make_unique<platform::TestDesktop>();
    // Points temporary files into the test's own folder, so PDFs made for mail or printing vanish
    // with it and their paths can be predicted.
    m_desktop->temp = m_dir->filePath("tmp");
    QVERIFY(QDir().mkpath(m_desktop->temp));
    m_db = std::make_unique<DatabaseManager>(m_dir->filePath("varnaby.db").toStdString());
    m_db->create_tables();
    m_db->set_setting("company_name", "Riverside Counseling");
    m_user = m_db->create_user("Pat Lee", "pat@example.org", "Peer Support", 25.0);
    m_entity = m_db->create_billing_entity("Acme Health", "Dana", "billing@acme.org");
    m_client = m_db->create_client("Zora Client");
    // No test creates a billing code, so create_tables has to supply at least one; front on an
    // empty list would be undefined behaviour.
    m_code = m_db->get_billing_codes().front().id;
    m_location = m_db->create_location("Austin", "TX", 12.5);
    // Monday 31 March 2025.
    core::set_now_override([] { return core::LocalDateTime{2025, 3, 31, 9, 30, 0, 0}; });
}

// Windows go first because the history screen holds a bare pointer to the database. The store is
// then closed before the folder with its file is removed. The clock override is dropped so that no
// later code runs on the fixed date.
void InvoiceHistoryManagerTest::cleanup() {
    delete_parentless_windows();
    m_frame = nullptr;
    m_history = nullptr;
    core::set_now_override({});
    m_db.reset();
    m_desktop.reset();
    m_dir.reset();
}

// The total is used as the subtotal, the invoice total, the rate and the amount of each line. With
// total 112.5 and 3 items the invoice still says 112.50 although its lines add up to 337.50. The
// list tests rely on this: they check the stored total, not a sum made while displaying.
int64_t InvoiceHistoryManagerTest::add_invoice(const std::string& number, const std::string& status,
                                               const std::string& created_at, double total, int items,
                                               std::optional<std::string> notes, int64_t entity) {
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = m_user;
    data.billing_entity_id = entity != 0 ? entity : m_entity;
    // The billed week is fixed for all invoices made here. A test that needs another period
    // changes the row with SQL afterwards.
    data.billing_week_start = "2025-05-26";
    data.billing_week_end = "2025-06-01";
    data.subtotal = total;
    data.total_amount = total;
    data.status = status;
    data.notes = std::move(notes);
    std::vector<LineItemData> lines;
    // Each invoice bills a day of its own: sending one never meets another's service.
    const std::string day = core::to_iso(core::add_days(core::Date{2025, 5, 27}, -m_next_day++));
    for (int i = 0; i < items; ++i) {
        LineItemData line;
        line.client_id = m_client;
        line.billing_code_id = m_code;
        line.location_id = m_location;
        line.service_date = day;
        line.service_location = "Office";
        line.hours = 1.0;
        line.rate = total;
        line.line_total = total;
        lines.push_back(line);
    }
    // The creation time is written with a second statement because the data passed to
    // create_invoice carries none here. Going through SQL also lets a test store text that is no
    // date, such as "not a date".
    const int64_t id = m_db->create_invoice(data, lines);
    m_db->execute_query("UPDATE invoices SET created_at = ? WHERE id = ?", {created_at, id});
    return id;
}

// Puts the screen into a real, shown frame of fixed size, because clicks on table cells need
// laid-out rows and visible rectangles. Showing comes last, after the model tester is attached.
InvoiceHistoryManager* InvoiceHistoryManagerTest::build() {
    m_frame = new QFrame();
    m_frame->resize(1000, 700);
    auto* grid = new QGridLayout(m_frame);
    grid->setColumnStretch(0, 1);
    m_history = new InvoiceHistoryManager(m_frame, m_db.get());
    grid->addWidget(m_history, 0, 0);
    grid->setRowStretch(0, 1);
    // Lives as the model's child and checks every change the list makes.
    new QAbstractItemModelTester(m_history->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 m_history->model());
    m_frame->show();
    return m_history;
}

QString InvoiceHistoryManagerTest::cell(int row, int column) const {
    return m_history->model()->index(row, column).data().toString();
}

// Looks through the rows shown now, so an invoice hidden by a filter gives -1 just like one that
// does not exist. Row numbers change with filtering, sorting and reloading, which is why tests ask
// again instead of keeping one.
int InvoiceHistoryManagerTest::row_of(const QString& number) const {
    for (int row = 0; row < m_history->model()->rowCount(); ++row) {
        if (cell(row, Column::Number) == number) {
            return row;
        }
    }
    return -1;
}

// Goes through the same open_invoice call that the list offers, then finds the window by name. The
// null for an unlisted number keeps row -1 from reaching invoice_at.
InvoiceDetailWindow* InvoiceHistoryManagerTest::open_detail(const QString& number) {
    const int row = row_of(number);
    if (row < 0) {
        return nullptr;
    }
    m_history->open_invoice(m_history->model()->invoice_at(row));
    return top<InvoiceDetailWindow>("invoice_detail_window");
}

// Reads the store and not the list, so a test can tell a saved change from one that is only
// displayed.
std::optional<std::string> InvoiceHistoryManagerTest::stored_status(int64_t id) const {
    const auto inv = m_db->get_invoice_by_id(id);
    return inv ? inv->status : std::nullopt;
}

std::optional<std::string> InvoiceHistoryManagerTest::stored_notes(int64_t id) const {
    const auto inv = m_db->get_invoice_by_id(id);
    return inv ? inv->notes : std::nullopt;
}

// An absent old status appears as "?", and an absent note as nothing after the bar. A change from
// Draft to Sent without a note reads "Draft → Sent | ", whether the note is null or empty.
QStringList InvoiceHistoryManagerTest::stored_history(int64_t id) const {
    QStringList lines;
    for (const StatusChange& c : m_db->get_status_history(id)) {
        lines << QString::fromStdString(c.from_status.value_or("?") + " → " + c.to_status + " | " +
                                        c.note.value_or(""));
    }
    return lines;
}

// The query must return at least one row whose first column is an integer, as SELECT COUNT(*)
// does. Any other type makes std::get throw.
int64_t InvoiceHistoryManagerTest::count(const std::string& query) const {
    return std::get<int64_t>(m_db->execute_query(query).front().columns.front().second);
}

// Each of the four invoices carries one odd value: a payer name at the length limit, an unreadable
// creation date, an unreadable week end and a null creation date. The cells show that one bad
// value affects its own column and leaves the row in the list.
void InvoiceHistoryManagerTest::rows_show_formats_colours_and_statistics() {
    // The first name has exactly 20 characters and is shown whole. The second is longer, so the
    // list keeps its first 20 characters, "Twenty-One Chars Pay", and adds three dots.
    const int64_t twenty = m_db->create_billing_entity("Twenty Chars Payer12");
    const int64_t twenty_one = m_db->create_billing_entity("Twenty-One Chars Payr1");
    add_invoice("VN-1001", "Draft", "2025-06-01 14:05:09", 112.5, 3, std::nullopt, twenty);
    add_invoice("VN-1002", "Sent", "not a date", 0.0, 0, std::nullopt, twenty_one);
    add_invoice("VN-1003", "Cancelled", "2025-06-03", 40.0);
    // One unreadable end of the period is enough to show both as stored: the result is "2025-05-26
    // - someday", not a mix of a short date and raw text.
    m_db->execute_query("UPDATE invoices SET billing_week_end = 'someday' WHERE invoice_number = 'VN-1003'");
    const int64_t unknown = add_invoice("VN-1004", "Paid", "2025-06-04 08:00:00", 10.0);
    m_db->execute_query("UPDATE invoices SET created_at = NULL WHERE id = ?", {unknown});
    build();

    auto* model = m_history->model();
    QCOMPARE(model->rowCount(), 4);
    const int a = row_of("VN-1001");
    QCOMPARE(cell(a, Column::Date), QString("06/01/25"));
    QCOMPARE(cell(a, Column::Entity), QString("Twenty Chars Payer12"));
    QCOMPARE(cell(a, Column::Period), QString("05/26 - 06/01"));
    QCOMPARE(cell(a, Column::Status), QString("Draft"));
    QCOMPARE(cell(a, Column::Items), QString("3"));
    QCOMPARE(cell(a, Column::Total), QString("$112.50"));
    // The colour of the total depends on the amount: 112.50 is green here, while the 0.00 of
    // VN-1002 is gray.
    QCOMPARE(model->index(a, Column::Total).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor("green"));
    QCOMPARE(model->index(a, Column::Status).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor("gray"));
    QVERIFY(model->index(a, Column::Number).data(Qt::FontRole).value<QFont>().bold());

    const int b = row_of("VN-1002");
    QCOMPARE(cell(b, Column::Date), QString("not a date"));
    QCOMPARE(cell(b, Column::Entity), QString("Twenty-One Chars Pay..."));
    QCOMPARE(cell(b, Column::Total), QString("$0.00"));
    QCOMPARE(model->index(b, Column::Total).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("gray"));
    QCOMPARE(model->index(b, Column::Status).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor("blue"));
    QCOMPARE(cell(row_of("VN-1003"), Column::Period), QString("2025-05-26 - someday"));
    QCOMPARE(model->index(row_of("VN-1003"), Column::Status).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor("red"));
    // A null creation time gives an empty cell, unlike unreadable text, which is shown as it
    // stands.
    QCOMPARE(cell(row_of("VN-1004"), Column::Date), QString());

    auto* stats = m_history->findChild<QLabel*>("stats_label");
    QCOMPARE(stats->text(), QString("Total: 4 | Draft: 1 | Sent: 1 | Paid: 1 | Cancelled: 1"));
    // Deleting by SQL bypasses the screen, so it is the click on refresh that brings the list up
    // to date. With no Cancelled invoice left, that part disappears from the statistics, while
    // Draft, Sent and Paid stay even at zero.
    m_db->execute_query("DELETE FROM invoices WHERE invoice_number = 'VN-1003'");
    QTest::mouseClick(m_history->findChild<QPushButton*>("refresh_button"), Qt::LeftButton);
    QCOMPARE(stats->text(), QString("Total: 3 | Draft: 1 | Sent: 1 | Paid: 1"));
    QCOMPARE(model->rowCount(), 3);
}

// Applies the search text, the status and the period one after another and in combination. With
// today fixed at Monday 31 March 2025, the three invoices fall on today, on yesterday in the week
// before, and in February.
void InvoiceHistoryManagerTest::search_status_and_period_narrow_the_list() {
    add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00", 50.0, 1, std::string("Mailed on Friday"));
    add_invoice("VN-1002", "Paid", "2025-03-30 08:00:00"); // the Sunday before today
    const int64_t other = add_invoice("VN-2001", "Sent", "2025-02-10 08:00:00", 112.5, 2);
    // One of its two lines is for another client.
    const int64_t quinn = m_db->create_client("Quinn Ávila");
    // add_invoice gives both lines the same client, so the line with the higher id is moved to the
    // second one. The search must therefore look at all lines of an invoice and not just the
    // first.
    m_db->execute_query(
        "UPDATE invoice_items SET client_id = ? WHERE id = (SELECT MAX(id) FROM invoice_items "
        "WHERE invoice_id = ?)",
        {quinn, other});
    build();
    auto* search = m_history->findChild<QLineEdit*>("search_entry");
    auto* status = m_history->findChild<QComboBox*>("status_filter");
    auto* period = m_history->findChild<QComboBox*>("period_filter");
    auto* model = m_history->model();
    QCOMPARE(search->placeholderText(), QString("Invoice #, client name, billing entity..."));

    // Matching ignores case: "vn-10" finds VN-1001 and VN-1002 but not VN-2001. Each typed key
    // filters again, so no button has to be pressed.
    QTest::keyClicks(search, "vn-10");
    QCOMPARE(model->rowCount(), 2);
    search->clear();
    // The word occurs only in the notes of VN-1001, which shows that notes are searched although
    // the placeholder does not list them.
    QTest::keyClicks(search, "FRIDAY");
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(cell(0, Column::Number), QString("VN-1001"));
    search->clear();
    QTest::keyClicks(search, "zora"); // a client of every invoice
    QCOMPARE(model->rowCount(), 3);
    search->clear();
    QTest::keyClicks(search, "ÁVILA"); // the second line's client, in any case
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(cell(0, Column::Number), QString("VN-2001"));
    search->clear();
    // The clients of VN-2001 are "Zora Client" and "Quinn Ávila". Joined without a separator they
    // would contain "ClientQuinn" and produce a false match.
    QTest::keyClicks(search, "clientquinn"); // two names never run together
    QCOMPARE(model->rowCount(), 0);
    search->clear();
    // Blanks alone count as no search, so all three invoices come back.
    QTest::keyClicks(search, "   ");
    QCOMPARE(model->rowCount(), 3);
    search->clear();

    // Setting the index in code does not emit textActivated, which Qt sends only for a user's
    // choice. The test therefore emits it by hand after each change.
    status->setCurrentIndex(status->findText("Paid"));
    emit status->textActivated("Paid");
    QCOMPARE(model->rowCount(), 1);
    // The week starts on Monday, so "This Week" begins on 31 March itself and leaves out Sunday
    // the 30th. Together with "Paid" nothing remains; with all statuses the one invoice created
    // today does.
    period->setCurrentIndex(period->findText("This Week"));
    emit period->textActivated("This Week");
    QCOMPARE(model->rowCount(), 0); // Paid was created last Sunday
    status->setCurrentIndex(0);
    emit status->textActivated("All Statuses");
    QCOMPARE(model->rowCount(), 1);
    // Seen from March, last month is February, which holds just VN-2001 of 10 February.
    period->setCurrentIndex(period->findText("Last Month"));
    emit period->textActivated("Last Month");
    QCOMPARE(cell(0, Column::Number), QString("VN-2001"));

    // Typed text is no choice: nothing happens until the next filtering, and then it matches nothing.
    period->setCurrentIndex(0);
    emit period->textActivated("All Time");
    status->setEditText("paid");
    emit status->textActivated("paid");
    QCOMPARE(model->rowCount(), 3);
    // The blank adds nothing to the search but makes the list filter again, and now the typed
    // "paid" is read. Statuses are compared exactly, so it does not match "Paid" and the list
    // becomes empty.
    QTest::keyClick(search, Qt::Key_Space);
    QCOMPARE(model->rowCount(), 0);
    // A typed period is none of the periods: it filters nothing.
    status->setCurrentIndex(0);
    period->setEditText("Next Year");
    QTest::keyClick(search, Qt::Key_Space);
    QCOMPARE(model->rowCount(), 3);
}

// An empty store and a filter without matches are told apart by their message: the first invites
// the user to create an invoice, the second to change the filter.
void InvoiceHistoryManagerTest::empty_messages_and_failed_read() {
    build();
    auto* stack = m_history->findChild<QStackedWidget*>("list_stack");
    auto* empty = m_history->findChild<QLabel*>("empty_label");
    QCOMPARE(stack->currentWidget(), empty);
    QCOMPARE(empty->text(), QString("No invoices found.\nCreate your first invoice to get started!"));
    QCOMPARE(m_history->findChild<QLabel*>("stats_label")->text(),
             QString("Total: 0 | Draft: 0 | Sent: 0 | Paid: 0"));

    add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    m_history->refresh_invoices();
    QCOMPARE(stack->currentWidget(), m_history->table());
    QTest::keyClicks(m_history->findChild<QLineEdit*>("search_entry"), "nothing like it");
    QCOMPARE(stack->currentWidget(), empty);
    QCOMPARE(
        empty->text(),
        QString("No invoices match your current filters.\nTry adjusting your search or filter criteria."));

    // A read that fails shows an empty history and no box.
    m_db->execute_query("DROP TABLE invoice_items");
    m_history->refresh_invoices();
    QCOMPARE(m_history->invoices_data().size(), size_t{0});
    QCOMPARE(m_history->findChild<QLabel*>("stats_label")->text(),
             QString("Total: 0 | Draft: 0 | Sent: 0 | Paid: 0"));
    QVERIFY(m_desktop->boxes.empty());
}

// Covers three ways to open an invoice: the button in the row, a double click and activation of
// the current row. Row 0 is VN-1001, created on the 31st, and row 1 is VN-1002 of the 30th,
// because the list runs from newest to oldest.
void InvoiceHistoryManagerTest::open_by_button_double_click_and_return() {
    add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    add_invoice("VN-1002", "Sent", "2025-03-30 08:00:00");
    build();
    QTableView* table = m_history->table();
    // Rectangles from visualRect mean something only after the table has been laid out on screen,
    // so the test waits for the window before working out where to click.
    QVERIFY(QTest::qWaitForWindowExposed(m_frame));
    auto* delegate = qobject_cast<gui::RowButtonDelegate*>(table->itemDelegateForColumn(Column::Action));
    QVERIFY(delegate != nullptr);
    QCOMPARE(delegate->buttons().front().text, QString::fromUtf8("📂 Open"));

    // The button is painted by the delegate and is no widget of its own. The click must therefore
    // go to the viewport, at the centre of the rectangle that the delegate computes inside the
    // cell.
    const QRect action = table->visualRect(m_history->model()->index(1, Column::Action));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, delegate->button_rect(action, 0).center());
    auto* detail = top<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(detail != nullptr);
    QCOMPARE(detail->windowTitle(), QString("Invoice - VN-1002"));
    QVERIFY(detail->isModal());
    QCOMPARE(detail->size(), QSize(800, 700));
    QTest::mouseClick(detail->findChild<QPushButton*>("close_button"), Qt::LeftButton);
    // Without a running event loop, widgets marked with deleteLater would stay alive. This call
    // carries out just those pending deletions, so that the next window is the only one of its
    // name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(top("invoice_detail_window") == nullptr);

    const QRect entity = table->visualRect(m_history->model()->index(0, Column::Entity));
    // As a person double-clicks: press and release, then the second press arrives as the double click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, entity.center());
    // A single click must only select the row. The check stands between the click and the double
    // click so that a window opened too early is noticed.
    QVERIFY(top("invoice_detail_window") == nullptr);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, entity.center());
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, entity.center());
    detail = top<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(detail != nullptr);
    QCOMPARE(detail->windowTitle(), QString("Invoice - VN-1001"));
    detail->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // QTableView emits activated when a row is opened from the keyboard. The signal is emitted
    // directly, with the current index on row 1, so VN-1002 must open whatever was clicked before.
    table->setCurrentIndex(m_history->model()->index(1, Column::Number));
    emit table->activated(table->currentIndex());
    detail = top<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(detail != nullptr);
    QCOMPARE(detail->windowTitle(), QString("Invoice - VN-1002"));
}

// Four actions are offered for all four statuses. Email is left out for Cancelled, and delete is
// offered for Draft and Cancelled alone, so an invoice that was sent or paid cannot be deleted
// from this window.
void InvoiceHistoryManagerTest::detail_window_shows_record_and_buttons_by_status_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("status_line");
    const QStringList always = {"edit_invoice_button", "change_status_button", "export_pdf_button",
                                "print_invoice_button"};
    QTest::newRow("Draft") << "Draft"
                           << (always + QStringList{"email_invoice_button", "delete_invoice_button"})
                           << QString::fromUtf8("🟡 Status: Draft");
    QTest::newRow("Sent") << "Sent" << (always + QStringList{"email_invoice_button"})
                          << QString::fromUtf8("🟢 Status: Sent");
    QTest::newRow("Paid") << "Paid" << (always + QStringList{"email_invoice_button"})
                          << QString::fromUtf8("🔵 Status: Paid");
    QTest::newRow("Cancelled") << "Cancelled" << (always + QStringList{"delete_invoice_button"})
                               << QString::fromUtf8("🟠 Status: Cancelled");
}

// Opens one invoice per status and compares the buttons that exist with those expected. Only the
// Draft row gets notes, so the same run shows that the notes box is left out when there is nothing
// to show.
void InvoiceHistoryManagerTest::detail_window_shows_record_and_buttons_by_status() {
    QFETCH(QString, status);
    QFETCH(QStringList, buttons);
    QFETCH(QString, status_line);
    add_invoice("VN-1001", status.toStdString(), "2025-06-01 14:05:09", 112.5, 1,
                status == "Draft" ? std::optional<std::string>("Call before mailing") : std::nullopt);
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QVERIFY(detail != nullptr);

    QStringList shown;
    // A button that is not allowed is not created at all, so the test looks for its existence and
    // not for whether it is enabled.
    for (const char* name : {"edit_invoice_button", "change_status_button", "email_invoice_button",
                             "export_pdf_button", "print_invoice_button", "delete_invoice_button"}) {
        if (detail->findChild<QPushButton*>(name) != nullptr) {
            shown << name;
        }
    }
    // The table and the loop above name the buttons in different orders; sorting both makes the
    // comparison one of sets.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
    QCOMPARE(detail->findChild<QLabel*>("status_line")->text(), status_line);
    QCOMPARE(detail->findChild<QLabel*>("date_created_value")->text(), QString("June 01, 2025"));
    // The year appears once, at the end, because both days lie in 2025.
    QCOMPARE(detail->findChild<QLabel*>("billing_period_value")->text(), QString("May 26 - June 01, 2025"));
    QCOMPARE(detail->findChild<QLabel*>("line_items_value")->text(), QString("1 items"));
    QCOMPARE(detail->findChild<QLabel*>("total_amount_value")->text(), QString("$112.50"));
    QCOMPARE(detail->findChild<QLabel*>("billing_entity_value")->text(), QString("Acme Health"));
    auto* notes = detail->findChild<QPlainTextEdit*>("notes_text");
    QCOMPARE(notes != nullptr, status == "Draft");
    // No change was ever recorded: no history section.
    QVERIFY(detail->findChild<QTreeWidget*>("status_history_list") == nullptr);
    if (notes != nullptr) {
        QCOMPARE(notes->toPlainText(), QString("Call before mailing"));
        // Notes can be read here but not changed.
        QVERIFY(notes->isReadOnly());
    }
}

// The choices column holds what the dialog offers, in order. Draft leads to Sent or Cancelled,
// Sent to Paid or Cancelled, and Cancelled back to Draft. Paid has no row because it offers
// nothing and gets its own test.
void InvoiceHistoryManagerTest::status_change_transitions_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("history"); // the change as the history keeps it
    // The blanks around the note test trimming: "  Mailed on Friday " is kept as "Mailed on
    // Friday", and the note of blanks alone in the next row becomes empty.
    QTest::newRow("Draft to Sent with note")
        << "Draft" << QStringList{"🟢 Sent", "🟠 Cancelled"} << "Sent"
        << "  Mailed on Friday "
        << "Draft → Sent | Mailed on Friday";
    QTest::newRow("Draft to Cancelled without note")
        << "Draft" << QStringList{"🟢 Sent", "🟠 Cancelled"} << "Cancelled"
        << "   "
        << "Draft → Cancelled | ";
    QTest::newRow("Sent to Paid") << "Sent" << QStringList{"🔵 Paid", "🟠 Cancelled"} << "Paid"
                                  << "Check 1234"
                                  << "Sent → Paid | Check 1234";
    QTest::newRow("Sent to Cancelled") << "Sent" << QStringList{"🔵 Paid", "🟠 Cancelled"} << "Cancelled"
                                       << ""
                                       << "Sent → Cancelled | ";
    QTest::newRow("Cancelled to Draft") << "Cancelled" << QStringList{"🟡 Draft"} << "Draft"
                                        << "Reopened"
                                        << "Cancelled → Draft | Reopened";
}

// Takes one change from the click in the detail window to the saved history, then makes a second
// change through the store. Two entries are needed to prove that the history is listed newest
// first.
void InvoiceHistoryManagerTest::status_change_transitions() {
    QFETCH(QString, from);
    QFETCH(QStringList, choices);
    QFETCH(QString, to);
    QFETCH(QString, note);
    QFETCH(QString, history);
    const int64_t id =
        add_invoice("VN-1001", from.toStdString(), "2025-03-31 08:00:00", 50.0, 1, std::string("Before"));
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QVERIFY(detail != nullptr);
    QTest::mouseClick(detail->findChild<QPushButton*>("change_status_button"), Qt::LeftButton);
    // The detail window gives way to the dialog; otherwise two modal windows would be open over
    // the same invoice.
    QVERIFY(!detail->isVisible());

    auto* dialog = top<QDialog>("status_change_dialog");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Change Status - VN-1001"));
    QCOMPARE(dialog->size(), QSize(450, 400));
    QStringList offered;
    for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
        offered << radio->text();
    }
    QCOMPARE(offered, choices);
    // The first choice is checked from the start, so the dialog cannot be saved without a target
    // status.
    QVERIFY(dialog->findChildren<QRadioButton*>().front()->isChecked());
    dialog->findChild<QRadioButton*>("status_choice_" + to)->setChecked(true);
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>("status_notes"), note);

    // One answer is enough for the two boxes that follow: the first is a question, the second only
    // reports the result. Queue the answer before the click, since the box asks for it during that
    // click.
    m_desktop->answers.push_back(platform::Answer::Yes);
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_status_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.size(), size_t{2});
    QCOMPARE(m_desktop->boxes[0].title, QString("Confirm Status Change"));
    QCOMPARE(m_desktop->boxes[0].text,
             QString("Change invoice VN-1001 status from '%1' to '%2'?\n\nThis action will "
                     "update the invoice status.")
                 .arg(from, to));
    QCOMPARE(m_desktop->boxes[1].title, QString("Status Updated"));
    QCOMPARE(m_desktop->boxes[1].text,
             QString("Invoice VN-1001 status changed to '%1' successfully!").arg(to));
    QCOMPARE(stored_status(id), to.toStdString());
    // The invoice's own notes stay the user's; the change and its note go to the history.
    QCOMPARE(stored_notes(id), std::string("Before"));
    QCOMPARE(stored_history(id), QStringList{history});
    QCOMPARE(cell(0, Column::Status), to); // reloaded
    QVERIFY(top("status_change_dialog") == nullptr);

    // The detail window shows it under the notes, newest first. A Cancelled invoice goes back by Draft.
    const QString back = to == "Cancelled" && from != "Draft" ? QString("Draft") : from;
    m_db->update_invoice_status(id, back.toStdString(), std::string("Back again"));
    m_history->refresh_invoices();
    // Deletes the closed windows before the invoice is opened again, so the lookup by name cannot
    // meet an old detail window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    detail = open_detail("VN-1001");
    QVERIFY(detail != nullptr);
    auto* list = detail->findChild<QTreeWidget*>("status_history_list");
    QVERIFY(list != nullptr);
    QCOMPARE(detail->findChild<QLabel*>("status_history_heading")->text(), QString("Status history"));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(1), QString::fromUtf8("%1 → %2").arg(to, back));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("Back again"));
    QCOMPARE(list->topLevelItem(1)->text(1), QString::fromUtf8("%1 → %2").arg(from, to));
    QCOMPARE(list->topLevelItem(1)->text(2), note.trimmed());
    // The time differs from run to run or by its source, so only its length is checked. A stamp
    // such as "2025-03-31 08:00:00" has 19 characters.
    QCOMPARE(list->topLevelItem(1)->text(0).size(), 19);
    QCOMPARE(detail->findChild<QPlainTextEdit*>("notes_text")->toPlainText(), QString("Before"));
}

// Each half of the line is built from what is known. A name adds "by ...", a time adds "on ...",
// and a last change with neither is left out together with its separating dot.
void InvoiceHistoryManagerTest::detail_window_names_who_created_and_last_changed_it_data() {
    QTest::addColumn<bool>("created_here");  // saved with Pat Lee as this computer's user
    QTest::addColumn<QString>("changed_by"); // empty: nobody recorded
    QTest::addColumn<QString>("changed_at"); // empty: no time recorded
    QTest::addColumn<QString>("line");       // empty: no line shown
    QTest::newRow("both known")
        << true << "Lee Park"
        << "2025-04-02 10:00:00"
        << QString::fromUtf8(
               "Created by Pat Lee on March 31, 2025 · Last changed by Lee Park on April 02, 2025");
    QTest::newRow("older invoice without users")
        << false << ""
        << "2025-04-02 10:00:00"
        << QString::fromUtf8("Created on March 31, 2025 · Last changed on April 02, 2025");
    QTest::newRow("changer without a time")
        << true << "Lee Park"
        << "" << QString::fromUtf8("Created by Pat Lee on March 31, 2025 · Last changed by Lee Park");
    QTest::newRow("nothing known of the change") << true << ""
                                                 << "" << QString("Created by Pat Lee on March 31, 2025");
}

// The creator is recorded through the current user at the time of saving, so that user must be set
// before add_invoice runs. The last change is written by SQL because its name and its time have to
// be absent independently of each other.
void InvoiceHistoryManagerTest::detail_window_names_who_created_and_last_changed_it() {
    QFETCH(bool, created_here);
    QFETCH(QString, changed_by);
    QFETCH(QString, changed_at);
    QFETCH(QString, line);
    const int64_t lee = m_db->create_user("Lee Park", "lee@example.org", "CM", 30.0);
    if (created_here) {
        QVERIFY(m_db->set_current_user_id(m_user));
    }
    const int64_t id = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    QCOMPARE(m_db->get_invoice_by_id(id)->created_by_user_id,
             created_here ? std::optional<int64_t>(m_user) : std::nullopt);
    // The last change as another computer's save leaves it.
    m_db->execute_query("UPDATE invoices SET changed_by_user_id = ?, updated_at = ? WHERE id = ?",
                        {changed_by.isEmpty() ? SqlValue{} : SqlValue{lee},
                         changed_at.isEmpty() ? SqlValue{} : SqlValue{changed_at.toStdString()}, id});
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QVERIFY(detail != nullptr);
    auto* label = detail->findChild<QLabel*>("authorship_line");
    // A line that is not shown compares as an empty string, so one check covers both its presence
    // and its words.
    QCOMPARE(label != nullptr ? label->text() : QString(), line);
    if (label != nullptr) {
        // A screen reader reads the line's own words, not only what it is.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), line);
    }
}

// Another computer cancels the Draft shown: the window shows the stored status, names who changed it, and
// its actions carry the record as stored now (no e-mail of a Cancelled invoice is offered).
void InvoiceHistoryManagerTest::detail_window_follows_another_computers_change() {
    const int64_t lee = m_db->create_user("Lee Park", "lee@example.org", "CM", 30.0);
    const int64_t id = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QVERIFY(detail != nullptr);
    QVERIFY(detail->findChild<QPushButton*>("email_invoice_button") != nullptr);
    // With nothing changed in the store, follow_changes returns false and adds no note. This is
    // the baseline for the two calls below that return true.
    QVERIFY(!detail->follow_changes());
    QVERIFY(detail->findChild<QLabel*>("change_note") == nullptr);

    // A second manager on the same database file plays the other computer, with its own current
    // user. The change reaches the window only through the stored data, not through objects they
    // share.
    DatabaseManager other(m_dir->filePath("varnaby.db").toStdString(), DatabaseManager::Announce::Quiet);
    QVERIFY(other.set_current_user_id(lee));
    // The last argument is the revision the change is based on. It is read just before, so the
    // store accepts the update as made over the newest state.
    QVERIFY(
        other.update_invoice_status(id, "Cancelled", std::nullopt, m_db->get_invoice_by_id(id)->revision));

    QVERIFY(detail->follow_changes());
    // The widgets are looked up again after follow_changes, because the window's content changes
    // with the record: the email button found above no longer exists after this call.
    auto* status = detail->findChild<QLabel*>("status_line");
    QVERIFY(status != nullptr);
    QVERIFY(status->text().endsWith("Status: Cancelled"));
    auto* note = detail->findChild<QLabel*>("change_note");
    QVERIFY(note != nullptr);
    QVERIFY2(note->text().startsWith("Changed by Lee Park at "), qPrintable(note->text()));
    // The revision must move along with the status. An action started from this window with the
    // old one would be refused as a change over a newer record.
    QCOMPARE(detail->record().revision, m_db->get_invoice_by_id(id)->revision);
    QCOMPARE(detail->record().status, std::optional<std::string>("Cancelled"));
    QVERIFY(detail->findChild<QPushButton*>("email_invoice_button") == nullptr);

    // Deleted meanwhile: said so, and nothing is offered on what is gone.
    QVERIFY(other.delete_invoice(id));
    QVERIFY(detail->follow_changes());
    QCOMPARE(detail->findChild<QLabel*>("change_note")->text(), QString("Deleted by another user"));
    // The search is limited to the content of the scroll area. Buttons outside it are not held to
    // this rule, so the window can still offer a way to close it.
    for (auto* button :
         detail->findChild<QScrollArea*>("detail_scroll")->widget()->findChildren<QPushButton*>()) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    }
}

// Each computer's status change is shown with the name of the user sitting at it.
void InvoiceHistoryManagerTest::status_changes_name_the_user_of_the_computer_that_made_them() {
    const int64_t lee = m_db->create_user("Lee Park", "lee@example.org", "CM", 30.0);
    // The name in the history comes from the current user of the manager that makes the change, so
    // each manager has its user set before its update.
    QVERIFY(m_db->set_current_user_id(m_user));
    const int64_t id = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    QVERIFY(m_db->update_invoice_status(id, "Sent", std::string("Mailed on Friday")));
    {
        DatabaseManager other(m_dir->filePath("varnaby.db").toStdString(), DatabaseManager::Announce::Quiet);
        QVERIFY(other.set_current_user_id(lee));
        QVERIFY(other.update_invoice_status(id, "Paid", std::string("Check #12")));
    }
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QVERIFY(detail != nullptr);
    auto* list = detail->findChild<QTreeWidget*>("status_history_list");
    QVERIFY(list != nullptr);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(2), QString("Check #12"));
    // Column 3 holds the user. Newest first, the payment recorded by the second manager comes
    // above the sending recorded by the first.
    QCOMPARE(list->topLevelItem(0)->text(3), QString("Lee Park"));
    QCOMPARE(list->topLevelItem(1)->text(2), QString("Mailed on Friday"));
    QCOMPARE(list->topLevelItem(1)->text(3), QString("Pat Lee"));
}

// Whether the user says No or the store fails, the dialog must stay open with the choice and the
// note intact, so that nothing has to be typed again. The stored status must be unchanged in both
// cases.
void InvoiceHistoryManagerTest::status_change_no_keeps_dialog_and_store_refusal_is_shown() {
    const int64_t id = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    build();
    m_history->change_invoice_status(m_history->model()->invoice_at(0));
    auto* dialog = top<QDialog>("status_change_dialog");
    QVERIFY(dialog != nullptr);
    dialog->findChild<QRadioButton*>("status_choice_Cancelled")->setChecked(true);
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>("status_notes"), "Wrong payer");

    m_desktop->answers.push_back(platform::Answer::No);
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_status_button"), Qt::LeftButton);
    // Comparing the pointer, and not just finding some dialog, proves that it is the same window
    // and was not closed and reopened.
    QCOMPARE(top<QDialog>("status_change_dialog"), dialog);
    QVERIFY(dialog->findChild<QRadioButton*>("status_choice_Cancelled")->isChecked());
    QCOMPARE(dialog->findChild<QPlainTextEdit*>("status_notes")->toPlainText(), QString("Wrong payer"));
    QCOMPARE(stored_status(id), std::string("Draft"));

    // The trigger makes SQLite abort each update of an invoice with a known text. That gives a
    // dependable store failure, and its word "refused" must come through to the error box.
    m_db->execute_query(
        "CREATE TRIGGER refuse BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'refused'); END");
    m_desktop->answers.push_back(platform::Answer::Yes);
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_status_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.back().kind, platform::BoxKind::Error);
    QCOMPARE(m_desktop->boxes.back().title, QString("Error"));
    QCOMPARE(m_desktop->boxes.back().text,
             QString("Failed to change status:\n\nFailed to update invoice status: refused"));
    QCOMPARE(top<QDialog>("status_change_dialog"), dialog);
    QCOMPARE(stored_status(id), std::string("Draft"));

    // Cancelling asks no question: the answer queue is already used up at this point.
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancel_status_button"), Qt::LeftButton);
    QVERIFY(top("status_change_dialog") == nullptr);
}

// Paid is the end of the line. The button still exists, but pressing it gives an explanation in
// place of a dialog without choices.
void InvoiceHistoryManagerTest::paid_invoice_has_no_status_changes() {
    add_invoice("VN-1001", "Paid", "2025-03-31 08:00:00");
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QTest::mouseClick(detail->findChild<QPushButton*>("change_status_button"), Qt::LeftButton);
    QVERIFY(top("status_change_dialog") == nullptr);
    QCOMPARE(m_desktop->boxes.size(), size_t{1});
    QCOMPARE(m_desktop->boxes[0].title, QString("No Status Changes"));
    QCOMPARE(m_desktop->boxes[0].text,
             QString("No status changes are available for invoices with 'Paid' status."));
}

// Emailing changes the status of a Draft only; an invoice already Sent is handed over again and
// keeps its status and notes. The last part checks that a hand-off failing early changes nothing.
void InvoiceHistoryManagerTest::email_of_draft_makes_it_sent_and_of_sent_leaves_it() {
    const int64_t draft = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    const int64_t sent = add_invoice("VN-1002", "Sent", "2025-03-30 08:00:00", 50.0, 1, std::string("Kept"));
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QTest::mouseClick(detail->findChild<QPushButton*>("email_invoice_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->started.size(), size_t{1});
    QCOMPARE(m_desktop->started[0].program, QString("thunderbird"));
    QCOMPARE(stored_status(draft), std::string("Sent"));
    // The remark about the email goes to the history. The invoice's notes stay null, as they were
    // stored.
    QCOMPARE(stored_notes(draft), std::nullopt);
    QCOMPARE(stored_history(draft), QStringList{"Draft → Sent | Invoice emailed via system"});
    QCOMPARE(cell(row_of("VN-1001"), Column::Status), QString("Sent"));
    QVERIFY2(m_desktop->boxes.empty(), qPrintable(box_list(m_desktop->boxes)));

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    detail = open_detail("VN-1002");
    QTest::mouseClick(detail->findChild<QPushButton*>("email_invoice_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->started.size(), size_t{2});
    QCOMPARE(stored_status(sent), std::string("Sent"));
    QCOMPARE(stored_notes(sent), std::string("Kept"));

    // A hand-off that cannot even prepare its PDF: one failure, one box, and the Draft stays a Draft.
    const int64_t lost = add_invoice("VN-1003", "Draft", "2025-03-29 08:00:00");
    // SQLite would reject the payer id 9999 while foreign keys are enforced, so the check is
    // switched off to store an invoice whose payer cannot be found. The refresh then brings that
    // id into the list.
    m_db->execute_query("PRAGMA foreign_keys = OFF");
    m_db->execute_query("UPDATE invoices SET billing_entity_id = 9999 WHERE id = ?", {lost});
    m_history->refresh_invoices();
    // Boxes are recorded in sequence over the whole test, so the list is cleared to make the count
    // of one apply to this hand-off alone.
    m_desktop->boxes.clear();
    m_history->email_invoice(m_history->model()->invoice_at(row_of("VN-1003")));
    QCOMPARE(m_desktop->boxes.size(), size_t{1});
    QCOMPARE(m_desktop->boxes[0].title, QString("Error"));
    QCOMPARE(m_desktop->boxes[0].text, QString("Billing entity not found!"));
    QCOMPARE(stored_status(lost), std::string("Draft"));
}

// Three outcomes are possible. If the mail program starts, the invoice counts as sent without a
// question. If just a mailto link opens, the user must attach the PDF and is asked whether it was
// sent. If neither works, the Draft stays.
void InvoiceHistoryManagerTest::email_hand_off_marks_sent_only_on_success_data() {
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("link_opens");
    QTest::addColumn<QString>("confirm"); // the answer to "Did you send ...?", empty when not asked
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");

    QTest::newRow("program starts") << true << true << "" << QStringList{} << "Sent";
    QTest::newRow("mailto only, sent")
        << false << true << "yes" << QStringList{"Manual Attachment", "Mark as Sent?"} << "Sent";
    QTest::newRow("mailto only, not sent")
        << false << true << "no" << QStringList{"Manual Attachment", "Mark as Sent?"} << "Draft";
    QTest::newRow("nothing opens") << false << false << "" << QStringList{"No Mail Program"} << "Draft";
}

// Scripts the desktop from the row's flags, queues exactly the answers that the expected boxes
// will use, and then compares the box titles, the stored status and the status in the list.
void InvoiceHistoryManagerTest::email_hand_off_marks_sent_only_on_success() {
    QFETCH(bool, starts);
    QFETCH(bool, link_opens);
    QFETCH(QString, confirm);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);

    const int64_t draft = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    build();
    m_desktop->program_starts = starts;
    m_desktop->url_opens = link_opens;
    // Only the question about marking as sent takes this answer. The box about attaching the file
    // by hand comes before it and uses none.
    if (!confirm.isEmpty()) {
        m_desktop->answers.push_back(confirm == "yes" ? platform::Answer::Yes : platform::Answer::No);
    }
    if (!link_opens) {
        m_desktop->answers.push_back(platform::Answer::No); // do not show the folder
    }
    m_history->email_invoice(m_history->model()->invoice_at(row_of("VN-1001")));

    QStringList shown;
    for (const auto& box : m_desktop->boxes) {
        shown << box.title;
    }
    QCOMPARE(shown, boxes);
    if (!confirm.isEmpty()) {
        QCOMPARE(m_desktop->boxes.back().text, QString("Did you send invoice VN-1001? Mark it as Sent?"));
    }
    // An answer left in the queue would mean that an expected question was not asked, so the empty
    // queue is checked along with the titles.
    QVERIFY(m_desktop->answers.empty());
    QCOMPARE(QString::fromStdString(stored_status(draft).value_or("")), status);
    QCOMPARE(cell(row_of("VN-1001"), Column::Status), status);

    // The attachment carries the status the invoice has once handed off, whatever the store says now.
    const QString pdf =
        m_desktop->temp + QString("/varnaby-%1").arg(::geteuid()) + "/Invoice_VN-1001_03312025.pdf";
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // Holds for each row, also where the stored status ends as Draft: the PDF is made for the
    // payer before the outcome of the hand-off is known.
    QVERIFY2(printed.contains(QRegularExpression("Status:\\s+Sent")) && !printed.contains("Draft"),
             qPrintable(printed));
}

// The suggested file name joins the number and the creation date. VN-1007 of 2025-06-01 gives
// Invoice_VN-1007_06012025.pdf, the slash in VN/1008 becomes an underscore because it would
// separate folders, and an unreadable date is left out together with its underscore.
void InvoiceHistoryManagerTest::export_pdf_suggests_name_and_writes_chosen_path() {
    add_invoice("VN-1007", "Sent", "2025-06-01 14:05:09");
    add_invoice("VN/1008", "Draft", "2025-06-02");
    add_invoice("VN-1009", "Draft", "unreadable");
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1007");
    const QString path = m_dir->filePath("chosen.pdf");
    // Save paths are queued like answers, one for each save dialog. A nullopt stands for a
    // cancelled dialog.
    m_desktop->save_paths.push_back(path);
    QTest::mouseClick(detail->findChild<QPushButton*>("export_pdf_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->save_requests.size(), size_t{1});
    QCOMPARE(m_desktop->save_requests[0].title, QString("Export Invoice PDF"));
    QCOMPARE(m_desktop->save_requests[0].default_suffix, QString("pdf"));
    QCOMPARE(m_desktop->save_requests[0].filter, QString("PDF files (*.pdf)"));
    QCOMPARE(m_desktop->save_requests[0].suggested_name, QString("Invoice_VN-1007_06012025.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF begins with these five bytes, so the file holds a document and not just an empty or
    // partly written result.
    QCOMPARE(file.read(5), QByteArray("%PDF-"));
    QCOMPARE(m_desktop->boxes.back().title, QString("PDF Exported"));
    QCOMPARE(m_desktop->boxes.back().text,
             QString("Invoice PDF exported successfully!\n\nSaved to: %1").arg(path));
    QVERIFY(detail->isVisible());

    // Cancelling the save dialog leaves the window open and writes nothing.
    const size_t boxes = m_desktop->boxes.size();
    m_desktop->save_paths.push_back(std::nullopt);
    QTest::mouseClick(detail->findChild<QPushButton*>("export_pdf_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.size(), boxes);
    QVERIFY(detail->isVisible());
    detail->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The save is cancelled on purpose here and for VN-1009: only the suggested name is of
    // interest, and it is recorded before the dialog is answered.
    m_desktop->save_paths.push_back(std::nullopt);
    m_history->export_invoice_pdf(m_history->model()->invoice_at(row_of("VN/1008")));
    QCOMPARE(m_desktop->save_requests.back().suggested_name, QString("Invoice_VN_1008_06022025.pdf"));
    m_desktop->save_paths.push_back(std::nullopt);
    m_history->export_invoice_pdf(m_history->model()->invoice_at(row_of("VN-1009")));
    QCOMPARE(m_desktop->save_requests.back().suggested_name, QString("Invoice_VN-1009.pdf"));

    // A folder that does not exist: the failure is shown.
    m_desktop->save_paths.push_back(m_dir->filePath("missing/x.pdf"));
    m_history->export_invoice_pdf(m_history->model()->invoice_at(row_of("VN-1007")));
    QCOMPARE(m_desktop->boxes.back().title, QString("Export Error"));
    QVERIFY(m_desktop->boxes.back().text.startsWith("Failed to export PDF:\n\n"));
}

// Prints once, then exports the same invoice and compares the two documents, so that both ways are
// held to the same content. The last part repeats the printing without a printer.
void InvoiceHistoryManagerTest::print_hands_the_exported_pdf_to_the_printer() {
    add_invoice("VN-1007", "Sent", "2025-06-01 14:05:09", 112.5, 2, std::string("Mail to the county"));
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1007");
    QVERIFY(detail != nullptr);
    auto* print = detail->findChild<QPushButton*>("print_invoice_button");
    QVERIFY(print != nullptr);
    QCOMPARE(print->text(), QString("🖨️ Print"));
    QCOMPARE(print->accessibleName(), QString("Print"));
    // Compares documents by their text as laid out on the page. Two PDFs with the same content may
    // still differ in their bytes, for instance in a creation time.
    const auto pdf_text = [](const QString& path) {
        QProcess process;
        process.start("pdftotext", {"-layout", path, "-"});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };

    platform::TestPrinting printing;
    platform::Printing::Choice choice;
    choice.job.printer = "Office";
    choice.job.copies = 3;
    printing.choices = {choice};
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(printing.jobs.size(), size_t{1});
    const auto job = printing.jobs[0];
    QCOMPARE(job.title, QString("VN-1007"));
    QCOMPARE(QString::fromStdString(job.choice.printer), QString("Office"));
    QCOMPARE(job.choice.copies, 3);
    // The printed file holds client data, so only its owner may read it (0600), and only the owner
    // may enter its folder (0700). The modes are those noted when the job was handed over.
    QCOMPARE(job.file_mode, 0600u);
    QCOMPARE(job.folder_mode, 0700u);
    QVERIFY(job.file.startsWith(m_desktop->temp));
    // The file is removed once the job has been passed on. Its bytes are therefore compared from
    // the recorded contents below and not read from disk.
    QVERIFY(!QFile::exists(job.file));
    QCOMPARE(m_desktop->boxes.back().text, QString("Invoice VN-1007 was sent to the printer Office."));
    // The window stays open under the print dialog, as under the save dialog.
    QVERIFY(detail->isVisible());

    // The job is the exported PDF, page for page and word for word.
    const QString exported = m_dir->filePath("exported.pdf");
    m_desktop->save_paths.push_back(exported);
    QTest::mouseClick(detail->findChild<QPushButton*>("export_pdf_button"), Qt::LeftButton);
    // The recorded bytes are written to a file again because pdftotext reads the document from a
    // path. Closing the file first makes sure that all of it has reached the disk.
    QFile printed(m_dir->filePath("printed.pdf"));
    QVERIFY(printed.open(QIODevice::WriteOnly));
    printed.write(job.contents);
    printed.close();
    const QString text = pdf_text(exported);
    // Without this check two empty texts would compare as equal, for example if pdftotext could
    // not run.
    QVERIFY(text.contains("Mail to the county"));
    QCOMPARE(pdf_text(printed.fileName()), text);

    // The menu's way in: the window's slot does what the button does; no printer at all is said plainly.
    printing.printer_available = false;
    detail->print_invoice();
    QCOMPARE(m_desktop->boxes.back().title + ": " + m_desktop->boxes.back().text,
             QString("Print: No printer is set up on this computer."));
    QCOMPARE(m_desktop->boxes.back().kind, platform::BoxKind::Error);
    // The count is still that of the first print, so nothing was handed over when no printer was
    // available.
    QCOMPARE(printing.jobs.size(), size_t{1});
}

// A Draft sent from the status dialog meets the same double-billing question as a save: VN-1001, sent
// meanwhile, bills the same client, code and day.
void InvoiceHistoryManagerTest::sending_again_asks_about_a_service_billed_since() {
    const int64_t sent = add_invoice("VN-1001", "Sent", "2025-03-31 08:00:00");
    const int64_t draft = add_invoice("VN-1002", "Draft", "2025-03-30 08:00:00");
    // add_invoice gives each invoice a day of its own, which would keep the two from meeting.
    // Copying the day of VN-1001 creates the clash, since client and code are the same already.
    m_db->execute_query("UPDATE invoice_items SET service_date = (SELECT service_date FROM invoice_items "
                        "WHERE invoice_id = ?) WHERE invoice_id = ?",
                        {sent, draft});
    build();
    // Answers No first and Yes second on the same Draft. The order is needed because a Yes makes
    // the invoice Sent, after which the dialog would no longer offer that status.
    for (const platform::Answer answer : {platform::Answer::No, platform::Answer::Yes}) {
        m_history->change_invoice_status(m_history->model()->invoice_at(row_of("VN-1002")));
        auto* dialog = top<QDialog>("status_change_dialog");
        QVERIFY(dialog != nullptr);
        dialog->findChild<QRadioButton*>("status_choice_Sent")->setChecked(true);
        m_desktop->boxes.clear();
        // The first answer confirms the status change, and the second goes to the question about
        // double billing, which is why that box is expected at index 1.
        m_desktop->answers = {platform::Answer::Yes, answer};
        QTest::mouseClick(dialog->findChild<QPushButton*>("save_status_button"), Qt::LeftButton);
        QVERIFY(m_desktop->boxes.size() >= 2);
        QCOMPARE(m_desktop->boxes[1].title, QString("Possible Double Billing"));
        QVERIFY2(m_desktop->boxes[1].text.contains("on invoice VN-1001 (Sent)"),
                 qPrintable(m_desktop->boxes[1].text));
        if (answer == platform::Answer::No) {
            QCOMPARE(stored_status(draft), std::string("Draft"));
            QCOMPARE(top<QDialog>("status_change_dialog"), dialog);
            // The dialog stays open after a No, so it is closed and deleted here. Otherwise the
            // second round could find this one by name and not its own.
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QCOMPARE(stored_status(draft), std::string("Sent"));
    // A single entry shows that the attempt answered with No left nothing in the history.
    QCOMPARE(stored_history(draft), QStringList{"Draft → Sent | "});
}

// What goes to the payer is what the window showed: another computer cancelled the Draft after it was
// listed, so nothing is handed to the mail program and the invoice stays Cancelled.
void InvoiceHistoryManagerTest::email_of_an_invoice_changed_since_it_was_listed_is_refused() {
    const int64_t id = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    build();
    // A copy of the invoice with the revision it had in the list. A reload of the model caused by
    // the update below cannot change it, so the email really starts from old data.
    const Invoice listed = m_history->model()->invoice_at(row_of("VN-1001"));
    QVERIFY(m_db->update_invoice_status(id, "Cancelled", std::string("Payer closed")));
    m_history->email_invoice(listed);
    // The refusal has to come before the mail program is started, since a message handed over
    // cannot be taken back.
    QCOMPARE(m_desktop->started.size(), size_t{0});
    QCOMPARE(m_desktop->boxes.size(), size_t{1});
    QCOMPARE(m_desktop->boxes[0].title, QString("Changed by Another User"));
    QCOMPARE(stored_status(id), std::string("Cancelled"));
}

// Deletes one of two invoices after first refusing the deletion of the other. Their different line
// counts, 2 and 3, show whose lines are gone.
void InvoiceHistoryManagerTest::delete_removes_invoice_with_items() {
    const int64_t keep = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00", 50.0, 2);
    const int64_t gone = add_invoice("VN-1002", "Cancelled", "2025-03-30 08:00:00", 50.0, 3);
    build();
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    m_desktop->answers.push_back(platform::Answer::No);
    QTest::mouseClick(detail->findChild<QPushButton*>("delete_invoice_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.size(), size_t{1});
    QCOMPARE(m_desktop->boxes[0].title, QString("Confirm Delete"));
    QCOMPARE(m_desktop->boxes[0].text,
             QString("Are you sure you want to delete invoice VN-1001?\n\nThis action cannot be undone."));
    // The question carries a warning icon, unlike an ordinary confirmation, because the deletion
    // is final.
    QVERIFY(m_desktop->boxes[0].warning_icon);
    QVERIFY(m_db->get_invoice_by_id(keep).has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    detail = open_detail("VN-1002");
    m_desktop->answers.push_back(platform::Answer::Yes);
    QTest::mouseClick(detail->findChild<QPushButton*>("delete_invoice_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.back().title, QString("Delete"));
    QCOMPARE(m_desktop->boxes.back().text, QString("Invoice VN-1002 has been deleted."));
    QVERIFY(!m_db->get_invoice_by_id(gone).has_value());
    QCOMPARE(count("SELECT COUNT(*) FROM invoice_items WHERE invoice_id = " + std::to_string(gone)), 0);
    // The two lines of VN-1001 remain. Together with the zero above this proves that the deletion
    // took exactly the lines of its own invoice.
    QCOMPARE(count("SELECT COUNT(*) FROM invoice_items"), 2);
    QCOMPARE(m_history->model()->rowCount(), 1);
    QCOMPARE(m_history->findChild<QLabel*>("stats_label")->text(),
             QString("Total: 1 | Draft: 1 | Sent: 0 | Paid: 0"));
}

// Selects five of six invoices with mixed statuses and moves them to Cancelled. The Draft and the
// Sent one may go; the two Paid ones and the one already Cancelled stay. VN-1006 is left
// unselected to show that the selection is respected.
void InvoiceHistoryManagerTest::bulk_update_moves_allowed_and_counts_the_rest() {
    const int64_t d =
        add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00", 50.0, 1, std::string("Draft note"));
    const int64_t s = add_invoice("VN-1002", "Sent", "2025-03-30 08:00:00");
    const int64_t p1 = add_invoice("VN-1003", "Paid", "2025-03-29 08:00:00");
    const int64_t p2 = add_invoice("VN-1004", "Paid", "2025-03-28 08:00:00");
    const int64_t c = add_invoice("VN-1005", "Cancelled", "2025-03-27 08:00:00");
    const int64_t unselected = add_invoice("VN-1006", "Draft", "2025-03-26 08:00:00");
    build();
    QTest::mouseClick(m_history->findChild<QPushButton*>("bulk_status_button"), Qt::LeftButton);
    // With no selection there is nothing to apply a status to, so the user gets a hint and the
    // dialog does not open.
    QCOMPARE(m_desktop->boxes.back().title, QString("Bulk Status Update"));
    QCOMPARE(m_desktop->boxes.back().text, QString("Select one or more invoices in the list first."));
    QVERIFY(top("bulk_status_dialog") == nullptr);

    // Ctrl+A selects every row, Ctrl-click takes one out again.
    QTableView* table = m_history->table();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame));
    // Ctrl+A is handled by the widget with the keyboard focus, so the table must have it before
    // the key is sent.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 6);
    const QRect last = table->visualRect(m_history->model()->index(row_of("VN-1006"), Column::Number));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, last.center());
    QCOMPARE(table->selectionModel()->selectedRows().size(), 5);
    QTest::mouseClick(m_history->findChild<QPushButton*>("bulk_status_button"), Qt::LeftButton);
    auto* dialog = top<QDialog>("bulk_status_dialog");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Bulk Status Update"));
    // The selected invoices may have different statuses, so all four are offered here, unlike in
    // the dialog for one invoice. What is allowed is settled for each invoice when saving.
    QCOMPARE(dialog->findChildren<QRadioButton*>().size(), 4);
    dialog->findChild<QRadioButton*>("bulk_choice_Cancelled")->setChecked(true);
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>("bulk_notes"), "Payer closed");
    m_desktop->boxes.clear();
    m_desktop->answers.push_back(platform::Answer::Yes);
    QTest::mouseClick(dialog->findChild<QPushButton*>("bulk_save_button"), Qt::LeftButton);

    QCOMPARE(m_desktop->boxes.size(), size_t{2});
    QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::YesNo);
    // The question gives the outcome before anything is written: 5 selected, 2 can move, and 3
    // cannot, which are the two Paid ones and the one already Cancelled.
    QCOMPARE(m_desktop->boxes[0].text,
             QString::fromUtf8("2 of the 5 selected invoices will change to 'Cancelled'; 3 cannot (Paid → "
                               "Cancelled is not allowed; 1 is already 'Cancelled'). Continue?"));
    QCOMPARE(m_desktop->boxes[1].title, QString("Bulk Status Update"));
    QCOMPARE(m_desktop->boxes[1].text,
             QString("2 invoices changed to 'Cancelled'.\n"
                     "2 invoices left unchanged: no change from 'Paid' to 'Cancelled'.\n"
                     "1 invoice left unchanged: no change from 'Cancelled' to 'Cancelled'."));
    QCOMPARE(stored_status(d), std::string("Cancelled"));
    QCOMPARE(stored_notes(d), std::string("Draft note"));
    // The note from the dialog goes to the history of each invoice that moved. The invoice's own
    // "Draft note" stays as it was, and the Paid invoices get no history entry.
    QCOMPARE(stored_history(d), QStringList{"Draft → Cancelled | Payer closed"});
    QCOMPARE(stored_status(s), std::string("Cancelled"));
    QCOMPARE(stored_notes(s), std::nullopt);
    QCOMPARE(stored_history(s), QStringList{"Sent → Cancelled | Payer closed"});
    QCOMPARE(stored_history(p2), QStringList{});
    QCOMPARE(stored_status(p1), std::string("Paid"));
    QCOMPARE(stored_status(p2), std::string("Paid"));
    QCOMPARE(stored_notes(p2), std::nullopt);
    QCOMPARE(stored_status(c), std::string("Cancelled"));
    QCOMPARE(stored_notes(c), std::nullopt);
    QCOMPARE(stored_status(unselected), std::string("Draft"));
    QVERIFY(top("bulk_status_dialog") == nullptr);
    // One invoice was Cancelled before and two have joined it. The Draft still counted is the
    // unselected VN-1006.
    QCOMPARE(m_history->findChild<QLabel*>("stats_label")->text(),
             QString("Total: 6 | Draft: 1 | Sent: 0 | Paid: 2 | Cancelled: 3"));

    // When none of the selected can move there is no question to ask: the box says why and the dialog
    // stays open for another choice.
    table->clearSelection();
    for (const char* number : {"VN-1003", "VN-1004"}) {
        // The Rows flag widens the one cell to its whole row, as a click in the list does. Select
        // adds to the selection, so the second pass keeps the first invoice.
        table->selectionModel()->select(m_history->model()->index(row_of(number), Column::Number),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTest::mouseClick(m_history->findChild<QPushButton*>("bulk_status_button"), Qt::LeftButton);
    dialog = top<QDialog>("bulk_status_dialog");
    QVERIFY(dialog != nullptr);
    dialog->findChild<QRadioButton*>("bulk_choice_Sent")->setChecked(true);
    // No answer is queued this time, because the box that follows is plain information and not a
    // question.
    m_desktop->boxes.clear();
    QTest::mouseClick(dialog->findChild<QPushButton*>("bulk_save_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.size(), size_t{1});
    QCOMPARE(m_desktop->boxes[0].kind, platform::BoxKind::Information);
    QCOMPARE(m_desktop->boxes[0].text,
             QString::fromUtf8(
                 "None of the 2 selected invoices can change to 'Sent' (Paid → Sent is not allowed)."));
    QVERIFY(top("bulk_status_dialog") != nullptr);
    QCOMPARE(stored_status(p1), std::string("Paid"));
    QCOMPARE(stored_history(p1), QStringList{});
}

// The status dialog and the bulk update write only over the revision the list read: a change made since
// (by another computer, here straight through the store) is refused and kept.
void InvoiceHistoryManagerTest::changes_over_a_newer_revision_are_refused() {
    const int64_t first = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    const int64_t second = add_invoice("VN-1002", "Draft", "2025-03-30 08:00:00");
    const int64_t third = add_invoice("VN-1003", "Draft", "2025-03-29 08:00:00");
    build();
    m_history->change_invoice_status(m_history->model()->invoice_at(row_of("VN-1001")));
    auto* dialog = top<QDialog>("status_change_dialog");
    QVERIFY(dialog != nullptr);
    dialog->findChild<QRadioButton*>("status_choice_Cancelled")->setChecked(true);
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>("status_notes"), "Wrong payer");
    // Moves VN-1001 to Sent while the dialog for it is open. Sent to Cancelled would be allowed as
    // a change, so the refusal comes from the newer revision and not from the status rules.
    m_db->update_invoice_status(first, "Sent");
    m_desktop->boxes.clear();
    m_desktop->answers.push_back(platform::Answer::Yes);
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_status_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.back().kind, platform::BoxKind::Warning);
    QCOMPARE(m_desktop->boxes.back().title, QString("Changed by Another User"));
    QVERIFY2(m_desktop->boxes.back().text.startsWith("Invoice VN-1001 was changed by "),
             qPrintable(m_desktop->boxes.back().text));
    // The middle of the text, with the name and the time, is not compared, since no current user
    // is set here and the time is not fixed by the test.
    QVERIFY(m_desktop->boxes.back().text.endsWith(
        " since you opened it. Reload it and apply your change again."));
    // As with a No, the dialog and its contents stay, so the user can still see what was to be
    // changed.
    QCOMPARE(top<QDialog>("status_change_dialog"), dialog);
    QVERIFY(dialog->findChild<QRadioButton*>("status_choice_Cancelled")->isChecked());
    QCOMPARE(dialog->findChild<QPlainTextEdit*>("status_notes")->toPlainText(), QString("Wrong payer"));
    QCOMPARE(stored_status(first), std::string("Sent"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancel_status_button"), Qt::LeftButton);

    QTableView* table = m_history->table();
    for (const char* number : {"VN-1002", "VN-1003"}) {
        table->selectionModel()->select(m_history->model()->index(row_of(number), Column::Number),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTest::mouseClick(m_history->findChild<QPushButton*>("bulk_status_button"), Qt::LeftButton);
    auto* bulk = top<QDialog>("bulk_status_dialog");
    QVERIFY(bulk != nullptr);
    bulk->findChild<QRadioButton*>("bulk_choice_Sent")->setChecked(true);
    // Saving a Draft as Draft with a note leaves the status alone but still makes a newer
    // revision. VN-1003 would pass any check of its status, and is held back by the revision only.
    m_db->update_invoice_status(third, "Draft", std::string("hours checked"));
    m_desktop->boxes.clear();
    m_desktop->answers.push_back(platform::Answer::Yes);
    QTest::mouseClick(bulk->findChild<QPushButton*>("bulk_save_button"), Qt::LeftButton);
    // One invoice that was changed elsewhere does not stop the others: VN-1002 becomes Sent, and
    // the closing box reports VN-1003 separately.
    QCOMPARE(m_desktop->boxes.size(), size_t{2});
    QCOMPARE(
        m_desktop->boxes[1].text,
        QString("1 invoice changed to 'Sent'.\n1 invoice left unchanged: changed by another user since the "
                "list was read. Reload and try again."));
    QCOMPARE(stored_status(second), std::string("Sent"));
    QCOMPARE(stored_status(third), std::string("Draft"));
}

// Payer, client and code renamed after an invoice was sent: the list, the detail window, the CSV and the PDF
// show what it was sent with; a Draft follows the new names.
void InvoiceHistoryManagerTest::issued_invoice_shows_the_names_it_was_sent_with() {
    m_db->update_billing_entity(m_entity, "Acme Health", "Dana", "billing@acme.org", "", "1 First St",
                                "PO Box 7");
    const int64_t sent = add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00");
    add_invoice("VN-1002", "Draft", "2025-03-30 08:00:00");
    QVERIFY(m_db->update_invoice_status(sent, "Sent"));
    // Must be read before the code is renamed below, because the issued PDF is expected to show
    // this old value.
    const std::string old_code = m_db->get_billing_code_by_id(m_code)->code;
    m_db->update_billing_entity(m_entity, "Zenith Insurance", "Dana", "billing@acme.org", "", "99 Other Rd",
                                "PO Box 99");
    m_db->update_client(m_client, "Renamed Client");
    m_db->update_billing_code(m_code, "ZZ999", "Renamed code", 10.0);
    m_db->set_setting("company_name", "New Practice");
    build();

    QCOMPARE(cell(row_of("VN-1001"), Column::Entity), QString("Acme Health"));
    QCOMPARE(cell(row_of("VN-1002"), Column::Entity), QString("Zenith Insurance"));
    InvoiceDetailWindow* detail = open_detail("VN-1001");
    QCOMPARE(detail->findChild<QLabel*>("billing_entity_value")->text(), QString("Acme Health"));
    detail->close();

    const QString csv = m_dir->filePath("list.csv");
    m_desktop->save_paths.push_back(csv);
    QTest::mouseClick(m_history->findChild<QPushButton*>("export_list_button"), Qt::LeftButton);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString listed = QString::fromUtf8(file.readAll());
    // Number, date and payer are compared as one run of text, so each payer is tied to its own
    // invoice. Finding both names somewhere in the file would not be enough.
    QVERIFY2(listed.contains("VN-1001,2025-03-31,Acme Health,") &&
                 listed.contains("VN-1002,2025-03-30,Zenith Insurance,"),
             qPrintable(listed));

    // Exports through the screen and returns the text of the PDF. If pdftotext does not finish in
    // time the result is empty, which the checks for expected names then report.
    const auto pdf_of = [&](const QString& number) {
        const QString path = m_dir->filePath(number + ".pdf");
        m_desktop->save_paths.push_back(path);
        m_history->export_invoice_pdf(m_history->model()->invoice_at(row_of(number)));
        QProcess text;
        text.start("pdftotext", {"-layout", path, "-"});
        return text.waitForFinished(30000) ? QString::fromUtf8(text.readAllStandardOutput()) : QString();
    };
    const QString issued = pdf_of("VN-1001");
    for (const QString& kept : {QString("Acme Health"), QString("1 First St"), QString("Zora Client"),
                                QString::fromStdString(old_code), QString("Riverside Counseling")}) {
        QVERIFY2(issued.contains(kept), qPrintable(kept + " missing from:\n" + issued));
    }
    // The payer's street address shows as it was; its billing address is not printed, then or now.
    for (const char* renamed : {"Zenith", "Other Rd", "PO Box", "Renamed", "ZZ999", "New Practice"}) {
        QVERIFY2(!issued.contains(renamed), qPrintable(QString(renamed) + " in:\n" + issued));
    }
    const QString draft = pdf_of("VN-1002");
    for (const char* renamed :
         {"Zenith Insurance", "99 Other Rd", "Renamed Client", "ZZ999", "New Practice"}) {
        QVERIFY2(draft.contains(renamed), qPrintable(QString(renamed) + " missing from:\n" + draft));
    }
}

// Payer and notes contain the characters that can break a CSV: commas, quotes, a line break, and a
// leading "=" or "-". The search is set first because the export covers the rows shown and not the
// whole store.
void InvoiceHistoryManagerTest::export_list_writes_shown_rows_as_csv() {
    const int64_t tricky = m_db->create_billing_entity("=HYPERLINK(\"x\"),Payer");
    add_invoice("VN-1001", "Draft", "2025-03-31 08:00:00", 112.5, 2,
                std::string("Line one, with comma\nLine \"two\""), tricky);
    add_invoice("VN-1002", "Sent", "2025-03-30", 0.0, 0, std::string("-starts with minus"));
    add_invoice("VN-2001", "Paid", "2025-03-29 08:00:00"); // filtered out below
    build();
    QTest::keyClicks(m_history->findChild<QLineEdit*>("search_entry"), "vn-10");
    QCOMPARE(m_history->model()->rowCount(), 2);

    const QString path = m_dir->filePath("list.csv");
    m_desktop->save_paths.push_back(path);
    QTest::mouseClick(m_history->findChild<QPushButton*>("export_list_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->save_requests.back().title, QString("Export Invoice List"));
    // The file name uses today's date from the fixed clock, not the date of an invoice.
    QCOMPARE(m_desktop->save_requests.back().suggested_name, QString("invoices_20250331.csv"));
    QCOMPARE(m_desktop->boxes.back().title, QString("Export List"));
    QCOMPARE(m_desktop->boxes.back().text, QString("Exported 2 invoices to:\n%1").arg(path));

    // Python's csv module reads the file back, so quoting is judged by a second reader. The file
    // is opened with newline='' so that the line break inside the notes arrives unchanged.
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n",
                             path});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // A text that begins with "=" or "-" gets an apostrophe in front, because a spreadsheet would
    // otherwise take it for a formula. The payer's full name is written here, while the list
    // shortens long ones.
    const QJsonArray expected = {
        QJsonArray{"Invoice Number", "Created", "Billing Entity", "Week Start", "Week End", "Status", "Items",
                   "Subtotal", "Out-of-Area Fees", "Total", "Balance", "Notes"},
        // A Draft owes nothing yet: its balance stays empty, as in the list.
        QJsonArray{"VN-1001", "2025-03-31", "'=HYPERLINK(\"x\"),Payer", "2025-05-26", "2025-06-01", "Draft",
                   "2", "112.50", "0.00", "112.50", "", "Line one, with comma\nLine \"two\""},
        QJsonArray{"VN-1002", "2025-03-30", "Acme Health", "2025-05-26", "2025-06-01", "Sent", "0", "0.00",
                   "0.00", "0.00", "0.00", "'-starts with minus"},
    };
    QCOMPARE(rows, expected);

    // A cancelled save writes nothing and says nothing.
    const size_t boxes = m_desktop->boxes.size();
    m_desktop->save_paths.push_back(std::nullopt);
    QTest::mouseClick(m_history->findChild<QPushButton*>("export_list_button"), Qt::LeftButton);
    QCOMPARE(m_desktop->boxes.size(), boxes);
}

// Invoices saved as the creator saves them: the list and the CSV show the sums of the rounded rows.
void InvoiceHistoryManagerTest::money_cases_agree_in_the_list_and_the_csv() {
    std::vector<std::string> numbers;
    for (const auto& c : money_cases::cases()) {
        InvoiceData data;
        // Numbers count up from VN-5001 with the cases, so the first is VN-5001 and the second
        // VN-5002. The position in the list of numbers is also the position of the case, which the
        // loop below depends on.
        data.invoice_number = "VN-" + std::to_string(5001 + numbers.size());
        data.user_id = m_user;
        data.billing_entity_id = m_entity;
        data.billing_week_start = "2025-05-26";
        data.billing_week_end = "2025-06-01";
        data.status = "Draft";
        std::vector<LineItemData> lines;
        std::vector<core::LineItemDraft> drafts;
        for (const auto& line : c.lines) {
            LineItemData item;
            item.client_id = m_client;
            item.billing_code_id = m_code;
            item.location_id = m_location;
            item.service_date = "2025-05-27";
            item.hours = line.hours;
            item.rate = line.rate;
            // The amount is computed by the shared rule and not by multiplying here, since a plain
            // product could carry fractions of a cent into the total.
            item.line_total = core::line_amount(line.hours, line.rate);
            item.out_of_area_fee = line.fee;
            lines.push_back(item);
            core::LineItemDraft d;
            d.line_total = item.line_total;
            d.out_of_area_fee = item.out_of_area_fee;
            drafts.push_back(d);
        }
        const core::InvoiceTotals totals = core::compute_totals(drafts);
        data.subtotal = totals.subtotal;
        data.out_of_area_total = totals.out_of_area_total;
        data.total_amount = totals.total;
        m_db->create_invoice(data, lines);
        numbers.push_back(data.invoice_number);
    }
    build();
    const QString path = m_dir->filePath("money.csv");
    m_desktop->save_paths.push_back(path);
    QTest::mouseClick(m_history->findChild<QPushButton*>("export_list_button"), Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Records end with a carriage return and a line feed. Splitting on both gives clean last
    // cells, and the empty piece after the last record is dropped.
    const QStringList csv = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const auto& c = money_cases::cases()[i];
        const QString number = QString::fromStdString(numbers[i]);
        QVERIFY2(row_of(number) >= 0, qPrintable(number));
        QCOMPARE(cell(row_of(number), Column::Total), QString::fromStdString(core::format_money(c.total)));
        QCOMPARE(cell(row_of(number), Column::Items), QString::number(c.lines.size()));
        const auto line = std::find_if(csv.begin(), csv.end(),
                                       [&](const QString& l) { return l.startsWith(number + ","); });
        QVERIFY2(line != csv.end(), qPrintable(number));
        // A plain split is enough because no value here contains a comma. Cells 7 to 9, counted
        // from 0, are the subtotal, the out-of-area fees and the total.
        const QStringList cells = line->split(',');
        QCOMPARE(cells.mid(7, 3), QStringList({QString::fromStdString(core::format_fixed(c.subtotal, 2)),
                                               QString::fromStdString(core::format_fixed(c.fees, 2)),
                                               QString::fromStdString(core::format_fixed(c.total, 2))}));
    }
}

// The history screen does not create invoices itself: it sends a signal once per click and leaves
// the rest to whoever is connected.
void InvoiceHistoryManagerTest::create_new_invoice_asks_main_window() {
    build();
    QSignalSpy spy(m_history, &InvoiceHistoryManager::create_invoice_requested);
    QTest::mouseClick(m_history->findChild<QPushButton*>("create_invoice_button"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_desktop->boxes.empty());
}

// Supplies the program's main function, with the application object that widgets need, and runs
// the tests of the class above. The include of the moc file at the end brings in the code Qt
// generates for a class declared in a source file.
QTEST_MAIN(InvoiceHistoryManagerTest)
void InvoiceHistoryManagerTest::long_list_paints_its_newest_page_first_and_loads_the_rest_behind_it() {
    // More invoices than the first page holds: every fifth one is a Draft with "needle" in its notes,
    // and the oldest has no created_at at all (listed last).
    constexpr int COUNT = 260;
    // Twenty invoices share a day, starting on 10 March: number 0 falls on the 10th and number 259
    // on the 22nd, as 259 / 20 is 12. Within a day the higher id has to settle the order.
    int64_t undated = 0;
    for (int n = 0; n < COUNT; ++n) {
        const bool marked = n % 5 == 0;
        const int64_t id = add_invoice("VN-" + std::to_string(10000 + n), marked ? "Draft" : "Sent",
                                       "2025-03-" + std::to_string(10 + n / 20) + " 08:00:00", 10.0, 0,
                                       marked ? std::optional<std::string>("needle") : std::nullopt);
        if (n == 0) {
            undated = id;
        }
    }
    m_db->execute_query("UPDATE invoices SET created_at = NULL WHERE id = ?", {undated});

    build();
    // The spy is attached after build, so it could miss a load that had already ended. The next
    // check shows that loading is still going on and that its signal is yet to come.
    QSignalSpy loaded(m_history, &InvoiceHistoryManager::loaded);
    auto* stats = m_history->findChild<QLabel*>("stats_label");
    auto* model = m_history->model();
    QVERIFY(m_history->is_loading());
    QCOMPARE(stats->text(), QString::fromUtf8("Loading…"));
    const int first_page = model->rowCount();
    // Only the bounds are tested, so the page size can be changed as long as it stays below the
    // 260 invoices stored here.
    QVERIFY2(first_page > 0 && first_page < COUNT, qPrintable(QString::number(first_page)));
    // Newest first: the last invoice added has the latest day and the highest id.
    QCOMPARE(cell(0, Column::Number), QString("VN-10259"));

    // A search typed while the list loads narrows what is there and completes as the rest arrives.
    QTest::keyClicks(m_history->findChild<QLineEdit*>("search_entry"), "needle");
    const int early = model->rowCount();
    // 260 / 5 = 52 invoices carry the word. Finding fewer proves that the search ran on the part
    // already loaded and did not wait for the rest.
    QVERIFY(early < COUNT / 5);
    // Waiting runs the event loop, which lets the remaining pages load. It ends at the signal, or
    // fails after five seconds.
    QVERIFY(loaded.wait(5000));
    QVERIFY(!m_history->is_loading());
    QCOMPARE(model->rowCount(), COUNT / 5);
    // VN-10000 has no creation time and so stands at the very end. Its presence shows that the
    // filter was also applied to the rows that came in last.
    QCOMPARE(cell(model->rowCount() - 1, Column::Number), QString("VN-10000"));
    QCOMPARE(m_history->invoices_data().size(), size_t{COUNT});
    // The statistics count all loaded invoices and ignore the search: 52 Drafts and 208 Sent make
    // 260, although only 52 rows are shown.
    QCOMPARE(stats->text(), QString("Total: 260 | Draft: 52 | Sent: 208 | Paid: 0"));

    // A refresh starts over; finish_loading reads the rest at once.
    m_history->findChild<QLineEdit*>("search_entry")->clear();
    m_history->refresh_invoices();
    QVERIFY(m_history->is_loading());
    m_history->finish_loading();
    // The second signal has arrived without waiting, so finish_loading does its work before it
    // returns. Code that needs the complete list at once can call it and read the model on the
    // next line.
    QCOMPARE(loaded.count(), 2);
    QCOMPARE(model->rowCount(), COUNT);
    QCOMPARE(stats->text(), QString("Total: 260 | Draft: 52 | Sent: 208 | Paid: 0"));
}

#include "invoice_history_manager_test.moc"
