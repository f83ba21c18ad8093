/*
 * Runs the invoice editor against a real store in a temporary directory and checks what it shows,
 * asks and writes. A typical test stores an invoice with add_invoice, opens it through open, acts
 * on widgets found by object name, and then compares three things: the window, the message boxes
 * recorded by the test desktop, and the invoice read back from the store. Questions are answered
 * from a list that must be filled before the action that asks them. Later tests reach the editor
 * from the history list, or let a second connection to the same file change the invoice meanwhile.
 */
#include "gui_test_support.h"
#include "invoices/creator_test_support.h"

#include "core/clock.h"
#include "core/invoice_display.h"
#include "database/database_manager.h"
#include "gui/invoices/editor/editor_items_model.h"
#include "gui/invoices/editor/invoice_editor.h"
#include "gui/invoices/history/invoice_detail_window.h"
#include "gui/invoices/history/invoice_history_manager.h"
#include "gui/invoices/history/invoice_list_model.h"
#include "gui/invoices/line_item_dialog.h"
#include "gui/widgets/row_button_delegate.h"
#include "platform/desktop.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using creator_test::pick;
using creator_test::type_into;
using platform::Answer;
using platform::BoxKind;

// Qt Test runs the private slots in the order declared here and calls init and cleanup around each
// one, and around each row of a test that has data. A slot ending in _data supplies the rows for
// its namesake and runs before init, so it must not touch m_db or the ids below.
class InvoiceEditorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entry_by_status_data();
    void entry_by_status();
    void invoice_with_payments_is_not_reverted();
    void failing_revert_shows_database_error();
    void editor_shows_the_invoice();
    void totals_fall_back_to_the_items_when_no_subtotal_is_stored();
    void deletes_change_the_list_the_totals_and_the_count();
    void invalid_positions_are_reported();
    void row_under_the_pointer_is_coloured();
    void save_writes_the_edited_invoice();
    void invalid_period_is_refused_and_the_editor_stays();
    void save_over_a_colleagues_change_is_refused_and_keeps_what_was_typed();
    void colleagues_change_is_announced_at_once_and_reload_shows_it();
    void dialog_differs_from_the_creators_data();
    void dialog_differs_from_the_creators();
    void added_items_change_the_list_and_the_totals();
    void edited_notes_keep_the_stored_fee();
    void withdrawn_city_keeps_the_stored_fee_data();
    void withdrawn_city_keeps_the_stored_fee();
    void double_click_edits_the_item_with_its_stored_values();
    void edited_item_is_saved_in_place_and_stays_a_correction();
    void unknown_client_name_is_refused_with_nothing_written();
    void unreadable_choices_open_no_dialog();
    void withdrawn_client_line_is_edited_and_keeps_its_client();
    void withdrawn_code_is_kept_not_replaced_by_another();
    void guards_in_the_editor();
    void history_edit_button_opens_the_editor_and_reloads_after_saving();
    void history_revert_then_edit();
    void history_failing_revert_opens_no_editor();
    void leaving_with_unsaved_work_asks_first_data();
    void leaving_with_unsaved_work_asks_first();

private:
    // Looks the dialog up afresh on each call and counts it only while it is visible, so nullptr
    // means closed or hidden, not necessarily deleted. Call it again after each opening, because a
    // pointer from an earlier dialog may no longer be valid.
    LineItemDialog* dialog() const { return creator_test::open_window<LineItemDialog>("line_item_dialog"); }
    void double_click_row(InvoiceEditor* editor, int row, int column);
    int64_t add_invoice(const std::string& number, const std::string& status, int items);
    // Reads from the store, not from an open editor, so it shows what was really saved. The result
    // is dereferenced unchecked: the id must belong to an existing invoice and the connection must
    // be open.
    Invoice read(int64_t id) const { return *m_db->get_invoice_by_id(id); }
    InvoiceEditor* open(int64_t id);
    // Unlike the helper of the same name in creator_test, this one does not return nullptr, so
    // callers can use the result in the same expression without a check.
    template <typename T> T* child(InvoiceEditor* editor, const char* name) const {
        T* found = editor->findChild<T*>(name);
        if (found == nullptr) {
            // Ends the whole test program, not just the current test. A renamed widget therefore
            // stops the run here, with its name printed, instead of crashing later on a null
            // pointer.
            qFatal("no child named %s", name);
        }
        return found;
    }
    QString text_of(InvoiceEditor* editor, const char* name) const {
        return child<QLabel>(editor, name)->text();
    }

    // Declared before the store so that it is destroyed after it, the same order that cleanup
    // follows: the database file lies in this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Stands in for the user at message boxes: tests queue replies in answers and read what was
    // shown from boxes. The boxes pile up over a test, so a check of the newest one uses back().
    std::unique_ptr<platform::TestDesktop> m_desktop;
    std::unique_ptr<DatabaseManager> m_db;
    // Ids of the records that init creates or looks up. add_invoice puts them into the invoices it
    // makes, so a test can change one beforehand to bill something else, as the test of the
    // withdrawn code does with m_code.
    int64_t m_client = 0;
    int64_t m_code = 0;
    int64_t m_location = 0;
    int64_t m_entity = 0;
};

// Builds a fresh store for each test or data row. The clock is pinned first, so whatever asks for
// the date from here on gets 6 March 2024. A failed check leaves this function early, and Qt Test
// then skips the test itself.
void InvoiceEditorTest::init() {
    // Wednesday 2024-03-06, inside the week of the invoices made here.
    core::set_now_override([] { return core::LocalDateTime{2024, 3, 6, 10, 30, 0, 0}; });
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_desktop = std::make_unique<platform::TestDesktop>();
    m_db = std::make_unique<DatabaseManager>(m_dir->filePath("varnaby.db").toStdString());
    m_db->create_tables();
    // The invoices made here name user 1; the store refuses a reference to a user that does not exist.
    QCOMPARE(m_db->create_user("Dana Provider", "dana@example.org", "Professional", 40.0), int64_t{1});
    m_client = m_db->create_client("Client One");
    // No code is created here: front() relies on a new store already holding billing codes. Its
    // list must not be empty, and one test needs at least four.
    m_code = m_db->get_billing_codes().front().id;
    // The fee equals the one add_invoice writes on its first line, so stored fee and city fee
    // agree until a test changes the city.
    m_location = m_db->create_location("Austin", "TX", 12.5);
    m_entity = m_db->create_billing_entity("Payer One");
}

// The order matters. The windows go first because editors and history lists were given a plain
// pointer to the store; the store goes before the directory that holds its file. The empty
// function at the end gives the real clock back, so the pinned date does not leak out of the test.
void InvoiceEditorTest::cleanup() {
    delete_parentless_windows();
    m_db.reset();
    m_desktop.reset();
    m_dir.reset();
    core::set_now_override({});
}

// An invoice of `items` lines: the first 2 hours at 40 with the city's fee, the others 1 hour at 20 and none.
void InvoiceEditorTest::leaving_with_unsaved_work_asks_first_data() {
    // The values name actions that the test translates into keys, clicks and edits, so a new value
    // here also needs a branch there.
    QTest::addColumn<QString>("way");    // "escape", "close control" or "cancel"
    QTest::addColumn<QString>("change"); // what is changed before leaving: "", "notes" or "line"
    QTest::addColumn<bool>("discard");   // the answer to "Discard Changes?", when asked
    // Crosses the three ways out with the same five cases, which makes 15 rows. In the unchanged
    // case the last value plays no part, since no question is expected.
    for (const char* way : {"escape", "close control", "cancel"}) {
        QTest::addRow("%s, nothing changed", way) << way << "" << false;
        QTest::addRow("%s, notes changed, kept", way) << way << "notes" << false;
        QTest::addRow("%s, notes changed, discarded", way) << way << "notes" << true;
        QTest::addRow("%s, a line deleted, kept", way) << way << "line" << false;
        QTest::addRow("%s, a line deleted, discarded", way) << way << "line" << true;
    }
}

// Every way out of the editor asks before it throws work away; "No" keeps the window with what was typed,
// "Yes" closes it with the invoice as it was stored. Without a change it closes at once.
void InvoiceEditorTest::leaving_with_unsaved_work_asks_first() {
    QFETCH(QString, way);
    QFETCH(QString, change);
    QFETCH(bool, discard);
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceEditor* editor = open(id);
    // The editor may be deleted once it closes. The guarded pointer turns null in that case, while
    // the plain pointer would dangle, so the checks after leaving go through the guard first.
    const QPointer<InvoiceEditor> guard(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto* notes = child<QPlainTextEdit>(editor, "notes_box");
    if (change == "notes") {
        notes->setPlainText("first line\ncall the payer");
    } else if (change == "line") {
        // Deleting a line asks for confirmation itself, so this Yes is for that question and not
        // for the one about leaving.
        m_desktop->answers = {Answer::Yes};
        editor->delete_line_item_by_index(0);
    }
    // Drops the box of the line deletion, so the count below covers just what leaving the editor
    // asks.
    m_desktop->boxes.clear();
    const bool asked = !change.isEmpty();
    if (asked) {
        m_desktop->answers = {discard ? Answer::Yes : Answer::No};
    }
    if (way == "escape") {
        editor->activateWindow();
        QTest::keyClick(editor, Qt::Key_Escape);
    } else if (way == "close control") {
        editor->close();
    } else {
        QTest::mouseClick(child<QPushButton>(editor, "cancel_button"), Qt::LeftButton);
    }
    QCOMPARE(m_desktop->boxes.size(), size_t(asked ? 1 : 0));
    if (asked) {
        QCOMPARE(m_desktop->boxes[0].kind, BoxKind::YesNo);
        QCOMPARE(m_desktop->boxes[0].title, "Discard Changes?");
        QCOMPARE(m_desktop->boxes[0].text, "You have unsaved changes. Discard them?");
    }
    // An unchanged editor closes without asking, and a changed one closes on Yes alone. For
    // example, "notes" with discard false gives asked = true and closes = false, so the window
    // must remain.
    const bool closes = !asked || discard;
    if (closes) {
        // Closing may hide the window at once and delete it only when events are processed, so
        // either state counts and the check is retried for a while.
        QTRY_VERIFY(guard.isNull() || !guard->isVisible());
    } else {
        QVERIFY(!guard.isNull() && guard->isVisible());
        // With a line deleted and the window kept, one of the two lines is left in the editor,
        // while the store checked below still has both.
        QCOMPARE(editor->line_items().size(), size_t(change == "line" ? 1 : 2));
        QCOMPARE(notes->toPlainText(), change == "notes" ? "first line\ncall the payer" : "first line");
    }
    // Nothing reached the store either way.
    const Invoice stored = read(id);
    QCOMPARE(stored.line_items.size(), size_t(2));
    QCOMPARE(*stored.notes, "first line");
}

// Stores an invoice for the week of 3 to 9 March and returns its id. The totals are summed from
// the lines, and fees are kept apart from line totals. For two lines: 2 × 40 + 1 × 20 = 100
// subtotal, 12.50 fees, 112.50 in total. Many expected amounts in the tests rest on these numbers,
// so changing them here changes results throughout.
int64_t InvoiceEditorTest::add_invoice(const std::string& number, const std::string& status, int items) {
    std::vector<LineItemData> lines;
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = 1;
    data.billing_entity_id = m_entity;
    data.billing_week_start = "2024-03-03";
    data.billing_week_end = "2024-03-09";
    data.status = status;
    data.notes = "first line";
    for (int i = 0; i < items; ++i) {
        LineItemData line;
        line.client_id = m_client;
        line.billing_code_id = m_code;
        line.location_id = m_location;
        line.service_date = "2024-03-0" + std::to_string(4 + i);
        line.service_location = "Office";
        // Just the first line has the higher hours, rate and fee, so the totals show which line
        // was removed: without it $20.00 is left, without the second $92.50.
        line.hours = i == 0 ? 2.0 : 1.0;
        line.rate = i == 0 ? 40.0 : 20.0;
        line.out_of_area_fee = i == 0 ? 12.5 : 0.0;
        // The line total leaves the fee out. The editor's Total column adds it, so the first line
        // is stored as 80 but shown as $92.50.
        line.line_total = line.hours * line.rate;
        data.subtotal += line.line_total;
        data.out_of_area_total += line.out_of_area_fee;
        lines.push_back(line);
    }
    data.total_amount = data.subtotal + data.out_of_area_total;
    return m_db->create_invoice(data, lines);
}

// Hands the editor the record as the invoice list delivers it, not the one read by id. An id that
// is not listed would pass a default invoice on, so callers use the id of an invoice they have
// just added.
InvoiceEditor* InvoiceEditorTest::open(int64_t id) {
    Invoice listed;
    for (const auto& inv : m_db->get_invoices()) {
        if (inv.id == id) {
            listed = inv;
        }
    }
    // Without a parent the window belongs to no other widget, so cleanup has to remove it when a
    // test leaves it open.
    return InvoiceEditor::open_invoice_editor(nullptr, m_db.get(), listed);
}

void InvoiceEditorTest::entry_by_status_data() {
    QTest::addColumn<QString>("status");
    // One entry for each question expected, in the order asked. Cancelled has none because its
    // single box is a warning that needs no reply.
    QTest::addColumn<QList<int>>("answers"); // 1 = Yes, 0 = No
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("stored_status");
    using E = InvoiceEditor::Entry;
    // A draft needs no change of status, so it is the one row that expects Open and no box at all.
    QTest::newRow("draft opens at once") << "Draft" << QList<int>{} << int(E::Open) << 0 << "Draft";
    QTest::newRow("cancelled warns") << "Cancelled" << QList<int>{} << int(E::Refused) << 1 << "Cancelled";
    // Reverting takes two agreements, one to the offer and one to the confirmation. A No ends it
    // at once, so the rows with a No expect one box when it comes first and two when it comes
    // second, and the stored status stays as it was.
    QTest::newRow("sent, yes twice") << "Sent" << QList<int>{1, 1} << int(E::Reverted) << 2 << "Draft";
    QTest::newRow("paid, yes twice") << "Paid" << QList<int>{1, 1} << int(E::Reverted) << 2 << "Draft";
    QTest::newRow("sent, no at first") << "Sent" << QList<int>{0} << int(E::Refused) << 1 << "Sent";
    QTest::newRow("paid, no at second") << "Paid" << QList<int>{1, 0} << int(E::Refused) << 2 << "Paid";
}

// Recorded payments block the way back to Draft even though the status alone would allow it. The
// Paid rows of the test by status have no payment recorded, which is why they can be reverted.
void InvoiceEditorTest::invoice_with_payments_is_not_reverted() {
    const int64_t id = add_invoice("VN-0042", "Draft", 1);
    // The invoice is created as Draft and then moved to Sent through the store, before the payment
    // is recorded.
    QVERIFY(m_db->update_invoice_status(id, "Sent"));
    PaymentData paid;
    paid.payment_date = "2024-03-06";
    // Covers part of the invoice: its one line comes to 2 × 40 = 80 plus a fee of 12.50, so 92.50
    // is due. The message must name the amount paid, not the total.
    paid.amount = 80.0;
    m_db->record_payment(id, paid);

    QCOMPARE(int(InvoiceEditor::prepare_for_editing(nullptr, m_db.get(), read(id))),
             int(InvoiceEditor::Entry::Refused));

    // No answers were queued: the refusal comes as one box, in place of the two questions about
    // reverting.
    QCOMPARE(int(m_desktop->boxes.size()), 1);
    QCOMPARE(m_desktop->boxes[0].title, "Cannot Edit");
    QCOMPARE(m_desktop->boxes[0].text,
             "VN-0042 has $80.00 of payments; remove them first to edit the invoice.");
    QCOMPARE(*read(id).status, std::string("Sent"));
}

void InvoiceEditorTest::entry_by_status() {
    QFETCH(QString, status);
    QFETCH(QList<int>, answers);
    QFETCH(int, entry);
    QFETCH(int, boxes);
    QFETCH(QString, stored_status);
    const int64_t id = add_invoice("VN-0007", status.toStdString(), 1);
    // Replies are queued before the call because the questions come up inside it; there is no
    // chance to answer between them.
    for (const int a : answers) {
        m_desktop->answers.push_back(a == 1 ? Answer::Yes : Answer::No);
    }

    // Only the decision is tested here, with no editor opened. The record passed in carries the
    // status that decides, so it is read fresh from the store.
    QCOMPARE(int(InvoiceEditor::prepare_for_editing(nullptr, m_db.get(), read(id))), entry);

    QCOMPARE(int(m_desktop->boxes.size()), boxes);
    const Invoice after = read(id);
    QCOMPARE(QString::fromStdString(*after.status), stored_status);
    if (status == "Cancelled") {
        QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Warning);
        QCOMPARE(m_desktop->boxes[0].title, "Cannot Edit");
        QCOMPARE(
            m_desktop->boxes[0].text,
            "Cannot edit invoice VN-0007 with status 'Cancelled'.\n\nCancelled invoices cannot be modified.");
    }
    // Both statuses lead to the same question. The status itself is the one part that differs, so
    // it is filled into the expected text.
    if (status == "Sent" || status == "Paid") {
        QCOMPARE(m_desktop->boxes[0].title, "Edit Sent/Paid Invoice");
        QCOMPARE(
            m_desktop->boxes[0].text,
            QString::fromUtf8("Invoice VN-0007 has status '%1'.\n\nWhat would you like to do?\n\n• Click "
                              "'Yes' to revert to Draft for full editing\n• Click 'No' to cancel\n\nNote: "
                              "Reverting to Draft allows full editing and re-sending.")
                .arg(status));
    }
    if (boxes == 2) {
        QCOMPARE(m_desktop->boxes[1].title, "Revert to Draft");
        QCOMPARE(
            m_desktop->boxes[1].text,
            QString::fromUtf8("Revert invoice VN-0007 to Draft status?\n\nThis will:\n• Change status from "
                              "'%1' to 'Draft'\n• Allow full editing of all invoice details\n• Enable "
                              "re-sending when ready\n• Add a note about the status change\n\nContinue?")
                .arg(status));
    }
    // The revert is written into the status history; the notes stay the user's.
    QCOMPARE(QString::fromStdString(*after.notes), QString("first line"));
    // An invoice created directly as Sent or Paid has no history entry. The list is therefore
    // empty after a refusal, and the single entry after a revert comes from the revert itself.
    const std::vector<StatusChange> changes = m_db->get_status_history(after.id);
    if (entry == int(InvoiceEditor::Entry::Reverted)) {
        QCOMPARE(changes.size(), size_t{1});
        QCOMPARE(QString::fromStdString(changes[0].from_status.value_or("")), status);
        QCOMPARE(QString::fromStdString(changes[0].to_status), QString("Draft"));
        QCOMPARE(QString::fromStdString(changes[0].note.value_or("")),
                 QString("Status reverted from '%1' to 'Draft' for editing").arg(status));
    } else {
        QVERIFY(changes.empty());
    }
}

void InvoiceEditorTest::failing_revert_shows_database_error() {
    const int64_t id = add_invoice("VN-0007", "Sent", 1);
    // Read before the connection closes, because reading afterwards would fail and the test would
    // not reach the call it is about.
    const Invoice record = read(id);
    // Both questions are agreed to, so the failure comes at the writing of the status. That gives
    // three boxes: two questions and then the error, at index 2.
    m_desktop->answers = {Answer::Yes, Answer::Yes};
    m_db->close();

    QCOMPARE(InvoiceEditor::prepare_for_editing(nullptr, m_db.get(), record), InvoiceEditor::Entry::Refused);

    QCOMPARE(int(m_desktop->boxes.size()), 3);
    QCOMPARE(m_desktop->boxes[2].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[2].title, "Database Error");
    QCOMPARE(m_desktop->boxes[2].text,
             "Failed to update invoice status:\n\nFailed to update invoice status: the "
             "database connection is closed");
    // Opens the connection again so the status can be read back; the failed revert must have left
    // it at Sent.
    m_db->connect();
    QCOMPARE(QString::fromStdString(*read(id).status), "Sent");
}

void InvoiceEditorTest::editor_shows_the_invoice() {
    // A "%" in a name is text, not a place for a value.
    m_db->update_billing_entity(m_entity, "Payer %3 One");
    // Two lines give a subtotal of 80 + 20 = 100 and a fee of 12.50 from the first line alone,
    // which are the amounts checked further down.
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceEditor* editor = open(id);

    QVERIFY(editor->isVisible());
    QCOMPARE(editor->windowTitle(), "Edit Invoice - VN-0007");
    QCOMPARE(editor->size(), QSize(1000, 800));
    QCOMPARE(editor->windowModality(), Qt::ApplicationModal);
    QCOMPARE(text_of(editor, "editor_title"), QString::fromUtf8("✏️ Edit Invoice VN-0007"));
    QCOMPARE(text_of(editor, "mode_line"), "Mode: Full Edit | Status: Draft");
    // arg replaces the lowest numbered marker, here %1, and leaves the %3 of the entity's name
    // alone. The expected text therefore keeps the sign, as the window must.
    QCOMPARE(text_of(editor, "info_line"),
             QString("Invoice ID: %1 | Entity: Payer %3 One | Items: 2").arg(id));
    QCOMPARE(text_of(editor, "invoice_number_value"), "VN-0007");
    QCOMPARE(text_of(editor, "billing_entity_value"), "Payer %3 One");
    QCOMPARE(child<QLineEdit>(editor, "billing_week_start_entry")->text(), "2024-03-03");
    QCOMPARE(child<QLineEdit>(editor, "billing_week_end_entry")->placeholderText(), "YYYY-MM-DD");
    auto* status = child<QComboBox>(editor, "status_box");
    QCOMPARE(status->currentText(), "Draft");
    QCOMPARE(status->count(), 4);
    QCOMPARE(text_of(editor, "line_items_heading"), QString::fromUtf8("📋 Line Items (2 items)"));
    QCOMPARE(child<QPlainTextEdit>(editor, "notes_box")->toPlainText(), "first line");
    QCOMPARE(text_of(editor, "subtotal_value"), "$100.00");
    QCOMPARE(text_of(editor, "out_of_area_value"), "$12.50");
    QCOMPARE(text_of(editor, "total_value"), "$112.50");

    auto* view = child<QTableView>(editor, "line_items_view");
    QAbstractItemModel* model = view->model();
    QCOMPARE(model->rowCount(), 2);
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c) {
        headings << model->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(headings, QStringList({"Date", "Client", "Service", "Code", "Hours", "Rate", "Out of Area",
                                    "Total", "Actions"}));
    // Collects the cells of a row as text and stops before the Actions column, which holds the
    // buttons. A new column placed before Actions would lengthen each expected row.
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < EditorItemsModel::Actions; ++c) {
            cells << model->index(r, c).data().toString();
        }
        return cells;
    };
    const QString code = QString::fromStdString(m_db->get_billing_codes().front().code);
    // Stored rows without a service kind show "PSS"; a row's total includes its fee.
    QCOMPARE(row(0),
             QStringList({"2024-03-04", "Client One", "PSS", code, "2.0", "$40.00", "$12.50", "$92.50"}));
    // A line without a fee shows a dash in its cell, whereas the sum of fees below the list shows
    // $0.00 when there is none.
    QCOMPARE(row(1), QStringList({"2024-03-05", "Client One", "PSS", code, "1.0", "$20.00", "-", "$20.00"}));
    QCOMPARE(view->columnWidth(EditorItemsModel::Client), 150);
}

void InvoiceEditorTest::totals_fall_back_to_the_items_when_no_subtotal_is_stored() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    // Clears the three stored amounts but leaves the lines, and needs no condition because the
    // store holds a single invoice. The editor must then arrive at 80 + 20 and 12.50 from the
    // lines themselves.
    m_db->execute_query("UPDATE invoices SET subtotal = 0, out_of_area_total = 0, total_amount = 0");
    InvoiceEditor* editor = open(id);
    QCOMPARE(text_of(editor, "subtotal_value"), "$100.00");
    QCOMPARE(text_of(editor, "out_of_area_value"), "$12.50");
    QCOMPARE(text_of(editor, "total_value"), "$112.50");
}

void InvoiceEditorTest::deletes_change_the_list_the_totals_and_the_count() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceEditor* editor = open(id);
    auto* area = child<QStackedWidget>(editor, "line_items_area");
    // Watches the model while lines are deleted and fails the test when a change is announced
    // wrongly, for instance rows removed without the matching signals. It must exist before the
    // first deletion to see it.
    QAbstractItemModelTester tester(child<QTableView>(editor, "line_items_view")->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Refused first: both lines must still be there, and the question must name the client and
    // date of the line meant.
    m_desktop->answers = {Answer::No};
    editor->delete_line_item_by_index(0);
    QCOMPARE(int(editor->line_items().size()), 2);
    QCOMPARE(m_desktop->boxes.back().title, "Delete Line Item");
    QCOMPARE(m_desktop->boxes.back().text,
             "Delete line item for Client One on 2024-03-04?\n\nThis action cannot be "
             "undone.");

    m_desktop->answers = {Answer::Yes};
    // The first line had the 12.50 fee and 80 of the subtotal. Without it the 5 March line is left
    // with 1 × 20, so the fees fall to zero and the total to 20.
    editor->delete_line_item_by_index(0);
    QCOMPARE(int(editor->line_items().size()), 1);
    QCOMPARE(editor->line_items()[0].draft.service_date, "2024-03-05");
    QCOMPARE(area->currentWidget()->objectName(), "line_items_view");
    // The totals and the count are what saving would write, after every change.
    QCOMPARE(text_of(editor, "line_items_heading"), QString::fromUtf8("📋 Line Items (1 items)"));
    QCOMPARE(text_of(editor, "info_line"), QString("Invoice ID: %1 | Entity: Payer One | Items: 1").arg(id));
    QCOMPARE(text_of(editor, "subtotal_value"), "$20.00");
    QCOMPARE(text_of(editor, "out_of_area_value"), "$0.00");
    QCOMPARE(text_of(editor, "total_value"), "$20.00");

    m_desktop->answers = {Answer::Yes};
    // Position 0 again, because the second line moved up when the first was removed.
    editor->delete_line_item_by_index(0);
    QVERIFY(editor->line_items().empty());
    // The area is a stack of two pages: the table while there are lines, and a hint in its place
    // as soon as the last one is gone.
    QCOMPARE(area->currentWidget()->objectName(), "empty_items_label");
    QCOMPARE(text_of(editor, "empty_items_label"), "No line items. Click 'Add Item' to add services.");
    QCOMPARE(text_of(editor, "line_items_heading"), QString::fromUtf8("📋 Line Items (0 items)"));
    QCOMPARE(text_of(editor, "total_value"), "$0.00");
    // The store changes only when the editor is saved.
    QCOMPARE(int(read(id).line_items.size()), 2);
}

void InvoiceEditorTest::invalid_positions_are_reported() {
    InvoiceEditor* editor = open(add_invoice("VN-0007", "Draft", 1));
    // The invoice has one line, so 0 is the single valid position. The test tries one past the end
    // and one below the start, through both functions; each must report its own position and leave
    // the list alone.
    editor->edit_line_item_by_index(1);
    editor->delete_line_item_by_index(-1);
    QCOMPARE(int(m_desktop->boxes.size()), 2);
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].text, "Invalid line item index: 1");
    QCOMPARE(m_desktop->boxes[1].text, "Invalid line item index: -1");
    QCOMPARE(int(editor->line_items().size()), 1);
}

void InvoiceEditorTest::row_under_the_pointer_is_coloured() {
    InvoiceEditor* editor = open(add_invoice("VN-0007", "Draft", 2));
    // The window must be on screen before the column widths and the pointer position mean
    // anything.
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto* view = child<QTableView>(editor, "line_items_view");
    QAbstractItemModel* model = view->model();
    // Asks the model for the colour, not the pixels, so the check does not depend on how the style
    // paints a row.
    const auto background = [&](int row, int column) {
        return model->index(row, column).data(Qt::BackgroundRole).value<QColor>();
    };
    // Both row buttons fit in the window as it opens: nothing hides behind a sideways scroll.
    QVERIFY(view->columnWidth(EditorItemsModel::Actions) >= 65);
    QVERIFY(view->horizontalHeader()->length() <= view->viewport()->width());
    QCOMPARE(background(1, 0), QColor(0xe5, 0xe5, 0xe5));
    // The pointer goes to the Code cell, but the checks look at the first column and at Total: the
    // colour belongs to the whole row, and the row above must keep its own.
    QTest::mouseMove(view->viewport(), view->visualRect(model->index(1, EditorItemsModel::Code)).center());
    // The move reaches the view through the event loop, so the colour is waited for.
    QTRY_COMPARE(background(1, 0), QColor(0xbf, 0xbf, 0xbf));
    QCOMPARE(background(1, EditorItemsModel::Total), QColor(0xbf, 0xbf, 0xbf));
    QCOMPARE(background(0, 0), QColor(0xe5, 0xe5, 0xe5));
    // Leaving is simulated by sending the event straight to the viewport, which handles it before
    // the call returns. That is why the next check needs no waiting.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    QCOMPARE(background(1, 0), QColor(0xe5, 0xe5, 0xe5));
}

void InvoiceEditorTest::save_writes_the_edited_invoice() {
    // Three lines of 80, 20 and 20 on 4, 5 and 6 March. Removing the middle one leaves 80 + 20 =
    // 100, plus the fee of 12.50, which is what the stored totals must show.
    const int64_t id = add_invoice("VN-0007", "Draft", 3);
    const Invoice before = read(id);
    InvoiceEditor* editor = open(id);
    // Counts the signal from before any change is made, so exactly one emission for the one save
    // is proved.
    QSignalSpy saved(editor, &InvoiceEditor::invoice_saved);
    const QPointer<InvoiceEditor> guard(editor);
    child<QLineEdit>(editor, "billing_week_start_entry")->setText("2024-03-10");
    child<QLineEdit>(editor, "billing_week_end_entry")->setText("2024-03-16");
    child<QComboBox>(editor, "status_box")->setCurrentText("Sent");
    // Spaces and line breaks around the notes are trimmed on saving: the store must hold just
    // "checked".
    child<QPlainTextEdit>(editor, "notes_box")->setPlainText("  checked\n");
    m_desktop->answers = {Answer::Yes};
    editor->delete_line_item_by_index(1);

    // The lines now lie outside the period entered: asked once, for both.
    m_desktop->answers = {Answer::Yes};
    QTest::mouseClick(child<QPushButton>(editor, "save_changes_button"), Qt::LeftButton);

    // Three boxes were shown by now: the line deletion, the question about the dates and the
    // success message. The second last is therefore the question. The reference stays valid only
    // while no further box is added.
    const auto& asked = m_desktop->boxes[m_desktop->boxes.size() - 2];
    QCOMPARE(asked.title, "Date Outside Billing Week");
    QCOMPARE(asked.text,
             "2024-03-04 is not within the billing week 2024-03-10 to 2024-03-16.\n"
             "2024-03-06 is not within the billing week 2024-03-10 to 2024-03-16.\n\nSave anyway?");
    QCOMPARE(m_desktop->boxes.back().kind, BoxKind::Information);
    QCOMPARE(m_desktop->boxes.back().title, "Changes Saved");
    QCOMPARE(m_desktop->boxes.back().text, "Invoice VN-0007 has been updated successfully!");
    QCOMPARE(saved.count(), 1);
    // Saving closes the editor and also deletes it, but not necessarily within the click, so the
    // pointer is watched until it is null.
    QTRY_VERIFY(guard.isNull());
    const Invoice after = read(id);
    QCOMPARE(after.billing_week_start, "2024-03-10");
    QCOMPARE(after.billing_week_end, "2024-03-16");
    QCOMPARE(*after.status, "Sent");
    QCOMPARE(*after.notes, "checked");
    QCOMPARE(*after.subtotal, 100.0);
    QCOMPARE(*after.out_of_area_total, 12.5);
    QCOMPARE(*after.total_amount, 112.5);
    QCOMPARE(int(after.line_items.size()), 2);
    // Lines that stay keep their ids: the former first and third are updated in place and not
    // written anew. Comparing with ids read before the editing also shows that the right line was
    // removed.
    QCOMPARE(after.line_items[0].id, before.line_items[0].id);
    QCOMPARE(after.line_items[1].id, before.line_items[2].id);
}

void InvoiceEditorTest::invalid_period_is_refused_and_the_editor_stays() {
    const int64_t id = add_invoice("VN-0007", "Draft", 1);
    InvoiceEditor* editor = open(id);
    QSignalSpy saved(editor, &InvoiceEditor::invoice_saved);
    // A day that does not exist, although the text has the right shape and sorts before the end
    // date. It is refused for the calendar, not for the format or the order.
    child<QLineEdit>(editor, "billing_week_start_entry")->setText("2024-02-30");
    // A second change that is valid by itself. If the refusal came after part of the invoice was
    // written, the status in the store would show it.
    child<QComboBox>(editor, "status_box")->setCurrentText("Paid");
    child<QPushButton>(editor, "save_changes_button")->click();

    QCOMPARE(int(m_desktop->boxes.size()), 1);
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[0].title, "Save Error");
    QCOMPARE(m_desktop->boxes[0].text, "Failed to save changes:\n\nBilling period dates must be valid dates "
                                       "(YYYY-MM-DD), start before end.");
    QVERIFY(editor->isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(*read(id).status, "Draft");
    QCOMPARE(read(id).billing_week_start, "2024-03-03");
}

void InvoiceEditorTest::save_over_a_colleagues_change_is_refused_and_keeps_what_was_typed() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceEditor* editor = open(id);
    QSignalSpy saved(editor, &InvoiceEditor::invoice_saved);
    // A colleague on another computer changes the invoice while the editor is open.
    {
        // A second connection to the same file plays the other computer. It lives just within this
        // block, so it is closed before the editor tries to save.
        DatabaseManager colleague(m_dir->filePath("varnaby.db").toStdString(),
                                  DatabaseManager::Announce::Quiet);
        // The change must come from a known user, because the warning names who made it.
        colleague.set_current_user_id(colleague.create_user("Casey Colleague", "", "Professional", 30));
        colleague.update_invoice_status(id, "Draft", std::string("checked the hours"));
        InvoiceData theirs;
        theirs.billing_entity_id = m_entity;
        theirs.billing_week_start = "2024-03-03";
        theirs.billing_week_end = "2024-03-09";
        theirs.notes = "their notes";
        const Invoice stored = read(id);
        // The colleague sends the lines back with their ids and amounts, so that they remain the
        // same lines and the notes are the visible difference.
        std::vector<LineItemData> kept;
        for (const LineItem& line : stored.line_items) {
            LineItemData data;
            data.id = line.id;
            data.client_id = line.client_id;
            data.billing_code_id = line.billing_code_id;
            data.location_id = line.location_id;
            data.service_date = line.service_date;
            data.hours = line.hours;
            data.rate = line.rate;
            data.line_total = line.line_total;
            kept.push_back(data);
        }
        colleague.update_invoice(id, theirs, kept);
    }
    // Read after the colleague has saved, so its revision is the one that the refused save must
    // leave untouched.
    const Invoice theirs = read(id);
    child<QLineEdit>(editor, "billing_week_end_entry")->setText("2024-03-08");
    child<QPlainTextEdit>(editor, "notes_box")->setPlainText("my notes");
    child<QPushButton>(editor, "save_changes_button")->click();

    QCOMPARE(int(m_desktop->boxes.size()), 1);
    QCOMPARE(m_desktop->boxes[0].kind, BoxKind::Warning);
    QCOMPARE(m_desktop->boxes[0].title, "Changed by Another User");
    // The message is checked at its start and its end; the time in between is left out of the
    // comparison.
    QVERIFY2(m_desktop->boxes[0].text.startsWith("Invoice VN-0007 was changed by Casey Colleague at "),
             qPrintable(m_desktop->boxes[0].text));
    QVERIFY(
        m_desktop->boxes[0].text.endsWith(" since you opened it. Reload it and apply your change again."));
    // Nothing written over the colleague's change, and the editor still holds what was typed.
    QVERIFY(editor->isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(child<QLineEdit>(editor, "billing_week_end_entry")->text(), "2024-03-08");
    QCOMPARE(child<QPlainTextEdit>(editor, "notes_box")->toPlainText(), "my notes");
    // The store must hold the colleague's invoice entirely: notes, the end date of 9 March and the
    // same revision number. An unchanged revision shows that nothing at all was saved, not merely
    // that these fields survived.
    const Invoice after = read(id);
    QCOMPARE(*after.notes, "their notes");
    QCOMPARE(after.billing_week_end, "2024-03-09");
    QCOMPARE(after.revision, theirs.revision);
    QCOMPARE(int(after.line_items.size()), 2);
}

// The editor is told of other users' changes (as the main window passes them on): its own invoice changed
// by a colleague is announced with who and when before anything else is typed, "Reload" replaces what the
// window shows with what is stored, and a save after it is written over the colleague's revision. An
// invoice deleted meanwhile is announced without a Reload to offer.
void InvoiceEditorTest::colleagues_change_is_announced_at_once_and_reload_shows_it() {
    const int64_t id = add_invoice("VN-0008", "Draft", 2);
    InvoiceEditor* editor = open(id);
    auto* notice = child<QWidget>(editor, "change_notice");
    auto* reload = child<QPushButton>(editor, "reload_button");
    child<QPlainTextEdit>(editor, "notes_box")->setPlainText("my notes");
    // Without a change of its invoice the editor stays as it is.
    QVERIFY(!editor->follow_changes());
    QVERIFY(!notice->isVisible());

    // Kept open to the end of the test, because the same colleague deletes another invoice further
    // down.
    DatabaseManager colleague(m_dir->filePath("varnaby.db").toStdString(), DatabaseManager::Announce::Quiet);
    colleague.set_current_user_id(colleague.create_user("Casey Colleague", "", "Professional", 30));
    InvoiceData theirs;
    theirs.billing_entity_id = m_entity;
    theirs.billing_week_start = "2024-03-03";
    theirs.billing_week_end = "2024-03-09";
    theirs.notes = "their notes";
    const LineItem first = read(id).line_items.front();
    LineItemData kept;
    kept.id = first.id;
    kept.client_id = first.client_id;
    kept.billing_code_id = first.billing_code_id;
    kept.location_id = first.location_id;
    kept.service_date = first.service_date;
    kept.hours = first.hours;
    kept.rate = first.rate;
    kept.line_total = first.line_total;
    // Sends one line where two are stored. The missing one is thereby removed, which gives the
    // reload a visible effect on the list as well as on the notes.
    colleague.update_invoice(id, theirs, {kept});

    QVERIFY(editor->follow_changes());
    QVERIFY(notice->isVisible());
    const Invoice stored = read(id);
    // The expected time is taken from the stored record and put into words by the same function,
    // so the check does not depend on when the test runs.
    QCOMPARE(text_of(editor, "change_notice_text"),
             QString::fromStdString("Changed by Casey Colleague at " +
                                    core::change_time_text(stored.updated_at.value_or(""))));
    QVERIFY(reload->isEnabled());
    // Until Reload, the window keeps what was typed.
    QCOMPARE(child<QPlainTextEdit>(editor, "notes_box")->toPlainText(), "my notes");
    QCOMPARE(child<QTableView>(editor, "line_items_view")->model()->rowCount(), 2);

    // Reload discards "my notes" without a question, which the empty list of boxes below confirms;
    // the notice has already said what happened.
    reload->click();
    QVERIFY(!notice->isVisible());
    QCOMPARE(child<QPlainTextEdit>(editor, "notes_box")->toPlainText(), "their notes");
    QCOMPARE(child<QTableView>(editor, "line_items_view")->model()->rowCount(), 1);
    QVERIFY(m_desktop->boxes.empty());
    // A save now is written over the colleague's revision, not refused as stale.
    child<QPlainTextEdit>(editor, "notes_box")->setPlainText("after reload");
    child<QPushButton>(editor, "save_changes_button")->click();
    // Checks the boxes by kind, so the success message is allowed while a warning about a stale
    // record or an error fails the test with its own text.
    for (const auto& box : m_desktop->boxes) {
        QVERIFY2(box.kind != BoxKind::Warning && box.kind != BoxKind::Error, qPrintable(box.text));
    }
    QCOMPARE(*read(id).notes, "after reload");
    // One save raises the revision by exactly one, counted from the colleague's. This proves that
    // the editor took over the new revision on Reload.
    QCOMPARE(read(id).revision, stored.revision + 1);

    // The invoice deleted by the colleague: said so, with nothing to reload.
    const int64_t gone = add_invoice("VN-0010", "Draft", 1);
    InvoiceEditor* second = open(gone);
    // Deleted by the colleague's connection while the second editor is open. follow_changes must
    // still return true, with the button disabled because no record is left to load.
    QVERIFY(colleague.delete_invoice(gone));
    QVERIFY(second->follow_changes());
    QCOMPARE(text_of(second, "change_notice_text"), "Deleted by another user");
    QVERIFY(!child<QPushButton>(second, "reload_button")->isEnabled());
}

// Aims at the centre of the cell as it is laid out, so the row must be visible in the view. A
// failed check here ends this helper but not the calling test, which is why callers go on to check
// that a dialog appeared.
void InvoiceEditorTest::double_click_row(InvoiceEditor* editor, int row, int column) {
    auto* view = child<QTableView>(editor, "line_items_view");
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    const QPoint at = view->visualRect(view->model()->index(row, column)).center();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The same dialog class in its two modes; what differs is listed per opening.
void InvoiceEditorTest::dialog_differs_from_the_creators_data() {
    QTest::addColumn<QString>("opening"); // creator, editor add, editor edit
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("save_text");
    QTest::addColumn<QString>("first_city");
    QTest::addColumn<bool>("correction_block");
    // The rate shown after picking "Training" and then a billing code. The creator stays with the
    // rate of the service, 20.0; the editor takes the rate of the code.
    QTest::addColumn<QString>("rate_after_training_then_code");
    QTest::addColumn<QString>("hours_zero");
    QTest::addColumn<QString>("rate_zero");
    // Written out because rows are made before the store exists. It must match the 45.0 that the
    // test gives the code.
    const QString code_rate = "45.0";
    QTest::newRow("creator") << "creator"
                             << "Add Line Item"
                             << "Add Service Line Item" << QString::fromUtf8("💾 Add Line Item")
                             << "Choose a Location" << true << "20.0"
                             << "Error: Hours and rate must be positive numbers!"
                             << "Error: Hours and rate must be positive numbers!";
    // The two editor rows differ from the creator in accepting a rate of zero, in having no
    // correction fields, and in offering a real city first where the creator has a prompt. Between
    // themselves they differ in their wording only.
    QTest::newRow("editor, adding") << "editor add"
                                    << "Add Line Item"
                                    << "Add Service Line Item" << QString::fromUtf8("💾 Add Line Item")
                                    << "Austin" << false << code_rate
                                    << "Error: Hours and Rate must be valid positive numbers!"
                                    << "Success: Line item added successfully!";
    QTest::newRow("editor, editing") << "editor edit"
                                     << "Edit Line Item"
                                     << "Edit Service Line Item" << QString::fromUtf8("💾 Update Line Item")
                                     << "Austin" << false << code_rate
                                     << "Error: Hours and Rate must be valid positive numbers!"
                                     << "Success: Line item updated successfully!";
}

void InvoiceEditorTest::dialog_differs_from_the_creators() {
    QFETCH(QString, opening);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    QFETCH(QString, save_text);
    QFETCH(QString, first_city);
    QFETCH(bool, correction_block);
    QFETCH(QString, rate_after_training_then_code);
    QFETCH(QString, hours_zero);
    QFETCH(QString, rate_zero);
    core::set_now_override(creator_test::fixed_now);
    const BillingCode code = m_db->get_billing_codes().front();
    // Gives the code a rate that differs from the service's 20.0; with equal rates the check could
    // not tell which one the dialog used.
    m_db->update_billing_code(code.id, code.code, code.description, 45.0, code.category.value_or(""));
    const QString code_choice = QString::fromStdString(code.code + " - " + code.description);

    InvoiceEditor* editor = nullptr;
    if (opening == "creator") {
        // Opened on its own, as no creator screen is needed. The function that would receive the
        // finished line does nothing, so for this opening the messages alone are compared.
        auto* creator_dialog =
            new LineItemDialog(nullptr, LineItemDialog::Rules::ServiceRates, m_db.get(),
                               {m_db->get_clients(), m_db->get_billing_codes(), m_db->get_locations()},
                               [](const core::LineItemDraft&) {});
        creator_dialog->show();
    } else {
        editor = open(add_invoice("VN-0007", "Draft", 1));
        if (opening == "editor add") {
            child<QPushButton>(editor, "add_item_button")->click();
        } else {
            double_click_row(editor, 0, EditorItemsModel::Client);
        }
    }
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    QCOMPARE(d->windowTitle(), title);
    QCOMPARE(d->findChild<QLabel*>("line_item_heading")->text(), heading);
    QCOMPARE(d->findChild<QPushButton*>("save_line_item_button")->text(), save_text);
    QCOMPARE(d->findChild<QComboBox*>("service_city_combo")->itemText(0), first_city);
    QCOMPARE(d->findChild<QCheckBox*>("correction_check") != nullptr, correction_block);
    // An edited line shows its own date, 4 March; a new line starts with today, 6 March by the
    // pinned clock.
    QCOMPARE(d->findChild<QLineEdit*>("service_date_entry")->text(),
             opening == "editor edit" ? QString("2024-03-04") : QString("2024-03-06"));

    // The order of these two picks matters: the code is chosen last, so the rate that remains
    // shows whether a code may replace the rate of a service.
    pick(d->findChild<QComboBox*>("service_provided_combo"), "Training");
    pick(d->findChild<QComboBox*>("billing_code_combo"), code_choice);
    QCOMPARE(d->findChild<QLineEdit*>("rate_entry")->text(), rate_after_training_then_code);

    // The creator begins with a prompt instead of a city, so one is picked before saving; the
    // message compared is then about hours and rate.
    pick(d->findChild<QComboBox*>("service_city_combo"), "Austin");
    // Hours are zero and the rate is valid, so the message is about the hours. Afterwards the
    // roles are swapped: hours of 2 with a rate of 0.
    type_into(d->findChild<QLineEdit*>("hours_entry"), "0");
    type_into(d->findChild<QLineEdit*>("rate_entry"), "10");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().title + ": " + m_desktop->boxes.back().text, hours_zero);
    type_into(d->findChild<QLineEdit*>("hours_entry"), "2");
    type_into(d->findChild<QLineEdit*>("rate_entry"), "0");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().title + ": " + m_desktop->boxes.back().text, rate_zero);
    if (editor != nullptr) {
        // Adding leaves the original line plus one; editing still has one. In both cases the zero
        // rate must have reached the editor's list, and back() is the line concerned.
        const int rows = opening == "editor add" ? 2 : 1;
        QCOMPARE(int(editor->line_items().size()), rows);
        QCOMPARE(editor->line_items().back().draft.rate, 0.0);
        QCOMPARE(editor->line_items().back().draft.hours, 2.0);
    }
    core::set_now_override({});
}

void InvoiceEditorTest::added_items_change_the_list_and_the_totals() {
    // Created before the dialog opens, because it offers two clients and the pick below must not
    // be the one preset.
    m_db->create_client("Client Two");
    InvoiceEditor* editor = open(add_invoice("VN-0007", "Draft", 1));
    child<QPushButton>(editor, "add_item_button")->click();
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    QCOMPARE(d->findChild<QComboBox*>("client_combo")->count(), 2);
    pick(d->findChild<QComboBox*>("client_combo"), "Client Two");
    pick(d->findChild<QComboBox*>("service_city_combo"), "Austin");
    type_into(d->findChild<QLineEdit*>("hours_entry"), "1.5");
    type_into(d->findChild<QLineEdit*>("rate_entry"), "40");
    // The dialog shows 1.5 × 40 = 60 without the fee. In the list the same line appears as $72.50,
    // as that column includes the 12.50 of the city.
    QCOMPARE(d->findChild<QLabel*>("line_total_label")->text(), "Line Total: $60.00");
    d->findChild<QPushButton*>("save_line_item_button")->click();

    QCOMPARE(m_desktop->boxes.back().text, "Line item added successfully!");
    QTRY_VERIFY(dialog() == nullptr);
    QCOMPARE(int(editor->line_items().size()), 2);
    QAbstractItemModel* model = child<QTableView>(editor, "line_items_view")->model();
    QCOMPARE(model->index(1, EditorItemsModel::Client).data().toString(), "Client Two");
    QCOMPARE(model->index(1, EditorItemsModel::Service).data().toString(), "PSS");
    QCOMPARE(model->index(1, EditorItemsModel::Total).data().toString(), "$72.50");
    QCOMPARE(text_of(editor, "line_items_heading"), QString::fromUtf8("📋 Line Items (2 items)"));
    // The stored line brings 80 and a fee of 12.50, the new one 60 and another 12.50: a subtotal
    // of 140, fees of 25 and a total of 165, all before anything is saved.
    QCOMPARE(text_of(editor, "subtotal_value"), "$140.00");
    QCOMPARE(text_of(editor, "out_of_area_value"), "$25.00");
    QCOMPARE(text_of(editor, "total_value"), "$165.00");
}

// The city's fee rose after the line was billed: changing only the line's notes keeps its fee and the
// invoice's total; the screen says both fees, and the saved amounts are the ones it showed.
void InvoiceEditorTest::edited_notes_keep_the_stored_fee() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    // Raised after the invoice was stored, so the line holds 12.50 while the city now says 20.
    // With the fee replaced, the total would become 120 instead of 112.50.
    m_db->update_location(m_location, "Austin", "TX", 20.0);
    InvoiceEditor* editor = open(id);
    double_click_row(editor, 0, EditorItemsModel::Client);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    QCOMPARE(d->findChild<QLabel*>("out_of_area_label")->text(),
             QString::fromUtf8("Stored fee: $12.50 \u00b7 City's fee today: $20.00"));
    d->findChild<QPlainTextEdit*>("service_notes_text")->setPlainText("called back");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QTRY_VERIFY(dialog() == nullptr);
    QCOMPARE(text_of(editor, "total_value"), "$112.50");
    child<QPushButton>(editor, "save_changes_button")->click();
    const Invoice saved = read(id);
    // The -1 stands for a missing value. It cannot equal the expected fee, so an empty field fails
    // the comparison.
    QCOMPARE(saved.line_items.at(0).out_of_area_fee.value_or(-1), 12.5);
    QCOMPARE(QString::fromStdString(saved.line_items.at(0).notes.value_or("")), "called back");
    QCOMPARE(saved.total_amount.value_or(-1), 112.5);
    QCOMPARE(saved.out_of_area_total.value_or(-1), 12.5);
}

void InvoiceEditorTest::withdrawn_city_keeps_the_stored_fee_data() {
    // Holds the object name of the widget to change; the test finds out from it how the value has
    // to be entered.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("line_total");
    QTest::newRow("notes") << "service_notes_text"
                           << "called back" << 80.0;
    // The one row where the amount moves: 3 × 40 = 120. The others keep 2 × 40 = 80, because
    // notes, date, place and client do not enter the calculation.
    QTest::newRow("hours") << "hours_entry"
                           << "3" << 120.0;
    QTest::newRow("date") << "service_date_entry"
                          << "2024-03-05" << 80.0;
    QTest::newRow("location") << "service_location_combo"
                              << "Home" << 80.0;
    QTest::newRow("client") << "client_combo"
                            << "Client Two" << 80.0;
}

// The line's city was withdrawn after its fee rose: whichever field is edited, the line keeps the fee it was
// billed with, and the screen says both fees, as for a city still active.
void InvoiceEditorTest::withdrawn_city_keeps_the_stored_fee() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(double, line_total);
    m_db->create_client("Client Two");
    const int64_t id = add_invoice("VN-0007", "Draft", 1);
    // The fee must rise before the city is withdrawn, and both after the invoice is stored. That
    // leaves three facts to tell apart: the billed fee, today's fee and an inactive city.
    QVERIFY(m_db->update_location(m_location, "Austin", "TX", 20.0));
    QVERIFY(m_db->delete_location(m_location)); // used by the invoice: withdrawn, not removed
    // An optional holding false means the record is still there but inactive. An empty optional
    // would not equal it, so a city removed altogether fails here.
    QCOMPARE(m_db->get_reference_active(ReferenceKind::Location, m_location), std::optional<bool>(false));
    InvoiceEditor* editor = open(id);

    editor->edit_line_item_by_index(0);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    QCOMPARE(d->findChild<QComboBox*>("service_city_combo")->currentText(), "Austin (inactive)");
    const QString notice = QString::fromUtf8("Stored fee: $12.50 \u00b7 City's fee today: $20.00");
    QCOMPARE(d->findChild<QLabel*>("out_of_area_label")->text(), notice);
    // The type of the widget decides how the value gets in. A search by name and type finds
    // nothing when the type differs, so notes are set as text, choices are picked from their list,
    // and hours or date are typed.
    if (auto* notes = d->findChild<QPlainTextEdit*>(field)) {
        notes->setPlainText(value);
    } else if (auto* box = d->findChild<QComboBox*>(field)) {
        pick(box, value);
    } else {
        type_into(d->findChild<QLineEdit*>(field), value);
    }
    // Checked a second time because editing a field makes the dialog work out its values again,
    // and that must not replace the stored fee.
    QCOMPARE(d->findChild<QLabel*>("out_of_area_label")->text(), notice);
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().text, "Line item updated successfully!");
    QTRY_VERIFY(dialog() == nullptr);
    QCOMPARE(text_of(editor, "out_of_area_value"), "$12.50");

    child<QPushButton>(editor, "save_changes_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Changes Saved");
    const Invoice saved = read(id);
    QCOMPARE(saved.line_items.at(0).location_id, m_location);
    QCOMPARE(saved.line_items.at(0).out_of_area_fee.value_or(-1), 12.5);
    QCOMPARE(saved.line_items.at(0).line_total, line_total);
    QCOMPARE(saved.out_of_area_total.value_or(-1), 12.5);
    // The fee is added once on top of the line: 80 + 12.50 = 92.50, or 120 + 12.50 = 132.50 in the
    // row that changes the hours.
    QCOMPARE(saved.total_amount.value_or(-1), line_total + 12.5);
}

void InvoiceEditorTest::double_click_edits_the_item_with_its_stored_values() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    // Written straight into the store, to the line with the lowest id, which is the first of this
    // invoice. It gets a service kind of its own and loses its place; the second line remains as a
    // comparison.
    m_db->execute_query("UPDATE invoice_items SET service_provided = 'Training', service_location = NULL "
                        "WHERE id = (SELECT MIN(id) FROM invoice_items)");
    InvoiceEditor* editor = open(id);
    QAbstractItemModel* model = child<QTableView>(editor, "line_items_view")->model();
    QCOMPARE(model->index(0, EditorItemsModel::Service).data().toString(), "Training");
    QCOMPARE(model->index(1, EditorItemsModel::Service).data().toString(), "PSS");

    double_click_row(editor, 0, EditorItemsModel::Hours);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    const BillingCode code = m_db->get_billing_codes().front();
    QCOMPARE(d->findChild<QComboBox*>("client_combo")->currentText(), "Client One");
    QCOMPARE(d->findChild<QComboBox*>("service_provided_combo")->currentText(), "Training");
    QCOMPARE(d->findChild<QComboBox*>("billing_code_combo")->currentText(),
             QString::fromStdString(code.code + " - " + code.description));
    QCOMPARE(d->findChild<QComboBox*>("service_city_combo")->currentText(), "Austin");
    // Stored fee and city fee are equal here, so the label names one amount. Both are named only
    // when they differ.
    QCOMPARE(d->findChild<QLabel*>("out_of_area_label")->text(), "Out of Area Fee: $12.50");
    // The place was set to NULL above, so this is the dialog's preset and not a stored value.
    QCOMPARE(d->findChild<QComboBox*>("service_location_combo")->currentText(), "Community");
    QCOMPARE(d->findChild<QLineEdit*>("hours_entry")->text(), "2.0");
    QCOMPARE(d->findChild<QLineEdit*>("rate_entry")->text(), "40.0");
    QCOMPARE(d->findChild<QLabel*>("line_total_label")->text(), "Line Total: $80.00");
    d->close();

    // The delete button keeps its own double-click; the marker edits like the rest of the row.
    m_desktop->answers = {Answer::No, Answer::No};
    auto* view = child<QTableView>(editor, "line_items_view");
    const QRect actions = view->visualRect(model->index(1, EditorItemsModel::Actions));
    // The buttons are painted by the delegate and are not widgets, so there is nothing to find by
    // name. The delegate is asked where it draws them: 0 is the edit marker and 1 the delete
    // button.
    auto* delegate =
        qobject_cast<gui::RowButtonDelegate*>(view->itemDelegateForColumn(EditorItemsModel::Actions));
    QVERIFY(delegate != nullptr);
    // Uses up the first of the two No answers queued above; the Delete key further down uses the
    // second. Both lines therefore remain for the last step.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, delegate->button_rect(actions, 1).center());
    QCOMPARE(m_desktop->boxes.back().title, "Delete Line Item");
    QTRY_VERIFY(dialog() == nullptr);
    // From the keyboard: Delete asks about the current row, Return edits it.
    view->setCurrentIndex(model->index(0, EditorItemsModel::Date));
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(m_desktop->boxes.back().text,
             "Delete line item for Client One on 2024-03-04?\n\nThis action cannot be undone.");
    // The rectangle belongs to the second row although the first is current. The dialog must show
    // 5 March, so the row clicked counts and not the current one.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, delegate->button_rect(actions, 0).center());
    QVERIFY(dialog() != nullptr);
    QCOMPARE(dialog()->findChild<QLineEdit*>("service_date_entry")->text(), "2024-03-05");
}

void InvoiceEditorTest::edited_item_is_saved_in_place_and_stays_a_correction() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    // Marks the first line as a correction directly in the store. The editor's dialog has no
    // fields for this, so the three values have to pass through editing and saving unseen.
    m_db->execute_query(
        "UPDATE invoice_items SET is_correction = 1, original_invoice = 'VN-0003', "
        "correction_reason = 'Hours correction' WHERE id = (SELECT MIN(id) FROM invoice_items)");
    const Invoice before = read(id);
    InvoiceEditor* editor = open(id);
    double_click_row(editor, 0, EditorItemsModel::Date);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    // 3 × 40 = 120, and with the fee of 12.50 the list shows $132.50. The stored line total
    // further down is 120, without the fee.
    type_into(d->findChild<QLineEdit*>("hours_entry"), "3");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().text, "Line item updated successfully!");
    QCOMPARE(child<QTableView>(editor, "line_items_view")
                 ->model()
                 ->index(0, EditorItemsModel::Total)
                 .data()
                 .toString(),
             "$132.50");

    child<QPushButton>(editor, "save_changes_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Changes Saved");
    const Invoice after = read(id);
    QCOMPARE(int(after.line_items.size()), 2);
    QCOMPARE(after.line_items[0].id, before.line_items[0].id);
    QCOMPARE(after.line_items[0].hours, 3.0);
    QCOMPARE(after.line_items[0].line_total, 120.0);
    QCOMPARE(after.line_items[0].is_correction.value_or(0), 1);
    QCOMPARE(QString::fromStdString(after.line_items[0].original_invoice.value_or("")), "VN-0003");
    QCOMPARE(QString::fromStdString(after.line_items[0].correction_reason.value_or("")), "Hours correction");
    // add_invoice sets no service kind; the one shown for such a line is what the save writes.
    QCOMPARE(QString::fromStdString(after.line_items[0].service_provided.value_or("")), "PSS");
    QCOMPARE(after.line_items[1].id, before.line_items[1].id);
    // The edited line brings 120 and the untouched one 20, which gives 140; with the fee of 12.50
    // the total is 152.50.
    QCOMPARE(*after.subtotal, 140.0);
    QCOMPARE(*after.total_amount, 152.5);
}

void InvoiceEditorTest::unknown_client_name_is_refused_with_nothing_written() {
    const int64_t id = add_invoice("VN-0007", "Draft", 1);
    InvoiceEditor* editor = open(id);
    child<QPushButton>(editor, "add_item_button")->click();
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    // Typed without a pick, so the box holds a text with no client behind it. City, hours and rate
    // are filled in correctly, which leaves the name as the one reason to refuse.
    type_into(d->findChild<QComboBox*>("client_combo"), "Walk-in Visitor");
    pick(d->findChild<QComboBox*>("service_city_combo"), "Austin");
    type_into(d->findChild<QLineEdit*>("hours_entry"), "1");
    type_into(d->findChild<QLineEdit*>("rate_entry"), "10");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    // A typed name is no record: refused in the dialog, which stays open.
    QCOMPARE(m_desktop->boxes.back().title, "Error");
    QCOMPARE(m_desktop->boxes.back().text,
             "'Walk-in Visitor' is not in the list of clients. Choose one from the list.");
    QVERIFY(d->isVisible());
    QCOMPARE(int(editor->line_items().size()), 1);
    d->close();

    // A line whose client was deleted meanwhile is named in words on saving.
    const int64_t gone = m_db->create_client("James Whitfield");
    child<QPushButton>(editor, "add_item_button")->click();
    d = dialog();
    QVERIFY(d != nullptr);
    pick(d->findChild<QComboBox*>("client_combo"), "James Whitfield");
    pick(d->findChild<QComboBox*>("service_city_combo"), "Austin");
    type_into(d->findChild<QLineEdit*>("hours_entry"), "1");
    type_into(d->findChild<QLineEdit*>("rate_entry"), "10");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(int(editor->line_items().size()), 2);
    // The new line exists in the editor alone, so no stored invoice uses this client and it is
    // really removed. A client in use would merely be withdrawn and could still be saved.
    QVERIFY(m_db->delete_client(gone));
    // Changed along with the line, so that the check for Draft below shows the save was refused as
    // a whole.
    child<QComboBox>(editor, "status_box")->setCurrentText("Sent");

    child<QPushButton>(editor, "save_changes_button")->click();

    QCOMPARE(m_desktop->boxes.back().title, "Save Error");
    QCOMPARE(m_desktop->boxes.back().text,
             QString("Failed to save changes:\n\nThe client 'James Whitfield' no longer exists."));
    QVERIFY(editor->isVisible());
    const Invoice after = read(id);
    QCOMPARE(*after.status, "Draft");
    QCOMPARE(int(after.line_items.size()), 1);
}

void InvoiceEditorTest::unreadable_choices_open_no_dialog() {
    InvoiceEditor* editor = open(add_invoice("VN-0007", "Draft", 1));
    // Closed after the editor has opened, so the failure hits the reading of clients, codes and
    // cities for the dialog. The error must come instead of the dialog, not together with an empty
    // one.
    m_db->close();
    child<QPushButton>(editor, "add_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Error");
    QCOMPARE(m_desktop->boxes.back().text, "Failed to load data: the database connection is closed");
    QVERIFY(dialog() == nullptr);
}

namespace {

// Puts the history list into a window of its own, as it needs a parent with a layout. The frame
// owns the list and has no parent itself, so it is cleanup that removes both; callers must not
// delete the returned pointer.
InvoiceHistoryManager* build_history(DatabaseManager* db) {
    auto* frame = new QFrame();
    frame->resize(1000, 700);
    auto* grid = new QGridLayout(frame);
    grid->setColumnStretch(0, 1);
    auto* history = new InvoiceHistoryManager(frame, db);
    grid->addWidget(history, 0, 0);
    grid->setRowStretch(0, 1);
    frame->show();
    return history;
}

// Searches by invoice number, so tests do not depend on how the list is sorted. A missing invoice
// gives a readable text that fails the comparison instead of an invalid index.
QString list_cell(InvoiceHistoryManager* history, const QString& number, int column) {
    auto* model = history->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, gui::InvoiceListModel::Number).data().toString() == number) {
            return model->index(row, column).data().toString();
        }
    }
    return "(not listed)";
}

} // namespace

void InvoiceEditorTest::history_edit_button_opens_the_editor_and_reloads_after_saving() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceHistoryManager* history = build_history(m_db.get());
    QCOMPARE(list_cell(history, "VN-0007", gui::InvoiceListModel::Total), "$112.50");
    history->open_invoice(read(id));
    auto* detail = creator_test::open_window<InvoiceDetailWindow>("invoice_detail_window");
    QVERIFY(detail != nullptr);
    detail->findChild<QPushButton*>("edit_invoice_button")->click();
    // The detail window must be gone once the editor is open; otherwise it would go on showing the
    // invoice as it was before the editing.
    QTRY_VERIFY(creator_test::open_window("invoice_detail_window") == nullptr);
    auto* editor = creator_test::open_window<InvoiceEditor>("invoice_editor");
    QVERIFY(editor != nullptr);
    QVERIFY(m_desktop->boxes.empty());

    m_desktop->answers = {Answer::Yes};
    editor->delete_line_item_by_index(0);
    editor->findChild<QPushButton*>("save_changes_button")->click();

    // The test does not refresh the list itself. The new total of $20.00 and the count of 1 appear
    // because saving in the editor makes the history load again.
    QCOMPARE(list_cell(history, "VN-0007", gui::InvoiceListModel::Total), "$20.00");
    QCOMPARE(list_cell(history, "VN-0007", gui::InvoiceListModel::Items), "1");
}

void InvoiceEditorTest::history_revert_then_edit() {
    add_invoice("VN-0007", "Paid", 1);
    InvoiceHistoryManager* history = build_history(m_db.get());
    // Two replies, since a paid invoice asks twice before it is reverted. The editor must then
    // open on the reverted record and show Draft, not the Paid of the record passed in.
    m_desktop->answers = {Answer::Yes, Answer::Yes};
    history->edit_invoice(history->invoices_data().at(0));

    auto* editor = creator_test::open_window<InvoiceEditor>("invoice_editor");
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->findChild<QLabel*>("mode_line")->text(), "Mode: Full Edit | Status: Draft");
    QVERIFY(!editor->findChild<QPlainTextEdit*>("notes_box")->toPlainText().contains("Status changed"));
    // The id is taken from the list after the revert. The single entry shows that the change went
    // into the status history, while the notes stay free of it.
    const std::vector<StatusChange> changes = m_db->get_status_history(history->invoices_data().at(0).id);
    QCOMPARE(changes.size(), size_t{1});
    QCOMPARE(QString::fromStdString(changes[0].note.value_or("")),
             QString("Status reverted from 'Paid' to 'Draft' for editing"));
    QCOMPARE(int(editor->line_items().size()), 1);
    QCOMPARE(list_cell(history, "VN-0007", gui::InvoiceListModel::Status), "Draft");

    // Cancelled: only the warning.
    delete editor;
    add_invoice("VN-0008", "Cancelled", 1);
    history->refresh_invoices();
    for (const auto& inv : history->invoices_data()) {
        if (inv.invoice_number == "VN-0008") {
            history->edit_invoice(inv);
        }
    }
    QCOMPARE(m_desktop->boxes.back().title, "Cannot Edit");
    QVERIFY(creator_test::open_window("invoice_editor") == nullptr);
}

void InvoiceEditorTest::history_failing_revert_opens_no_editor() {
    add_invoice("VN-0007", "Sent", 1);
    InvoiceHistoryManager* history = build_history(m_db.get());
    // Copied out of the list, so it remains unchanged whatever the history does with its own
    // records during the call.
    const Invoice record = history->invoices_data().at(0);
    // Makes each update of an invoice fail inside the database while reading still works. This
    // differs from a closed connection: the list can load afterwards and show the status as Sent.
    // The text given here must come back inside the error box.
    m_db->execute_query("CREATE TRIGGER refuse BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'disk is "
                        "locked by test'); END");
    m_desktop->answers = {Answer::Yes, Answer::Yes};

    history->edit_invoice(record);

    QCOMPARE(m_desktop->boxes.back().title, "Database Error");
    QCOMPARE(m_desktop->boxes.back().text,
             "Failed to update invoice status:\n\nFailed to update invoice status: disk is locked by test");
    QVERIFY(creator_test::open_window("invoice_editor") == nullptr);
    QCOMPARE(list_cell(history, "VN-0007", gui::InvoiceListModel::Status), "Sent");
}

// Creates the application object and runs the slots of the class. The tests defined after this
// point run as well, because Qt Test goes by the class declaration and not by where a body stands.
// The generated file is included here because the class is declared in a source file, not in a
// header.
QTEST_MAIN(InvoiceEditorTest)
#include "invoice_editor_test.moc"

// A Draft whose line names a client withdrawn afterwards: the line's hours are changed and saved; it keeps
// its id and its client, and the totals follow.
void InvoiceEditorTest::withdrawn_client_line_is_edited_and_keeps_its_client() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    QVERIFY(m_db->delete_client(m_client)); // used by the invoice: withdrawn, not removed
    // A missing flag would count as 1, that is active, and fail here. The record itself must still
    // exist, as the pointer is used unchecked.
    QCOMPARE(m_db->get_client_by_id(m_client)->active.value_or(1), int64_t(0));
    m_db->create_client("Client Two");
    const Invoice before = read(id);
    InvoiceEditor* editor = open(id);

    editor->edit_line_item_by_index(0);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    auto* clients = d->findChild<QComboBox*>("client_combo");
    QCOMPARE(clients->currentText(), "Client One (inactive)");
    // Two entries: the active Client Two and the line's own withdrawn client, which is listed
    // because this line uses it.
    QCOMPARE(clients->count(), 2);
    type_into(d->findChild<QLineEdit*>("hours_entry"), "3");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().text, "Line item updated successfully!");
    QTRY_VERIFY(dialog() == nullptr);

    // A new line chooses among active clients only.
    child<QPushButton>(editor, "add_item_button")->click();
    QVERIFY(dialog() != nullptr);
    QCOMPARE(dialog()->findChild<QComboBox*>("client_combo")->count(), 1);
    QCOMPARE(dialog()->findChild<QComboBox*>("client_combo")->itemText(0), "Client Two");
    dialog()->close();
    QTRY_VERIFY(dialog() == nullptr);

    child<QPushButton>(editor, "save_changes_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Changes Saved");
    const Invoice after = read(id);
    QCOMPARE(int(after.line_items.size()), 2);
    QCOMPARE(after.line_items[0].id, before.line_items[0].id);
    // The name shown carries "(inactive)", but what is saved must be the original id, so the added
    // word may not lead to a lookup by name.
    QCOMPARE(after.line_items[0].client_id, m_client);
    QCOMPARE(after.line_items[0].hours, 3.0);
    QCOMPARE(after.line_items[0].line_total, 120.0);
    // 120 for the edited line and 20 for the other make 140, and the unchanged fee of 12.50 brings
    // the total to 152.50.
    QCOMPARE(*after.subtotal, 140.0);
    QCOMPARE(*after.total_amount, 152.5);
}

// A line whose billing code is no longer active is preset to its own code, not to the first in the list.
void InvoiceEditorTest::withdrawn_code_is_kept_not_replaced_by_another() {
    // Deliberately not the first code, since a dialog falling back to the first entry would then
    // go unnoticed. at() throws when the store has fewer than four codes.
    const BillingCode own = m_db->get_billing_codes().at(3);
    // Must come before add_invoice, which reads this member for the lines it writes.
    m_code = own.id;
    const int64_t id = add_invoice("VN-0007", "Draft", 1);
    QVERIFY(m_db->delete_billing_code(own.id));
    InvoiceEditor* editor = open(id);
    editor->edit_line_item_by_index(0);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    QCOMPARE(d->findChild<QComboBox*>("billing_code_combo")->currentText(),
             QString::fromStdString(own.code + " - " + own.description + " (inactive)"));
    d->findChild<QPlainTextEdit*>("service_notes_text")->setPlainText("reviewed");
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QTRY_VERIFY(dialog() == nullptr);
    child<QPushButton>(editor, "save_changes_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Changes Saved");
    // The line was saved with a change to its notes, so it really went through the dialog; its
    // code must be the withdrawn one all the same.
    QCOMPARE(read(id).line_items.at(0).billing_code_id, own.id);
    QCOMPARE(QString::fromStdString(read(id).line_items.at(0).notes.value_or("")), "reviewed");
}

// The editor's own stored lines are not duplicates of themselves; other invoices' lines are; the period is
// the one entered.
void InvoiceEditorTest::guards_in_the_editor() {
    // Shares client, code and date with the first line of VN-0007, as add_invoice builds both in
    // the same way. The second line, on 5 March, has no counterpart here.
    const int64_t other = add_invoice("VN-0006", "Sent", 1); // Client One, 2024-03-04
    QVERIFY(other > 0);
    const int64_t id = add_invoice("VN-0007", "Draft", 2); // 2024-03-04 and 2024-03-05
    InvoiceEditor* editor = open(id);

    // Changing the notes of the line that VN-0006 also bills asks about VN-0006 only.
    editor->edit_line_item_by_index(0);
    LineItemDialog* d = dialog();
    QVERIFY(d != nullptr);
    m_desktop->answers = {Answer::No};
    d->findChild<QPushButton*>("save_line_item_button")->click();
    const auto& box = m_desktop->boxes.back();
    // The text names VN-0006 alone. The edited line is itself stored under VN-0007 with the same
    // client, code and date, and must not be reported as its own double.
    QCOMPARE(box.title, "Possible Double Billing");
    QCOMPARE(box.text, QString("Client One already has %1 on 2024-03-04 on invoice VN-0006 (Sent).\n\n"
                               "Add this line anyway?")
                           .arg(QString::fromStdString(m_db->get_billing_code_by_id(m_code)->code)));
    // A No returns to the dialog with its entries, so it has to be closed by hand before the next
    // line can be edited.
    QVERIFY(d->isVisible());
    d->close();
    QTRY_VERIFY(dialog() == nullptr);

    // A period entered without 2024-03-05 makes the second line's date a question.
    child<QLineEdit>(editor, "billing_week_end_entry")->setText("2024-03-04");
    // This line has no double on VN-0006, so the date is the one thing to ask about. The period in
    // the question ends on 4 March, the value just typed and not the stored 9 March.
    editor->edit_line_item_by_index(1);
    d = dialog();
    QVERIFY(d != nullptr);
    m_desktop->answers = {Answer::No};
    d->findChild<QPushButton*>("save_line_item_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Date Outside Billing Week");
    QCOMPARE(m_desktop->boxes.back().text,
             "2024-03-05 is not within the billing week 2024-03-03 to 2024-03-04.\n\nAdd it anyway?");
    d->close();
    QTRY_VERIFY(dialog() == nullptr);

    // On saving, both findings are asked about; No writes nothing.
    m_desktop->answers = {Answer::Yes, Answer::No};
    // The dates are asked about first and get Yes, the double billing second and gets No. The last
    // box is therefore the one about double billing, and the stored end date still says 9 March.
    child<QPushButton>(editor, "save_changes_button")->click();
    QCOMPARE(m_desktop->boxes.back().title, "Possible Double Billing");
    QVERIFY(m_desktop->boxes.back().text.endsWith("Save this invoice anyway?"));
    QCOMPARE(read(id).billing_week_end, std::string("2024-03-09"));
    QVERIFY(editor->isVisible());
}
