/*
 * Drives invoices, payments and reports through real widgets over a store opened anew for each
 * test, then checks labels, tables and exported files. init() fixes the zone and the clock and
 * creates the user, payers, client and location; a test then adds invoices with add_sent() and
 * records payments straight in the store or through PaymentDialog. The invoices go in before a
 * window is built, since the windows show what the store holds. Tests that navigate share m_root,
 * set by build_main() and searched by card_text() and reports(). Message boxes, answers and save
 * paths pass through the bed's desktop object.
 */
#include "gui_test_support.h"

#include "core/clock.h"
#include "database/database_manager.h"
#include "gui/invoices/history/invoice_detail_window.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/invoices/history/invoice_list_model.h"
#include "gui/invoices/history/payment_dialog.h"
#include "gui/reports/reports_screen.h"
#include "gui/shell/main_window.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

// Finds an open window by object name and skips hidden ones, so a closed window that still exists
// is not picked up. The first visible match decides: if it is not a T, the cast gives null, as
// when nothing matches, so callers check the result first.
template <typename T = QWidget> T* top(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            return qobject_cast<T*>(w);
        }
    }
    return nullptr;
}

// Runs an outside program and returns its standard output. On failure the result is a text naming
// the program, which then fails the caller's comparison with a readable message instead of looking
// like empty output.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program cannot be started, so a missing tool, a run
    // over 30 seconds and a non-zero exit code all end here.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return "(" + program + " failed)";
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Payments, the aging report and the dashboard's receivables on a store whose clock reads 2024-06-30,
// with payment terms of Net 30.
class ReceivablesScreensTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void payment_through_detail_window_leaves_aging_and_lowers_outstanding();
    void refused_and_removed_payments();
    void adjustment_needs_a_reason_and_a_refund_reopens_a_paid_invoice();
    void history_balance_column_and_aging_double_click_filter();
    void every_report_exports_csv_and_pdf_that_read_back();
    void billed_and_collected_chart_has_a_bar_pair_per_month();
    void due_dates_follow_the_payers_terms_and_older_totals_show_their_rounding();

private:
    // A Sent invoice of `total` sent on `sent_at` (UTC) to `payer`.
    int64_t add_sent(const std::string& number, double total, const std::string& sent_at, int64_t payer);
    MainWindow* build_main();
    QString card_text(const char* name) const;
    ReportsScreen* reports() const;

    ScreenTestBed m_bed;
    // Set by build_main() and null otherwise. Tests that build a detail window or a reports screen
    // on their own must not call card_text() or reports(), which search it without a null check.
    QWidget* m_root = nullptr;
    // The ids from here down are rows that init() makes or looks up in the new store; add_sent()
    // puts them into its invoices.
    int64_t m_user = 0;
    int64_t m_payer_a = 0;
    int64_t m_payer_b = 0;
    int64_t m_client = 0;
    int64_t m_code = 0;
    int64_t m_location = 0;
};

// QtTest calls this before each test function. The clock is fixed before the store is opened, so
// whatever asks the core clock during opening already gets noon on 2024-06-30.
void ReceivablesScreensTest::init() {
    // The zone is fixed so that the stamps below fall on the days the cases name.
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again; changing the variable alone need not affect local time
    // conversions already set up.
    tzset();
    core::set_now_override([] { return core::LocalDateTime{2024, 6, 30, 12, 0, 0, 0}; });
    QVERIFY(m_bed.open());
    DatabaseManager& db = *m_bed.db;
    db.set_setting("default_payment_terms", "Net 30");
    db.set_setting("company_name", "Riverside Counseling");
    db.set_setting("company_address", "1 Main St");
    m_user = db.create_user("Pat Lee", "pat@example.org", "Peer Support", 25.0);
    db.set_current_user_id(m_user);
    m_payer_a = db.create_billing_entity("Acme Health");
    m_payer_b = db.create_billing_entity("Beacon Care");
    m_client = db.create_client("Zora Client");
    // front() needs a non-empty list, so this relies on the opened store already holding a billing
    // code.
    m_code = db.get_billing_codes().front().id;
    m_location = db.create_location("Austin", "TX", 12.5);
}

// m_root is dropped, not deleted, before the bed closes, so no later helper can use a window from
// the finished test. The clock override goes last and still holds while the store closes.
void ReceivablesScreensTest::cleanup() {
    m_root = nullptr;
    m_bed.close();
    core::set_now_override({});
}

int64_t ReceivablesScreensTest::add_sent(const std::string& number, double total, const std::string& sent_at,
                                         int64_t payer) {
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = m_user;
    data.billing_entity_id = payer;
    data.billing_week_start = "2024-05-05";
    data.billing_week_end = "2024-05-11";
    data.subtotal = total;
    data.total_amount = total;
    LineItemData line;
    line.client_id = m_client;
    line.billing_code_id = m_code;
    line.location_id = m_location;
    line.service_date = "2024-05-06";
    line.hours = 2.0;
    line.rate = total / 2.0;
    line.line_total = total;
    const int64_t id = m_bed.db->create_invoice(data, {line});
    m_bed.db->update_invoice_status(id, "Sent");
    // Written straight to the table and after the status change, so that the given stamp is the
    // one that stays. Due dates are counted from it: 2024-05-21 with Net 30 falls due on
    // 2024-06-20.
    m_bed.db->execute_query("UPDATE invoices SET sent_at = ?, created_at = ? WHERE id = ?",
                            {sent_at, sent_at, id});
    return id;
}

// Add the invoices before calling this. Events are processed once here, but the dashboard's
// receivables may arrive later, so a first look at a card uses QTRY_COMPARE, which retries until
// the text fits or time runs out.
MainWindow* ReceivablesScreensTest::build_main() {
    auto* window = new MainWindow(m_bed.db.get());
    m_root = window;
    QCoreApplication::processEvents();
    return window;
}

// The dashboard and the detail window date an invoice by the terms its payer was sent, not the practice's
// Net 30; an older invoice's stored total shows with what its rounded line misses of it.
void ReceivablesScreensTest::due_dates_follow_the_payers_terms_and_older_totals_show_their_rounding() {
    DatabaseManager& db = *m_bed.db;
    QVERIFY(db.update_billing_entity(m_payer_b, "Beacon Care", "", "", "", "", "", "Net 45"));
    QVERIFY(db.update_billing_entity(m_payer_a, "Acme Health", "", "", "", "", "", "Due on receipt"));
    // Net 45 from 05-21: due 07-05, not late (the practice's Net 30 would make it 10 days late).
    const int64_t net45 = add_sent("VN-2001", 50.0, "2024-05-21 15:00:00", m_payer_b);
    // Changes the stored total and leaves the line at 50.00, so the detail window has 50.03 -
    // 50.00 = 0.03 to show as rounding.
    db.execute_query("UPDATE invoices SET total_amount = 50.03 WHERE id = ?", {net45});
    // Due on receipt from 06-29: 1 day late.
    add_sent("VN-2002", 20.0, "2024-06-29 15:00:00", m_payer_a);
    MainWindow* window = build_main();
    QTRY_COMPARE(card_text("overdue_card"), QString::fromUtf8("⏰ Overdue: 1"));

    window->show_invoice_history();
    auto* history = m_root->findChild<InvoiceHistoryManager*>();
    QVERIFY(history);
    history->open_invoice(*db.get_invoice_by_id(net45));
    auto* detail = top<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(detail);
    QCOMPARE(detail->findChild<QLabel*>("due_label")->text(), QString("Due: 2024-07-05"));
    // An invoice that is not late has no overdue label at all, so the test looks for its absence
    // rather than for an empty text.
    QVERIFY(!detail->findChild<QLabel*>("overdue_label"));
    QCOMPARE(detail->findChild<QLabel*>("terms_used_label")->text(), QString("Terms: Net 45 (the payer's)"));
    QCOMPARE(detail->findChild<QLabel*>("total_amount_value")->text(), QString("$50.03"));
    // Checked before its text is read: a failed QVERIFY leaves the test, where a null label in the
    // next line would crash it.
    QVERIFY(detail->findChild<QLabel*>("rounding_value"));
    QCOMPARE(detail->findChild<QLabel*>("rounding_value")->text(), QString("$0.03"));
    detail->close();
}

// Gives "(no overdue_card)" and the like when the card is missing, so a comparison fails with the
// name in its message instead of following a null pointer.
QString ReceivablesScreensTest::card_text(const char* name) const {
    auto* card = m_root->findChild<QPushButton*>(name);
    return card ? card->text() : QString("(no %1)").arg(name);
}

// Searches the main window at each call instead of keeping a pointer, so it finds the current
// screen after navigation. The result is null while no reports screen exists.
ReportsScreen* ReceivablesScreensTest::reports() const {
    return m_root->findChild<ReportsScreen*>("reports_screen");
}

void ReceivablesScreensTest::payment_through_detail_window_leaves_aging_and_lowers_outstanding() {
    // Due 06-20 (10 days late, 1-30) and due 07-10 (current).
    const int64_t late = add_sent("VN-1001", 112.5, "2024-05-21 15:00:00", m_payer_a);
    add_sent("VN-1002", 40.0, "2024-06-10 15:00:00", m_payer_a);
    MainWindow* window = build_main();
    // The receivables are read once the window is shown.
    QTRY_COMPARE(card_text("outstanding_card"), QString::fromUtf8("💰 Outstanding: $152.50"));
    QCOMPARE(card_text("overdue_card"), QString::fromUtf8("⏰ Overdue: 1"));

    // The card doubles as a button that leads to the reports. The events are processed before
    // reports() is asked for the screen.
    QTest::mouseClick(m_root->findChild<QPushButton*>("outstanding_card"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(reports());
    // Row 0 is the first payer. Column 1 holds what is not yet due and column 2 what is 1 to 30
    // days late; 40.00 + 112.50 is the 152.50 seen on the card.
    QCOMPARE(reports()->table()->item(0, 0)->text(), QString("Acme Health"));
    QCOMPARE(reports()->table()->item(0, 1)->text(), QString("$40.00"));
    QCOMPARE(reports()->table()->item(0, 2)->text(), QString("$112.50"));

    window->show_invoice_history();
    auto* history = m_root->findChild<InvoiceHistoryManager*>();
    QVERIFY(history);
    const auto record = m_bed.db->get_invoice_by_id(late);
    history->open_invoice(*record);
    auto* detail = top<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(detail);
    QCOMPARE(detail->findChild<QLabel*>("due_label")->text(), QString("Due: 2024-06-20"));
    QCOMPARE(detail->findChild<QLabel*>("overdue_label")->text(), QString("10 days overdue"));
    QCOMPARE(detail->findChild<QLabel*>("balance_label")->text(), QString("Balance: $112.50"));
    QTest::mouseClick(detail->findChild<QPushButton*>("record_payment_button"), Qt::LeftButton);
    auto* dialog = top<PaymentDialog>("payment_dialog");
    QVERIFY(dialog);
    // The dialog opens filled in with the fixed clock's day and the whole balance, so adding a
    // method and a reference is enough to pay the invoice in full.
    QCOMPARE(dialog->date_entry()->text(), QString("2024-06-30"));
    QCOMPARE(dialog->amount_entry()->text(), QString("112.50"));
    dialog->findChild<QComboBox*>("payment_method_combo")->setCurrentText("Check");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("payment_reference_entry"), "4417");
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_payment_button"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // One box is allowed, so a plain confirmation does not fail the test.
    QVERIFY2(m_bed.desktop->boxes.size() <= 1, "no error box after a valid payment");

    // The window comes back on the invoice as it is now: Paid, nothing owed, the payment listed.
    auto* reopened = top<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(reopened);
    QCOMPARE(reopened->record().status, std::optional<std::string>("Paid"));
    QCOMPARE(reopened->findChild<QLabel*>("balance_label")->text(), QString("Balance: $0.00"));
    auto* payments = reopened->findChild<QTableWidget*>("payments_table");
    QVERIFY(payments);
    // Columns 1, 2 and 3 of the payments table are amount, method and reference.
    QCOMPARE(payments->item(0, 1)->text(), QString("$112.50"));
    QCOMPARE(payments->item(0, 2)->text(), QString("Check"));
    QCOMPARE(payments->item(0, 3)->text(), QString("4417"));
    QVERIFY(!reopened->findChild<QLabel*>("overdue_label"));
    // With nothing owed there is nothing to record, so the button is absent rather than disabled.
    QVERIFY(!reopened->findChild<QPushButton*>("record_payment_button"));
    reopened->close();

    window->show_reports();
    // The paid 112.50 has left the 1-30 column, and the total in column 6 is now the 40.00 of the
    // invoice that is not yet due.
    QCOMPARE(reports()->table()->item(0, 2)->text(), QString("$0.00"));
    QCOMPARE(reports()->table()->item(0, 6)->text(), QString("$40.00"));
    window->show_dashboard();
    // Plain comparisons, without retrying: going back to the dashboard must have the new figures
    // in place by the time the call returns.
    QCOMPARE(card_text("outstanding_card"), QString::fromUtf8("💰 Outstanding: $40.00"));
    QCOMPARE(card_text("overdue_card"), QString::fromUtf8("⏰ Overdue: 0"));
}

// Works on detail windows without a main window, so payments_changed can be counted with nothing
// else reacting. It goes from refused entries to a part payment, full payment and removal,
// checking the stored payments and the status on the way.
void ReceivablesScreensTest::refused_and_removed_payments() {
    const int64_t id = add_sent("VN-1001", 112.5, "2024-06-01 15:00:00", m_payer_a);
    auto record = m_bed.db->get_invoice_by_id(id);
    auto* detail = new InvoiceDetailWindow(nullptr, *record, {}, m_bed.db.get());
    detail->show();
    detail->record_payment();
    auto* dialog = top<PaymentDialog>("payment_dialog");
    QVERIFY(dialog);
    // Each row is a date, an amount and the message it must bring. 112.51 is one cent over the
    // balance, and 2024-07-01 is the day after the fixed clock's. "nan" can be read as a number
    // yet is not greater than 0; a check written as "refuse if at most 0" would let it through,
    // since comparisons with NaN are false.
    const struct {
        const char* date;
        const char* amount;
        const char* text;
    } refusals[] = {
        {"2024-06-30", "112.51", "Payment exceeds the balance of $112.50."},
        {"2024-06-30", "0", "Enter an amount greater than 0."},
        {"2024-06-30", "-3", "Enter an amount greater than 0."},
        {"2024-06-30", "nan", "Enter an amount greater than 0."},
        {"2024-07-01", "10", "The payment date cannot be in the future."},
        {"06/30/2024", "10", "Enter the payment date as YYYY-MM-DD."},
    };
    // The rows share one dialog, which a refusal must leave open for correction. boxes.back() is
    // the message just added, after those of the earlier rows.
    for (const auto& r : refusals) {
        dialog->date_entry()->setText(r.date);
        dialog->amount_entry()->setText(r.amount);
        dialog->save_payment();
        QCOMPARE(m_bed.desktop->boxes.back().text, QString(r.text));
        QVERIFY(dialog->isVisible());
    }
    // The refusals must leave the store untouched, not merely show a message.
    QCOMPARE(m_bed.db->get_payments(id).size(), size_t(0));

    // A partial payment, then the rest: Paid; removing the first reopens the invoice.
    QSignalSpy changed(detail, &InvoiceDetailWindow::payments_changed);
    dialog->date_entry()->setText("2024-06-29");
    dialog->amount_entry()->setText("100");
    dialog->save_payment();
    QCOMPARE(changed.count(), 1);
    // 112.50 - 100.00 leaves 12.50 owed, so a part payment does not change the status.
    QCOMPARE(m_bed.db->get_invoice_by_id(id)->status, std::optional<std::string>("Sent"));
    // Recorded directly in the store, past the open window. The record is therefore read again and
    // a second window built from it, as the first still holds the state it was given.
    m_bed.db->record_payment(id, PaymentData{"2024-06-30", 12.5, "Cash", std::nullopt, std::nullopt});
    QCOMPARE(m_bed.db->get_invoice_by_id(id)->status, std::optional<std::string>("Paid"));

    record = m_bed.db->get_invoice_by_id(id);
    auto* paid = new InvoiceDetailWindow(nullptr, *record, {}, m_bed.db.get());
    paid->show();
    QSignalSpy removed(paid, &InvoiceDetailWindow::payments_changed);
    // The answer must be queued before the call, because the question is asked and answered inside
    // remove_payment().
    m_bed.desktop->answers.push_back(platform::Answer::No);
    paid->remove_payment(0);
    QCOMPARE(m_bed.db->get_payments(id).size(), size_t(2));
    m_bed.desktop->answers.push_back(platform::Answer::Yes);
    // Row 0 is the 100.00 payment, as the question's text confirms. Across both calls the signal
    // comes once: the declined removal announces nothing.
    paid->remove_payment(0);
    QCOMPARE(m_bed.desktop->boxes.back().text, QString("Remove the payment of $100.00 from 2024-06-29?"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(m_bed.db->get_invoice_by_id(id)->status, std::optional<std::string>("Sent"));
    // The 12.50 payment is still there, so 112.50 - 12.50 leaves 100.00, or 10000 cents.
    QCOMPARE(m_bed.db->get_invoice_account(id).balance_cents(), int64_t(10000));
}

// Follows one invoice of 112.50 from a payment of 100.00, through an adjustment that closes it, to
// a refund that opens it again. The two limits differ: an adjustment may not exceed the balance, a
// refund may not exceed the money received.
void ReceivablesScreensTest::adjustment_needs_a_reason_and_a_refund_reopens_a_paid_invoice() {
    const int64_t id = add_sent("VN-1001", 112.5, "2024-06-01 15:00:00", m_payer_a);
    m_bed.db->record_payment(id, PaymentData{"2024-06-20", 100.0, "Check", std::nullopt, std::nullopt});
    auto record = m_bed.db->get_invoice_by_id(id);
    auto* detail = new InvoiceDetailWindow(nullptr, *record, {}, m_bed.db.get());
    detail->show();
    // An invoice with a balance has no separate refund button, even with money received; its
    // payment dialog offers three kinds instead.
    QVERIFY(!detail->findChild<QPushButton*>("record_refund_button"));
    detail->record_payment();
    auto* dialog = top<PaymentDialog>("payment_dialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->kind_choice()->count(), 3);
    QCOMPARE(dialog->amount_entry()->text(), QString("12.50"));
    dialog->kind_choice()->setCurrentText("Adjustment");
    // The amount is still the suggested 12.50, which is within the balance, so the missing reason
    // is the sole ground for refusal.
    dialog->save_payment();
    QCOMPARE(m_bed.desktop->boxes.back().text, QString("An adjustment needs a reason."));
    // Now the reason is given and the amount is one cent too high, which tests the limit by
    // itself.
    dialog->amount_entry()->setText("12.51");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("payment_note_entry"), "Contracted rate");
    dialog->save_payment();
    QCOMPARE(m_bed.desktop->boxes.back().text, QString("Adjustment exceeds the balance of $12.50."));
    QVERIFY(dialog->isVisible());
    // Just the payment of 100.00 recorded at the start; neither refused adjustment was stored.
    QCOMPARE(m_bed.db->get_payments(id).size(), size_t(1));
    dialog->amount_entry()->setText("12.50");
    dialog->save_payment();
    // An adjustment settles an invoice as a payment does: 100.00 + 12.50 covers the 112.50.
    QCOMPARE(m_bed.db->get_invoice_by_id(id)->status, std::optional<std::string>("Paid"));
    const auto payments = m_bed.db->get_payments(id);
    QCOMPARE(payments.back().kind, std::string("Adjustment"));
    QCOMPARE(payments.back().note, std::optional<std::string>("Contracted rate"));

    // On the Paid invoice: money paid back, the only kind left, owes it again.
    record = m_bed.db->get_invoice_by_id(id);
    auto* paid = new InvoiceDetailWindow(nullptr, *record, {}, m_bed.db.get());
    paid->show();
    QVERIFY(!paid->findChild<QPushButton*>("record_payment_button"));
    auto* table = paid->findChild<QTableWidget*>("payments_table");
    QVERIFY(table);
    // Row 1 is the adjustment, listed after the payment; column 4 holds the kind.
    QCOMPARE(table->item(1, 4)->text(), QString("Adjustment"));
    QTest::mouseClick(paid->findChild<QPushButton*>("record_refund_button"), Qt::LeftButton);
    auto* refund = top<PaymentDialog>("payment_dialog");
    QVERIFY(refund);
    QCOMPARE(refund->kind_choice()->count(), 1);
    QCOMPARE(refund->kind_choice()->currentText(), QString("Refund"));
    refund->amount_entry()->setText("100.01");
    refund->save_payment();
    // The limit is the 100.00 paid in, not the invoice's 112.50, because the 12.50 adjustment
    // brought in no money.
    QCOMPARE(m_bed.desktop->boxes.back().text, QString("Refund exceeds the $100.00 received."));
    refund->amount_entry()->setText("20");
    refund->save_payment();
    QCOMPARE(m_bed.db->get_invoice_by_id(id)->status, std::optional<std::string>("Sent"));
    // 112.50 less 100.00 and 12.50, plus the 20.00 paid back, leaves 20.00 owed, or 2000 cents.
    QCOMPARE(m_bed.db->get_invoice_account(id).balance_cents(), int64_t(2000));
}

// Checks that a double click on an aging cell opens the history with just the invoices behind that
// cell, first for one payer and then from the total row, and that the balance shown takes payments
// into account.
void ReceivablesScreensTest::history_balance_column_and_aging_double_click_filter() {
    const int64_t a = add_sent("VN-1001", 112.5, "2024-05-21 15:00:00", m_payer_a); // 1-30
    add_sent("VN-1002", 40.0, "2024-06-10 15:00:00", m_payer_a);                    // current
    // Due on 2024-02-01, so 150 days late on the fixed day.
    const int64_t c = add_sent("VN-1003", 75.0, "2024-01-02 15:00:00", m_payer_b);  // over 90
    m_bed.db->record_payment(a, PaymentData{"2024-06-30", 12.5, "Card", std::nullopt, std::nullopt});
    MainWindow* window = build_main();
    window->show_reports();
    QCoreApplication::processEvents();
    QTableWidget* table = reports()->table();
    // One row for each of the two payers, then the total row.
    QCOMPARE(table->rowCount(), 3);
    QVERIFY(table->isVisible());
    QCOMPARE(table->item(0, 2)->text(), QString("$100.00"));
    QCOMPARE(table->item(1, 0)->text(), QString("Beacon Care"));
    QCOMPARE(table->item(1, 5)->text(), QString("$75.00"));
    // 100.00 left on the first invoice, 40.00 and 75.00.
    QCOMPARE(table->item(2, 6)->text(), QString("$215.00"));

    // Double-clicking Acme's 1-30 cell shows exactly that invoice in the history, with its balance.
    QSignalSpy requested(reports(), &ReportsScreen::invoices_requested);
    QSignalSpy clicked(table, &QTableWidget::cellDoubleClicked);
    // The cell positions and the mouse events below need a window that is really on screen and
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_root));
    // visualItemRect() gives viewport coordinates, so the mouse events go to the viewport and not
    // to the table around it.
    const QPoint acme_late = table->visualItemRect(table->item(0, 2)).center();
    // As a person double-clicks: press and release, then the second press arrives as the double click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, acme_late);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, acme_late);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, acme_late);
    QCoreApplication::processEvents();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(requested.count(), 1);
    auto* history = m_root->findChild<InvoiceHistoryManager*>();
    QVERIFY(history);
    // Checks the model against Qt's item model rules now and whenever it signals a change, and
    // fails the test on a breach.
    QAbstractItemModelTester tester(history->model());
    // The same payer's 40.00 invoice is not yet due, so filtering by payer alone would give 2
    // here.
    QCOMPARE(history->model()->rowCount(), 1);
    QCOMPARE(history->model()->invoice_at(0).id, a);
    using Column = gui::InvoiceListModel::Column;
    QCOMPARE(history->model()->headerData(Column::Balance, Qt::Horizontal).toString(), QString("Balance"));
    QCOMPARE(history->model()->index(0, Column::Balance).data().toString(), QString("$100.00"));
    QVERIFY(history->findChild<QLabel*>("restriction_label")->text().contains("Acme Health"));

    // The total row's over-90 cell names the other payer's invoice; Show All lifts the filter.
    window->show_reports();
    QCoreApplication::processEvents();
    // Taken again from the current screen, since the visit to the history may have replaced the
    // earlier table. The same goes for `history` further down.
    table = reports()->table();
    const QPoint total_over_90 = table->visualItemRect(table->item(2, 5)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, total_over_90);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, total_over_90);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, total_over_90);
    QCoreApplication::processEvents();
    history = m_root->findChild<InvoiceHistoryManager*>();
    QCOMPARE(history->model()->rowCount(), 1);
    QCOMPARE(history->model()->invoice_at(0).id, c);
    QTest::mouseClick(history->findChild<QPushButton*>("show_all_invoices_button"), Qt::LeftButton);
    QCOMPARE(history->model()->rowCount(), 3);
}

// Exports each report through the buttons and reads the files with outside tools, python3 and
// pdftotext, so an error shared by writing and reading code cannot hide. Both programs must be
// installed.
void ReceivablesScreensTest::every_report_exports_csv_and_pdf_that_read_back() {
    const int64_t a = add_sent("VN-1001", 112.5, "2024-05-21 15:00:00", m_payer_a);
    add_sent("VN-1002", 40.0, "2024-06-10 15:00:00", m_payer_b);
    m_bed.db->record_payment(a, PaymentData{"2024-06-15", 12.5, "Card", std::nullopt, std::nullopt});
    // The frame stands in for the main window's content area. Its layout is installed before the
    // screen is built, and the frame, as parent, deletes the screen when the test ends.
    QFrame frame;
    new QGridLayout(&frame);
    auto* screen = new ReportsScreen(&frame, m_bed.db.get());
    // The invoices of May and June and the payment of June all lie within this year, so no report
    // comes out empty.
    screen->findChild<QComboBox*>("range_choice")->setCurrentText("This Year");
    // Python's csv module undoes the quoting and the rows come back as JSON, which Qt can parse.
    // newline='' leaves line breaks inside quoted cells to the csv reader.
    const char* csv_reader = "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n";
    // The cast relies on the Report values running from 0 up to REPORT_COUNT without gaps.
    for (int report = 0; report < ReportsScreen::REPORT_COUNT; ++report) {
        screen->show_report(static_cast<ReportsScreen::Report>(report));
        // A reference into the screen, so the report must not be switched again before this round
        // is over.
        const core::ReportTable& shown = screen->current_table();
        QVERIFY(!shown.rows.empty());
        const QString csv_path = m_bed.dir->filePath(QStringLiteral("report_%1.csv").arg(report));
        // Queued before the click, since the export takes its file name from the desktop while the
        // click is handled.
        m_bed.desktop->save_paths.push_back(csv_path);
        QTest::mouseClick(screen->findChild<QPushButton*>("export_csv_button"), Qt::LeftButton);
        QCOMPARE(m_bed.desktop->boxes.back().title, QString("Report Exported"));
        const QJsonArray rows =
            QJsonDocument::fromJson(run("python3", {"-c", csv_reader, csv_path}).toUtf8()).array();
        // One more than the table, for the heading line.
        QCOMPARE(rows.size(), static_cast<qsizetype>(shown.rows.size() + 1));
        QCOMPARE(rows[0].toArray()[0].toString(), QString::fromStdString(shown.headings[0]));
        // The last row is the total, whose money column is the sum of the rows above it to the cent.
        // The aging's Total stands before its Credit column.
        const qsizetype money_column =
            report == ReportsScreen::Aging
                ? static_cast<qsizetype>(core::AGING_TOTAL_COLUMN)
                : static_cast<qsizetype>(shown.columns.size()) - (report == ReportsScreen::BilledCollected ? 3 : 1);
        // Added in whole cents, so that fractions such as 0.1, which a double cannot hold exactly,
        // do not build up. The loop skips the heading at row 0 and stops before the total row.
        int64_t sum = 0;
        for (qsizetype r = 1; r + 1 < rows.size(); ++r) {
            sum += qRound64(rows[r].toArray()[money_column].toString().toDouble() * 100.0);
        }
        QCOMPARE(rows.last().toArray()[0].toString(), QString("Total"));
        QCOMPARE(qRound64(rows.last().toArray()[money_column].toString().toDouble() * 100.0), sum);
        // Cells that are not plain numbers turn into 0. If all of them did, both sums would be 0
        // and agree, so a positive sum is required as well.
        QVERIFY(sum > 0);

        const QString pdf_path = m_bed.dir->filePath(QStringLiteral("report_%1.pdf").arg(report));
        m_bed.desktop->save_paths.push_back(pdf_path);
        QTest::mouseClick(screen->findChild<QPushButton*>("export_pdf_button"), Qt::LeftButton);
        QCOMPARE(m_bed.desktop->boxes.back().title, QString("Report Exported"));
        // "-layout" keeps the columns side by side as printed, and the final "-" sends the text to
        // standard output, where run() picks it up.
        const QString text = run("pdftotext", {"-layout", pdf_path, "-"});
        QVERIFY2(text.contains(QString::fromStdString(shown.title)), qPrintable(text));
        QVERIFY2(text.contains(QString::fromStdString(shown.range_text)), qPrintable(text));
        QVERIFY2(text.contains("Page 1"), qPrintable(text));
        // The total is formatted by the same function with the column's own type, so the PDF must
        // show it in the form used for that column and not as a bare number.
        const auto& total = shown.rows.back();
        QVERIFY2(
            text.contains(QString::fromStdString(core::report_value_text(
                shown.columns[static_cast<size_t>(money_column)], total[static_cast<size_t>(money_column)]))),
            qPrintable(text));
    }
    // The first file saved was the aging's CSV; its suggested name takes the date from the fixed
    // clock.
    QCOMPARE(m_bed.desktop->save_requests.front().suggested_name, QString("report_aging_20240630.csv"));
}

// Checks the chart's bars month by month over April to June 2024, the quarter of the fixed clock,
// and then that a reversed custom range leaves the report as it was.
void ReceivablesScreensTest::billed_and_collected_chart_has_a_bar_pair_per_month() {
    const int64_t a = add_sent("VN-1001", 112.5, "2024-04-21 15:00:00", m_payer_a);
    add_sent("VN-1002", 40.0, "2024-06-10 15:00:00", m_payer_b);
    m_bed.db->record_payment(a, PaymentData{"2024-05-15", 12.5, "Card", std::nullopt, std::nullopt});
    QFrame frame;
    new QGridLayout(&frame);
    auto* screen = new ReportsScreen(&frame, m_bed.db.get());
    // isVisibleTo() tells whether the chart would show if the screen did. The frame here is not
    // shown, so isVisible() would be false in both checks.
    QVERIFY(!screen->chart_view()->isVisibleTo(screen));
    screen->findChild<QComboBox*>("range_choice")->setCurrentText("This Quarter");
    screen->show_report(ReportsScreen::BilledCollected);
    QVERIFY(screen->chart_view()->isVisibleTo(screen));
    const auto series = screen->chart_view()->chart()->series();
    QCOMPARE(series.size(), 1);
    auto* bars = qobject_cast<QBarSeries*>(series.front());
    QVERIFY(bars);
    QCOMPARE(bars->count(), 2);
    // Months without money keep a bar of 0.0, so the positions match the month labels. The 12.50
    // counts in May, when it was paid, and not in April, when its invoice was sent.
    const QList<qreal> billed = {112.5, 0.0, 40.0};
    const QList<qreal> collected = {0.0, 12.5, 0.0};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(bars->barSets()[0]->at(i), billed[i]);
        QCOMPARE(bars->barSets()[1]->at(i), collected[i]);
    }
    auto* months =
        qobject_cast<QBarCategoryAxis*>(screen->chart_view()->chart()->axes(Qt::Horizontal).front());
    QCOMPARE(months->categories(), QStringList({"2024-04", "2024-05", "2024-06"}));

    // A custom range with the first date after the second is refused, and the table stays.
    screen->findChild<QComboBox*>("range_choice")->setCurrentText("Custom");
    screen->findChild<QLineEdit*>("range_from")->setText("2024-06-01");
    screen->findChild<QLineEdit*>("range_to")->setText("2024-05-01");
    QTest::mouseClick(screen->findChild<QPushButton*>("refresh_report_button"), Qt::LeftButton);
    QCOMPARE(m_bed.desktop->boxes.back().title, QString("Invalid Range"));
    // Still the quarter's three months and the total row; the refused range did not clear or
    // rebuild the table.
    QCOMPARE(screen->table()->rowCount(), 4);
}

QTEST_MAIN(ReceivablesScreensTest)
#include "receivables_screens_test.moc"
