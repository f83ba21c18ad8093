/*
 * Drives the invoice editor against a real store in a temporary folder and checks its labels, its
 * message boxes and what ends up stored. init makes a new store for each test, add_invoice puts an
 * invoice in it, open shows the editor on it, and child finds the widgets by object name. Answers
 * to questions must be put in m_desktop->answers before the call that asks, and the boxes shown
 * are read back from m_desktop->boxes. read fetches the stored invoice again, so screen and store
 * can be compared separately.
 */
#include "database/database_manager.h"
#include "gui/editor_items_model.h"
#include "gui/invoice_editor.h"
#include "platform/desktop.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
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

using platform::Answer;
using platform::BoxKind;

class InvoiceEditorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entry_by_status_data();
    void entry_by_status();
    void failing_revert_shows_database_error();
    void editor_shows_the_invoice();
    void totals_fall_back_to_the_items_when_no_subtotal_is_stored();
    void deletes_change_the_list_but_not_the_totals_or_count();
    void invalid_positions_are_reported();
    void row_under_the_pointer_is_coloured();
    void save_writes_the_edited_invoice();
    void invalid_period_is_refused_and_the_editor_stays();

private:
    int64_t add_invoice(const std::string& number, const std::string& status, int items);
    // Dereferences the optional unchecked, so the id must be of a stored invoice and the
    // connection must be open.
    Invoice read(int64_t id) const { return *m_db->get_invoice_by_id(id); }
    InvoiceEditor* open(int64_t id);
    // qFatal ends the whole run, so callers use the result without a null check. A widget that is
    // renamed or built as another type shows up here by its name instead of as a crash.
    template <typename T> T* child(InvoiceEditor* editor, const char* name) const {
        T* found = editor->findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no child named %s", name);
        }
        return found;
    }
    QString text_of(InvoiceEditor* editor, const char* name) const {
        return child<QLabel>(editor, name)->text();
    }

    // Built in this order by init and reset in the opposite order by cleanup, because the database
    // file lies inside the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::TestDesktop> m_desktop;
    std::unique_ptr<DatabaseManager> m_db;
    // Ids of the records that init creates and add_invoice puts on its lines. They are valid for
    // the current test's store and are overwritten by the next init.
    int64_t m_client = 0;
    int64_t m_code = 0;
    int64_t m_location = 0;
    int64_t m_entity = 0;
};

void InvoiceEditorTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_desktop = std::make_unique<platform::TestDesktop>();
    m_db = std::make_unique<DatabaseManager>(m_dir->filePath("varnaby.db").toStdString());
    m_db->create_tables();
    m_client = m_db->create_client("Client One");
    // front needs a non-empty list, so this relies on a new store already holding billing codes
    // once create_tables has run.
    m_code = m_db->get_billing_codes().front().id;
    m_location = m_db->create_location("Austin", "TX", 12.5);
    m_entity = m_db->create_billing_entity("Payer One");
}

void InvoiceEditorTest::cleanup() {
    // Popups of combo boxes are top-level too and die with their box, so only parentless windows go.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->parent() == nullptr) {
            windows << w;
        }
    }
    // Deleting one window can destroy another on the list. Its QPointer is then null, and deleting
    // null does nothing, where a plain pointer would be deleted twice.
    for (const auto& w : windows) {
        delete w.data();
    }
    // The store goes after the windows, since the editors were given the bare pointer from
    // m_db.get(), and the folder goes last because it holds the database file.
    m_db.reset();
    m_desktop.reset();
    m_dir.reset();
}

// An invoice of `items` lines: the first 2 hours at 40 with the city's fee, the others 1 hour at 20 and none.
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
        // One digit is appended to the fixed text, which holds for up to six items: item 0 falls
        // on 2024-03-04 and item 5 on 2024-03-09, the last day of the billing week.
        line.service_date = "2024-03-0" + std::to_string(4 + i);
        line.service_location = "Office";
        line.hours = i == 0 ? 2.0 : 1.0;
        line.rate = i == 0 ? 40.0 : 20.0;
        line.out_of_area_fee = i == 0 ? 12.5 : 0.0;
        line.line_total = line.hours * line.rate;
        data.subtotal += line.line_total;
        data.out_of_area_total += line.out_of_area_fee;
        lines.push_back(line);
    }
    // Fees are summed apart from the line totals. Two items give 80 + 20 = 100 and a fee of 12.5,
    // so 112.5 in all; three items give 120 and 132.5.
    data.total_amount = data.subtotal + data.out_of_area_total;
    return m_db->create_invoice(data, lines);
}

// Hands the editor the record as the list query returns it, not the one read by id. An id that is
// not in the list would pass on a default-constructed Invoice.
InvoiceEditor* InvoiceEditorTest::open(int64_t id) {
    Invoice listed;
    for (const auto& inv : m_db->get_invoices()) {
        if (inv.id == id) {
            listed = inv;
        }
    }
    return InvoiceEditor::open_invoice_editor(nullptr, m_db.get(), listed);
}

// Each row gives the answers in the order they are asked. The number of boxes equals the number of
// answers except for the cancelled invoice, whose single box is a warning that takes none. Entry
// is carried as an int and cast back in the comparison.
void InvoiceEditorTest::entry_by_status_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<int>>("answers"); // 1 = Yes, 0 = No
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("stored_status");
    using E = InvoiceEditor::Entry;
    QTest::newRow("draft opens at once") << "Draft" << QList<int>{} << int(E::Open) << 0 << "Draft";
    QTest::newRow("cancelled warns") << "Cancelled" << QList<int>{} << int(E::Refused) << 1 << "Cancelled";
    QTest::newRow("sent, yes twice") << "Sent" << QList<int>{1, 1} << int(E::Reverted) << 2 << "Draft";
    QTest::newRow("paid, yes twice") << "Paid" << QList<int>{1, 1} << int(E::Reverted) << 2 << "Draft";
    QTest::newRow("sent, no at first") << "Sent" << QList<int>{0} << int(E::Refused) << 1 << "Sent";
    QTest::newRow("paid, no at second") << "Paid" << QList<int>{1, 0} << int(E::Refused) << 2 << "Paid";
}

void InvoiceEditorTest::entry_by_status() {
    QFETCH(QString, status);
    QFETCH(QList<int>, answers);
    QFETCH(int, entry);
    QFETCH(int, boxes);
    QFETCH(QString, stored_status);
    const int64_t id = add_invoice("VN-0007", status.toStdString(), 1);
    for (const int a : answers) {
        m_desktop->answers.push_back(a == 1 ? Answer::Yes : Answer::No);
    }

    QCOMPARE(int(InvoiceEditor::prepare_for_editing(nullptr, m_db.get(), read(id))), entry);

    // A count too high means an extra question or message, one too low that a question was
    // skipped; the indexed checks below depend on it.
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
    if (status == "Sent" || status == "Paid") {
        QCOMPARE(m_desktop->boxes[0].title, "Edit Sent/Paid Invoice");
        QCOMPARE(
            m_desktop->boxes[0].text,
            QString::fromUtf8("Invoice VN-0007 has status '%1'.\n\nWhat would you like to do?\n\n• Click "
                              "'Yes' to revert to Draft for full editing\n• Click 'No' to cancel\n\nNote: "
                              "Reverting to Draft allows full editing and re-sending.")
                .arg(status));
    }
    // Also true of the row that answers No to the second question, as the text is the same
    // whatever the answer.
    if (boxes == 2) {
        QCOMPARE(m_desktop->boxes[1].title, "Revert to Draft");
        QCOMPARE(
            m_desktop->boxes[1].text,
            QString::fromUtf8("Revert invoice VN-0007 to Draft status?\n\nThis will:\n• Change status from "
                              "'%1' to 'Draft'\n• Allow full editing of all invoice details\n• Enable "
                              "re-sending when ready\n• Add a note about the status change\n\nContinue?")
                .arg(status));
    }
    // A revert adds a line below the existing notes. For a Paid invoice they end in "Status
    // changed to Draft: Status reverted from 'Paid' to 'Draft' for editing"; in the other rows the
    // notes must be untouched.
    const std::string expected_notes = entry == int(InvoiceEditor::Entry::Reverted)
                                           ? "first line\nStatus changed to Draft: Status reverted from '" +
                                                 status.toStdString() + "' to 'Draft' for editing"
                                           : "first line";
    QCOMPARE(QString::fromStdString(*after.notes), QString::fromStdString(expected_notes));
}

void InvoiceEditorTest::failing_revert_shows_database_error() {
    const int64_t id = add_invoice("VN-0007", "Sent", 1);
    // Read while the connection is still open, so that the update is the step that fails and not
    // the lookup of the invoice.
    const Invoice record = read(id);
    m_desktop->answers = {Answer::Yes, Answer::Yes};
    m_db->close();

    QCOMPARE(InvoiceEditor::prepare_for_editing(nullptr, m_db.get(), record), InvoiceEditor::Entry::Refused);

    // The two questions come first and are both answered Yes; the third box is the error from the
    // update.
    QCOMPARE(int(m_desktop->boxes.size()), 3);
    QCOMPARE(m_desktop->boxes[2].kind, BoxKind::Error);
    QCOMPARE(m_desktop->boxes[2].title, "Database Error");
    QCOMPARE(m_desktop->boxes[2].text,
             "Failed to update invoice status:\n\nFailed to update invoice status: the "
             "database connection is closed");
    // Reading the invoice back needs the connection again. The status must still be the one from
    // before the failed update.
    m_db->connect();
    QCOMPARE(QString::fromStdString(*read(id).status), "Sent");
}

void InvoiceEditorTest::editor_shows_the_invoice() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceEditor* editor = open(id);

    QVERIFY(editor->isVisible());
    QCOMPARE(editor->windowTitle(), "Edit Invoice - VN-0007");
    QCOMPARE(editor->size(), QSize(1000, 800));
    QCOMPARE(editor->windowModality(), Qt::ApplicationModal);
    QCOMPARE(text_of(editor, "editor_title"), QString::fromUtf8("✏️ Edit Invoice VN-0007"));
    QCOMPARE(text_of(editor, "mode_line"), "Mode: Full Edit | Status: Draft");
    QCOMPARE(text_of(editor, "info_line"), QString("Invoice ID: %1 | Entity: Payer One | Items: 2").arg(id));
    QCOMPARE(text_of(editor, "invoice_number_value"), "VN-0007");
    QCOMPARE(text_of(editor, "billing_entity_value"), "Payer One");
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
    // The headings cover nine columns, the last of them Actions, while the cell texts compared
    // further down stop before that column.
    for (int c = 0; c < model->columnCount(); ++c) {
        headings << model->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(headings, QStringList({"Date", "Client", "Service", "Code", "Hours", "Rate", "Out of Area",
                                    "Total", "Actions"}));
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
    QCOMPARE(row(1), QStringList({"2024-03-05", "Client One", "PSS", code, "1.0", "$20.00", "-", "$20.00"}));
    QCOMPARE(view->columnWidth(EditorItemsModel::Client), 150);
}

void InvoiceEditorTest::totals_fall_back_to_the_items_when_no_subtotal_is_stored() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    // Has no WHERE, which is harmless as the test's store holds this one invoice. A zero subtotal
    // counts as not stored, so the editor has to sum the lines itself: 80 + 20, with 12.50 in
    // fees.
    m_db->execute_query("UPDATE invoices SET subtotal = 0, out_of_area_total = 0, total_amount = 0");
    InvoiceEditor* editor = open(id);
    QCOMPARE(text_of(editor, "subtotal_value"), "$100.00");
    QCOMPARE(text_of(editor, "out_of_area_value"), "$12.50");
    QCOMPARE(text_of(editor, "total_value"), "$112.50");
}

void InvoiceEditorTest::deletes_change_the_list_but_not_the_totals_or_count() {
    const int64_t id = add_invoice("VN-0007", "Draft", 2);
    InvoiceEditor* editor = open(id);
    auto* area = child<QStackedWidget>(editor, "line_items_area");
    // Made before the deletes, so that it follows the model through every row removal and reports
    // inconsistent signals or indexes as test failures.
    QAbstractItemModelTester tester(child<QTableView>(editor, "line_items_view")->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    m_desktop->answers = {Answer::No};
    editor->delete_line_item_by_index(0);
    QCOMPARE(int(editor->line_items().size()), 2);
    QCOMPARE(m_desktop->boxes.back().title, "Delete Line Item");
    QCOMPARE(m_desktop->boxes.back().text,
             "Delete line item for Client One on 2024-03-04?\n\nThis action cannot be "
             "undone.");

    m_desktop->answers = {Answer::Yes};
    editor->delete_line_item_by_index(0);
    QCOMPARE(int(editor->line_items().size()), 1);
    // Index 0 was the line of 03-04, so what is left is the second line, moved up to position 0.
    QCOMPARE(editor->line_items()[0].draft.service_date, "2024-03-05");
    QCOMPARE(area->currentWidget()->objectName(), "line_items_view");

    m_desktop->answers = {Answer::Yes};
    editor->delete_line_item_by_index(0);
    QVERIFY(editor->line_items().empty());
    QCOMPARE(area->currentWidget()->objectName(), "empty_items_label");
    QCOMPARE(text_of(editor, "empty_items_label"), "No line items. Click 'Add Item' to add services.");
    // What was shown at opening stays until the editor is saved.
    QCOMPARE(text_of(editor, "line_items_heading"), QString::fromUtf8("📋 Line Items (2 items)"));
    QCOMPARE(text_of(editor, "total_value"), "$112.50");
    // Both lines are still stored, although the editor's own list is empty: a delete reaches the
    // store with the save.
    QCOMPARE(int(read(id).line_items.size()), 2);
}

void InvoiceEditorTest::invalid_positions_are_reported() {
    InvoiceEditor* editor = open(add_invoice("VN-0007", "Draft", 1));
    // With a single line, 0 is the one valid index. 1 is just past the end and -1 just below the
    // start; each gives its own error box and leaves the list alone.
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
    // Mouse moves are delivered reliably to a window that is on screen, so the test waits for it
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto* view = child<QTableView>(editor, "line_items_view");
    QAbstractItemModel* model = view->model();
    const auto background = [&](int row, int column) {
        return model->index(row, column).data(Qt::BackgroundRole).value<QColor>();
    };
    QCOMPARE(background(1, 0), QColor(0xe5, 0xe5, 0xe5));
    // The pointer goes over the Code column, while the checks look at the first column and at
    // Total: the whole row must change, not just the cell under the pointer.
    QTest::mouseMove(view->viewport(), view->visualRect(model->index(1, EditorItemsModel::Code)).center());
    // Retried because the move is handled through the event loop and the colour may change a
    // little after the call.
    QTRY_COMPARE(background(1, 0), QColor(0xbf, 0xbf, 0xbf));
    QCOMPARE(background(1, EditorItemsModel::Total), QColor(0xbf, 0xbf, 0xbf));
    QCOMPARE(background(0, 0), QColor(0xe5, 0xe5, 0xe5));
    // Sent by hand, as the pointer need not move for it. sendEvent returns after the event is
    // handled, so the next line can compare at once.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    QCOMPARE(background(1, 0), QColor(0xe5, 0xe5, 0xe5));
}

void InvoiceEditorTest::save_writes_the_edited_invoice() {
    // Three lines are worth 80 + 20 + 20 with a fee of 12.5, stored as 120 and 132.5. Without the
    // middle one the save must write 100 and 112.5.
    const int64_t id = add_invoice("VN-0007", "Draft", 3);
    const Invoice before = read(id);
    InvoiceEditor* editor = open(id);
    QSignalSpy saved(editor, &InvoiceEditor::invoice_saved);
    // Turns null when the editor is destroyed, which makes the deletion after a save something the
    // test can observe.
    const QPointer<InvoiceEditor> guard(editor);
    child<QLineEdit>(editor, "billing_week_start_entry")->setText("2024-03-10");
    child<QLineEdit>(editor, "billing_week_end_entry")->setText("2024-03-16");
    child<QComboBox>(editor, "status_box")->setCurrentText("Sent");
    child<QPlainTextEdit>(editor, "notes_box")->setPlainText("  checked\n");
    m_desktop->answers = {Answer::Yes};
    editor->delete_line_item_by_index(1);

    QTest::mouseClick(child<QPushButton>(editor, "save_changes_button"), Qt::LeftButton);

    QCOMPARE(m_desktop->boxes.back().kind, BoxKind::Information);
    QCOMPARE(m_desktop->boxes.back().title, "Changes Saved");
    QCOMPARE(m_desktop->boxes.back().text, "Invoice VN-0007 has been updated successfully!");
    QCOMPARE(saved.count(), 1);
    // Waits, since the editor may be deleted in a later pass of the event loop. From here on the
    // editor pointer must not be used.
    QTRY_VERIFY(guard.isNull());
    const Invoice after = read(id);
    QCOMPARE(after.billing_week_start, "2024-03-10");
    QCOMPARE(after.billing_week_end, "2024-03-16");
    QCOMPARE(*after.status, "Sent");
    // The spaces and the line break around the typed text are removed before storing.
    QCOMPARE(*after.notes, "checked");
    QCOMPARE(*after.subtotal, 100.0);
    QCOMPARE(*after.out_of_area_total, 12.5);
    QCOMPARE(*after.total_amount, 112.5);
    QCOMPARE(int(after.line_items.size()), 2);
    // The lines that stay keep their row ids: the old first and third are now first and second, so
    // the save did not delete and insert them anew.
    QCOMPARE(after.line_items[0].id, before.line_items[0].id);
    QCOMPARE(after.line_items[1].id, before.line_items[2].id);
}

void InvoiceEditorTest::invalid_period_is_refused_and_the_editor_stays() {
    const int64_t id = add_invoice("VN-0007", "Draft", 1);
    InvoiceEditor* editor = open(id);
    QSignalSpy saved(editor, &InvoiceEditor::invoice_saved);
    // February 2024 has 29 days, so this has the right form but is no date. The status is changed
    // as well, to show further down that a refused save stores no part of the edit.
    child<QLineEdit>(editor, "billing_week_start_entry")->setText("2024-02-30");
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

QTEST_MAIN(InvoiceEditorTest)
#include "invoice_editor_test.moc"
