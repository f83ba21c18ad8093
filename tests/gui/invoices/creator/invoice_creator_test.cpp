/*
 * Drives the invoice creator through its buttons and dialogs as a user would, and checks the
 * labels on screen, the message boxes and the stored rows. Each test starts from the records made
 * in init, calls build for the screen and adds lines with add_item or fill_dialog; widgets are
 * found by object name. Answers are queued in m_env.desktop->answers before the click that asks,
 * in the order asked, and the boxes shown collect in m_env.desktop->boxes. Today is 2024-03-06, in
 * the week 2024-03-03 to 2024-03-09, unless a test sets another clock.
 */
#include "invoices/creator_test_support.h"

#include "core/invoice_file_name.h"
#include "core/mail.h"
#include "core/private_folder.h"
#include "gui/invoices/creator/invoice_creator.h"
#include "gui/invoices/editor/invoice_editor.h"
#include "gui/invoices/line_item_dialog.h"
#include "platform/printing.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <SQLiteCpp/Database.h>

using namespace creator_test;

namespace {

// The full text of the entry in the billing code box, en dash included, as pick looks for it. Rows
// and stored lines carry just the short code 90834.
const QString CODE = "90834 - 45 min (38\u201352 min)";

// What the user enters in the line-item dialog; the code is always CODE.
struct ItemInput {
    // The defaults make a plain line of 1 hour at 20 in the city without a fee, worth 20.00 in
    // all. The order of the parameters lets a test give client, city, hours and rate and leave the
    // rest.
    ItemInput(QString client_ = "Ann Lee", QString city_ = "Boise", QString hours_ = "1",
              QString rate_ = "20", QString service_ = "PSS", QString location_ = "Community",
              bool correction_ = false, QString original_ = {}, QString reason_ = {})
        : client(std::move(client_)), city(std::move(city_)), hours(std::move(hours_)),
          rate(std::move(rate_)), service(std::move(service_)), location(std::move(location_)),
          correction(correction_), original(std::move(original_)), reason(std::move(reason_)) {}
    QString client, city, hours, rate, service, location;
    bool correction;
    QString original;
    QString reason; // empty: the reason box emptied
};

// The total is that of add_two_items: 2 × 40 + 1 × 20 + the fee of 15.
const QString TWO_ITEM_DRAFT_QUESTION =
    "Save invoice VN-0001 as Draft?\n\nLine Items: 2\nTotal Amount: $115.00\n"
    "Status: Draft\n\nYou can edit this invoice later and change its status.";

} // namespace

class InvoiceCreatorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void header_number_and_settings();
    void prefix_and_currency_symbol_take_effect();
    void bill_to_panel_shows_the_picked_entity();
    void totals_and_rows_of_two_items();
    void delete_and_edit_by_position();
    void edit_changes_the_line_in_place();
    void correction_rows();
    void validation_lists_every_error();
    void error_loading_dates_blocks_saves();
    void confirmation_texts_and_no_keeps_everything();
    void saved_draft_kept_on_screen_and_duplicate_refused();
    void save_and_send_then_another_resets_to_next_number();
    void number_taken_meanwhile_is_replaced_by_the_next_free_one();
    void stored_invoice_reads_back_as_entered();
    void unknown_names_refuse_the_save();
    void quick_add_billing_entity();
    void long_company_details_wrap_at_the_smallest_window();
    void preview_window();
    void saves_the_week_shown_across_midnight();
    void quarter_hours_and_rounded_rows_add_up();
    void guards_when_a_line_is_added_data();
    void guards_when_a_line_is_added();
    void save_lists_every_duplicate_pair_in_one_question();
    void records_of_one_name_are_stored_under_the_one_picked();
    void record_withdrawn_meanwhile_stays_on_the_line();
    void preview_prints_exports_and_emails_the_unsaved_invoice();
    void preview_bills_the_payer_picked_among_two_of_one_name();
    void preview_email_of_a_saved_invoice_and_of_one_changed_since();
    void withdrawn_city_keeps_the_fee_on_a_line_edit();
    void repeat_last_week_with_nothing_to_repeat();
    void repeat_last_week_across_a_month_end();

private:
    InvoiceCreator* build();
    void add_item(const ItemInput& input);
    void add_two_items(); // the 2 h × 40 in Austin (fee 15) and 1 h × 20 in Boise example
    // A null parent means the creator itself; dialogs and the preview window are passed in.
    void click(const char* name, QWidget* parent = nullptr);
    // Looked up anew at each call, because build replaces the creator together with its boxes.
    QComboBox* bill_to() { return child<QComboBox>(m_creator, "bill_to_combo"); }
    QString row_cell(int row, const char* cell);
    // A stored invoice of one 90834 line (or another code) for Ann Lee on `date`.
    void store_invoice(const std::string& number, const std::string& status, const std::string& date,
                       double hours, bool same_code = true);
    // Opens the line-item dialog and fills it; the save button is left for the caller.
    LineItemDialog* fill_dialog(const QString& client, const QString& date, const QString& hours,
                                bool correction = false);
    // Reads the first column of the first row, so the statement has to find a row; with none,
    // SQLiteCpp throws.
    int64_t id_of(const char* sql) const { return raw().execAndGet(sql).getInt64(); }
    // Opens a second connection to the same file, read-only by SQLiteCpp's default. The checks
    // thus see what was really written, whatever m_env.db may hold in memory.
    SQLite::Database raw() const { return SQLite::Database(m_env.dir->filePath("varnaby.db").toStdString()); }

    Env m_env;
    // Parent of m_creator, which is destroyed with it. Both are replaced by each build.
    QWidget* m_frame = nullptr;
    InvoiceCreator* m_creator = nullptr;
    int64_t m_payer = 0;
};

void InvoiceCreatorTest::init() {
    m_env.open();
    // Saving needs to know who bills; the tests that are about that choose otherwise.
    m_env.db->set_current_user_id(m_env.db->create_user("Sam Biller", "sam@example.org", "Professional", 0));
    // Names are in alphabetical order; the first city charges a fee of 15 and the second none, so
    // a line's city decides whether a fee appears in the totals.
    m_env.db->create_client("Ann Lee");
    m_env.db->create_client("Bo Chen");
    m_env.db->create_client("Cy Dee");
    m_env.db->create_location("Austin", "TX", 15.0);
    m_env.db->create_location("Boise", "ID", 0.0);
    // The address has blank lines and padding around its two real lines, which the bill-to panel
    // must strip.
    m_payer = m_env.db->create_billing_entity("Zeta Payer", "", "", "", " \n 1 Main St \n\n  Springfield \n");
    // An address made of white space alone, which must be shown like a missing one.
    m_env.db->create_billing_entity("Alpha Care", "", "", "", " \n \n");
}

void InvoiceCreatorTest::cleanup() {
    // build deletes m_frame before making a new one, so a pointer left over from this test would
    // be deleted a second time in the next.
    m_creator = nullptr;
    m_frame = nullptr;
    m_env.close();
}

InvoiceCreator* InvoiceCreatorTest::build() {
    // Destroys the earlier screen with its lines, so a second build in one test starts empty and
    // reads settings and the next number again. On the first call the pointer is null and nothing
    // happens.
    delete m_frame;
    m_frame = new QWidget;
    auto* grid = new QGridLayout(m_frame);
    grid->setColumnStretch(0, 1);
    m_creator = new InvoiceCreator(m_frame, m_env.db.get());
    grid->addWidget(m_creator, 0, 0);
    m_frame->resize(1000, 900);
    m_frame->show();
    return m_creator;
}

void InvoiceCreatorTest::click(const char* name, QWidget* parent) {
    auto* button = child<QPushButton>(parent == nullptr ? m_creator : parent, name);
    // A failed QVERIFY marks the test as failed but returns from this helper alone; the calling
    // test runs on.
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Fills the dialog in full, saves it and expects success, so it suits lines that raise no refusal.
// When a line will raise a question, the answer has to be queued before the call. The service date
// is left as the dialog presets it, which is today.
void InvoiceCreatorTest::add_item(const ItemInput& input) {
    click("add_line_item_button");
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
    // Chooses a listed entry as a user picking it would, and types the text when it is not in the
    // list. The difference matters, as a box may treat typed text as no choice at all.
    const auto choose = [dialog](const char* name, const QString& text) {
        auto* box = child<QComboBox>(dialog, name);
        if (box->findText(text) >= 0) {
            pick(box, text);
        } else {
            type_into(box, text);
        }
    };
    choose("client_combo", input.client);
    choose("service_provided_combo", input.service);
    choose("billing_code_combo", CODE);
    choose("service_city_combo", input.city);
    choose("service_location_combo", input.location);
    type_into(child<QLineEdit>(dialog, "hours_entry"), input.hours);
    type_into(child<QLineEdit>(dialog, "rate_entry"), input.rate);
    // The original invoice and the reason are filled in after the box is ticked, and skipped for
    // plain lines.
    if (input.correction) {
        auto* check = child<QCheckBox>(dialog, "correction_check");
        QTest::mouseClick(check, Qt::LeftButton);
        type_into(child<QLineEdit>(dialog, "original_invoice_entry"), input.original);
        type_into(child<QComboBox>(dialog, "correction_reason_combo"), input.reason);
    }
    QTest::mouseClick(child<QPushButton>(dialog, "save_line_item_button"), Qt::LeftButton);
    // Checks the latest box, so the success message must come after any question the line raised.
    QCOMPARE(m_env.last_box(), QString("Success: Line item added successfully!"));
    QVERIFY(!dialog->isVisible());
}

// The example used for most totals: 80 with a fee of 15, and 20 with none, giving a subtotal of
// 100, fees of 15 and a total of 115.
void InvoiceCreatorTest::add_two_items() {
    add_item({"Ann Lee", "Austin", "2", "40"});
    add_item({"Bo Chen", "Boise", "1", "20"});
}

QString InvoiceCreatorTest::row_cell(int row, const char* cell) {
    auto* frame = m_creator->findChild<QWidget*>(QStringLiteral("line_item_row_%1").arg(row));
    // A missing row gives a text that shows up in the failed comparison, where going on with a
    // null frame would crash the run.
    return frame == nullptr ? "(no row)" : label_text(frame, cell);
}

void InvoiceCreatorTest::header_number_and_settings() {
    build();
    QCOMPARE(label_text(m_creator, "creator_title"), QString("📄 Create New Invoice"));
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0001"));
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2024-03-03 to 2024-03-09"));
    // The box shows this text until a payer is picked, yet it is not among the entries: the count
    // of 2 is that of the payers made in init.
    QCOMPARE(bill_to()->currentText(), QString("Loading..."));
    QCOMPARE(bill_to()->count(), 2);
    QCOMPARE(bill_to()->itemText(0), QString("Alpha Care")); // name order
    QCOMPARE(label_text(m_creator, "bill_to_placeholder"), QString("Select a billing entity"));
    QCOMPARE(label_text(m_creator, "company_name_label"), QString("Varnaby User"));
    QCOMPARE(label_text(m_creator, "company_address_label"), QString("Company Address"));
    QCOMPARE(label_text(m_creator, "company_contact_label"), QString("Phone • Email"));
    QCOMPARE(label_text(m_creator, "empty_items_label"),
             QString("No line items added yet.\nClick '+ Add Line Item' to get started!"));
    // All three amounts are shown as zero before the first line is added, not left blank.
    for (const char* total : {"subtotal_value", "out_of_area_value", "total_value"}) {
        QCOMPARE(label_text(m_creator, total), QString("$0.00"));
    }
    for (const char* button : {"preview_button", "save_draft_button", "save_send_button"}) {
        QCOMPARE(child<QPushButton>(m_creator, button)->size(), QSize(150, 40));
    }

    // Picking a week recomputes its dates; typing does not.
    auto* week = child<QComboBox>(m_creator, "week_combo");
    pick(week, "Next Week");
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2024-03-10 to 2024-03-16"));
    // The text names a real week, but typing it is no pick: the dates must stay those of the week
    // picked before.
    type_into(week, "Previous Week");
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2024-03-10 to 2024-03-16"));

    // The next number follows the highest stored one; the contact line holds what is set.
    m_env.db->set_setting("company_phone", "555-0100");
    // The phone is set and the e-mail is not, so after the rebuild the contact line must be the
    // phone alone, without the dot that joins the two.
    m_env.db->set_setting("company_address", "1 Alder Ave\nPortland");
    InvoiceData data;
    data.invoice_number = "VN-0009";
    data.user_id = 1;
    data.billing_entity_id = m_payer;
    data.billing_week_start = "2024-03-03";
    data.billing_week_end = "2024-03-09";
    m_env.db->create_invoice(data, {});
    // A new screen is needed, as the earlier one was built before the settings and the invoice
    // were stored. The highest stored number 9 then leads to VN-0010.
    build();
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0010"));
    QCOMPARE(label_text(m_creator, "company_contact_label"), QString("555-0100"));
    QCOMPARE(label_text(m_creator, "company_address_label"), QString("1 Alder Ave\nPortland"));
}

// New invoices take the stored prefix, numbered after the highest stored with it; amounts carry the symbol.
void InvoiceCreatorTest::prefix_and_currency_symbol_take_effect() {
    m_env.db->set_setting("invoice_number_prefix", "INV");
    m_env.db->set_setting("currency_symbol", "€");
    // Three numbers that tell right from wrong prefix matching. INV-0041 leads to INV-0042;
    // counting INVX-0500, which merely begins with the same letters, would give INV-0501, and
    // counting VN-0099 would give INV-0100.
    for (const char* number : {"VN-0099", "INV-0041", "INVX-0500"}) {
        InvoiceData data;
        data.invoice_number = number;
        data.user_id = 1;
        data.billing_entity_id = m_payer;
        data.billing_week_start = "2024-03-03";
        data.billing_week_end = "2024-03-09";
        m_env.db->create_invoice(data, {});
    }
    build();
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: INV-0042"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("€0.00"));
    add_two_items();
    QCOMPARE(label_text(m_creator, "total_value"), QString("€115.00"));
    pick(bill_to(), "Zeta Payer");
    // The question is answered No, so nothing is stored under the new prefix and the text can be
    // checked by itself.
    m_env.desktop->answers = {platform::Answer::No};
    click("save_draft_button");
    QVERIFY(m_env.desktop->boxes.back().text.contains("Total Amount: €115.00\n"));

    // An empty prefix and symbol mean "VN" and "$".
    m_env.db->set_setting("invoice_number_prefix", "");
    m_env.db->set_setting("currency_symbol", "");
    // Built again to read the emptied settings. With the prefix back at VN the highest number is
    // VN-0099 from above, so the next one is VN-0100.
    build();
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0100"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$0.00"));
}

void InvoiceCreatorTest::bill_to_panel_shows_the_picked_entity() {
    build();
    pick(bill_to(), "Zeta Payer");
    QCOMPARE(label_text(m_creator, "bill_to_name"), QString("Zeta Payer"));
    QStringList lines;
    // The address labels share one object name, so they are collected together. The stored text
    // has more lines than that, but the blank ones are dropped and the others trimmed.
    for (auto* label : m_creator->findChildren<QLabel*>("bill_to_address_line")) {
        lines << label->text();
    }
    QCOMPARE(lines, QStringList({"1 Main St", "Springfield"}));

    // This payer's address is white space, which the panel must treat as none.
    pick(bill_to(), "Alpha Care");
    QCOMPARE(label_text(m_creator, "bill_to_no_address"), QString("No address on file"));
    // Typing leaves the panel as it was.
    type_into(bill_to(), "Zeta Payer");
    QCOMPARE(label_text(m_creator, "bill_to_name"), QString("Alpha Care"));
}

void InvoiceCreatorTest::totals_and_rows_of_two_items() {
    build();
    add_two_items();
    QCOMPARE(label_text(m_creator, "subtotal_value"), QString("$100.00"));
    QCOMPARE(label_text(m_creator, "out_of_area_value"), QString("$15.00"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$115.00"));
    QCOMPARE(m_creator->totals().total, 115.0);
    // The label for an empty list must be gone from the screen, not just covered by the rows.
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") == nullptr);

    const QStringList first = {row_cell(0, "cell_date"),     row_cell(0, "cell_city"),
                               row_cell(0, "cell_client"),   row_cell(0, "cell_service"),
                               row_cell(0, "cell_code"),     row_cell(0, "cell_time"),
                               row_cell(0, "cell_location"), row_cell(0, "cell_fee")};
    QCOMPARE(first, QStringList({"2024-03-06", "Austin", "Ann Lee", "PSS", "90834", "2.0 hrs", "Community",
                                 "$15.00"}));
    // A fee that is charged stands out in orange.
    QVERIFY(m_creator->findChild<QWidget*>("line_item_row_0")
                ->findChild<QLabel*>("cell_fee")
                ->styleSheet()
                .contains("orange"));
    // The second city charges nothing, shown as a dash instead of $0.00.
    QCOMPARE(row_cell(1, "cell_fee"), QString("-"));
}

void InvoiceCreatorTest::delete_and_edit_by_position() {
    build();
    // The amounts 10, 20 and 30 differ, so each total tells which lines are left: 60 for all, 50
    // once the first is gone.
    add_item({"Ann Lee", "Boise", "1", "10"});
    add_item({"Bo Chen", "Boise", "1", "20"});
    add_item({"Cy Dee", "Boise", "1", "30"});
    // Finds the button by the row's present position. After a delete the same number stands for
    // another line, so the button has to be looked up again for each click.
    const auto delete_button = [this](int row) {
        return m_creator->findChild<QWidget*>(QStringLiteral("line_item_row_%1").arg(row))
            ->findChild<QPushButton*>("delete_item_button");
    };

    // No must leave the three lines and the total of 60 as they were.
    m_env.desktop->answers = {platform::Answer::No};
    QTest::mouseClick(delete_button(0), Qt::LeftButton);
    QCOMPARE(m_env.last_box(), QString("Confirm Delete: Are you sure you want to delete this line item?"));
    QCOMPARE(m_creator->items().size(), size_t(3));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$60.00"));

    // Yes removes the first line, and the later ones move up: row 0 now shows the second client.
    m_env.desktop->answers = {platform::Answer::Yes};
    QTest::mouseClick(delete_button(0), Qt::LeftButton);
    QCOMPARE(m_env.last_box(), QString("Success: Line item deleted successfully!"));
    QCOMPARE(row_cell(0, "cell_client"), QString("Bo Chen"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$50.00"));
    // The former third row is now second, and its button removes it.
    m_env.desktop->answers = {platform::Answer::Yes};
    QTest::mouseClick(delete_button(1), Qt::LeftButton);
    QCOMPARE(m_creator->items().size(), size_t(1));
    // Position 1 held the third client, so the second one remains. A button still bound to its old
    // position would have removed the wrong line or none.
    QCOMPARE(QString::fromStdString(m_creator->items()[0].client_name), QString("Bo Chen"));

    // The edit button of the row left opens the dialog on that row; closing it unsaved changes nothing.
    QTest::mouseClick(
        m_creator->findChild<QWidget*>("line_item_row_0")->findChild<QPushButton*>("edit_item_button"),
        Qt::LeftButton);
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->currentText(), QString("Bo Chen"));
    dialog->close();
    QCOMPARE(m_creator->items().size(), size_t(1));
    QCOMPARE(QString::fromStdString(m_creator->items()[0].client_name), QString("Bo Chen"));

    // Deleting the last line brings back the label for an empty list and sets the totals to zero.
    m_env.desktop->answers = {platform::Answer::Yes};
    QTest::mouseClick(delete_button(0), Qt::LeftButton);
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") != nullptr);
    QCOMPARE(label_text(m_creator, "total_value"), QString("$0.00"));
    QCOMPARE(label_text(m_creator, "subtotal_value"), QString("$0.00"));
}

void InvoiceCreatorTest::edit_changes_the_line_in_place() {
    build();
    add_item({"Ann Lee", "Boise", "1", "10"});
    // The middle line is a correction with its own place, original invoice and reason, so the edit
    // has details it could lose and neighbours on both sides it could disturb.
    add_item({"Bo Chen", "Boise", "1", "20", "PSS", "Home", true, "VN-0003", "Rate correction"});
    add_item({"Cy Dee", "Boise", "1", "30"});
    QCOMPARE(label_text(m_creator, "total_value"), QString("$60.00"));

    QTest::mouseClick(
        m_creator->findChild<QWidget*>("line_item_row_1")->findChild<QPushButton*>("edit_item_button"),
        Qt::LeftButton);
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
    // The dialog is the same class as for adding; its title, the text of its button and this flag
    // tell the two uses apart.
    QVERIFY(dialog->is_editing());
    QCOMPARE(dialog->rules(), LineItemDialog::Rules::ServiceRates);
    QCOMPARE(dialog->windowTitle(), QString("Edit Line Item"));
    QCOMPARE(child<QPushButton>(dialog, "save_line_item_button")->text(), QString("💾 Update Line Item"));
    // The line as entered, its correction included.
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->currentText(), QString("Bo Chen"));
    QCOMPARE(child<QComboBox>(dialog, "service_city_combo")->currentText(), QString("Boise"));
    QCOMPARE(child<QComboBox>(dialog, "service_location_combo")->currentText(), QString("Home"));
    // Numbers come back with one decimal: the entered 1 shows as 1.0 and 20 as 20.0.
    QCOMPARE(child<QLineEdit>(dialog, "hours_entry")->text(), QString("1.0"));
    QCOMPARE(child<QLineEdit>(dialog, "rate_entry")->text(), QString("20.0"));
    QVERIFY(child<QCheckBox>(dialog, "correction_check")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog, "original_invoice_entry")->text(), QString("VN-0003"));
    QCOMPARE(child<QComboBox>(dialog, "correction_reason_combo")->currentText(), QString("Rate correction"));

    // The new city brings a fee where the line had none, so the fee must be worked out again and
    // not kept from the first entry.
    pick(child<QComboBox>(dialog, "service_city_combo"), "Austin");
    type_into(child<QLineEdit>(dialog, "hours_entry"), "3");
    QTest::mouseClick(child<QPushButton>(dialog, "save_line_item_button"), Qt::LeftButton);
    QCOMPARE(m_env.last_box(), QString("Success: Line item updated successfully!"));
    QVERIFY(!dialog->isVisible());

    // Same place, new values, the others untouched; totals follow (10 + 3 × 20 + 15 fee + 30).
    const auto& items = m_creator->items();
    QCOMPARE(items.size(), size_t(3));
    QCOMPARE(QString::fromStdString(items[0].client_name), QString("Ann Lee"));
    QCOMPARE(QString::fromStdString(items[1].client_name), QString("Bo Chen"));
    QCOMPARE(QString::fromStdString(items[2].client_name), QString("Cy Dee"));
    QCOMPARE(items[1].hours, 3.0);
    // 3 hours at 20; the fee of 15 is held separately and not counted in the line total.
    QCOMPARE(items[1].line_total, 60.0);
    QCOMPARE(items[1].out_of_area_fee, 15.0);
    // The edit left the correction fields alone, so they must come through it unchanged.
    QVERIFY(items[1].is_correction);
    QCOMPARE(QString::fromStdString(items[1].original_invoice), QString("VN-0003"));
    QCOMPARE(row_cell(1, "cell_client"), QString("Bo Chen"));
    QCOMPARE(row_cell(1, "cell_city"), QString("Austin"));
    QCOMPARE(label_text(m_creator, "subtotal_value"), QString("$100.00"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$115.00"));
}

void InvoiceCreatorTest::correction_rows() {
    build();
    add_item({"Ann Lee", "Austin", "1", "20", "PSS", "Home", true, "VN-0003", "Rate correction"});
    // A correction with neither original nor reason: its note must consist of the heading alone,
    // without empty "Original:" and "Reason:" lines.
    add_item({"Bo Chen", "Boise", "1", "20", "PSS", "Home", true, "", ""});
    add_item({"Cy Dee", "Boise", "1", "20"});
    auto* row0 = m_creator->findChild<QWidget*>("line_item_row_0");
    QVERIFY(row0->styleSheet().contains("#ffebee"));
    QCOMPARE(label_text(row0, "correction_info"),
             QString("🔴 CORRECTION\nOriginal: VN-0003\nReason: Rate correction"));
    // A correction turns the row's text red, but the fee keeps its own orange.
    QVERIFY(row0->findChild<QLabel*>("cell_client")->styleSheet().contains("color: red"));
    QVERIFY(row0->findChild<QLabel*>("cell_fee")->styleSheet().contains("orange"));
    QCOMPARE(label_text(m_creator->findChild<QWidget*>("line_item_row_1"), "correction_info"),
             QString("🔴 CORRECTION"));
    // The plain line between the checks of the same list must carry neither the note nor the
    // background of a correction.
    auto* plain = m_creator->findChild<QWidget*>("line_item_row_2");
    QVERIFY(plain->findChild<QLabel*>("correction_info") == nullptr);
    QVERIFY(!plain->styleSheet().contains("#ffebee"));
}

void InvoiceCreatorTest::validation_lists_every_error() {
    build();
    // Neither a line nor a payer is there. Both faults must be listed in one box, the lines first,
    // instead of being reported one after the other.
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Validation Error: Please fix the following issues:\n\n"
                                       "• Invoice must have at least one line item\n"
                                       "• Please select a billing entity"));
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Error);
    click("save_send_button");
    // One box for each click: the errors come before the confirmation, so no question is asked
    // that would need an answer.
    QCOMPARE(m_env.desktop->boxes.size(), size_t(2));
    QVERIFY(m_env.last_box().startsWith("Validation Error: "));
}

void InvoiceCreatorTest::error_loading_dates_blocks_saves() {
    build();
    // A line and a payer are set first, so that the week is the one thing left to complain about.
    add_item({});
    pick(bill_to(), "Zeta Payer");
    // With the connection closed the week's dates cannot be worked out. The label then says so,
    // and that state must block saving.
    m_env.db->close();
    m_creator->update_week_dates();
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("Error loading dates"));
    // Both ways of saving go through the same check and must stop at it before asking for
    // confirmation.
    for (const char* button : {"save_draft_button", "save_send_button"}) {
        click(button);
        QCOMPARE(m_env.last_box(), QString("Validation Error: Please fix the following issues:\n\n"
                                           "• Please select a valid billing week"));
    }
}

void InvoiceCreatorTest::confirmation_texts_and_no_keeps_everything() {
    build();
    add_two_items();
    pick(bill_to(), "Zeta Payer");
    // Adding the lines has shown boxes already, so the new ones are counted from here.
    const size_t before = m_env.desktop->boxes.size();
    m_env.desktop->answers = {platform::Answer::No, platform::Answer::No};
    click("save_draft_button");
    click("save_send_button");
    // One question for each button and nothing after it: a No ends the action without a further
    // message.
    QCOMPARE(m_env.desktop->boxes.size(), before + 2);
    const platform::ShownBox& draft = m_env.desktop->boxes[before];
    QCOMPARE(draft.title, QString("Save as Draft"));
    QCOMPARE(draft.text, TWO_ITEM_DRAFT_QUESTION);
    // The warning sign belongs to Save & Send alone, as a draft can still be changed later.
    QVERIFY(!draft.warning_icon);
    const platform::ShownBox& send = m_env.desktop->boxes[before + 1];
    QCOMPARE(send.title, QString("Save & Send"));
    QCOMPARE(send.text,
             QString("Save & Send invoice VN-0001?\n\nLine Items: 2\nTotal Amount: $115.00\nStatus: Sent\n\n"
                     "⚠️ WARNING: Once sent, this invoice cannot be edited!\n"
                     "Only status changes will be allowed."));
    QVERIFY(send.warning_icon);
    // Counted through the separate connection: neither No may leave an invoice in the store, and
    // the screen keeps its lines.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 0);
    QCOMPARE(m_creator->items().size(), size_t(2));
}

void InvoiceCreatorTest::saved_draft_kept_on_screen_and_duplicate_refused() {
    build();
    add_two_items();
    pick(bill_to(), "Zeta Payer");
    const size_t before = m_env.desktop->boxes.size();
    // The first answer confirms the save and the second declines another invoice. That makes four
    // boxes: the confirmation, the success message, the question about another, and the closing
    // message.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.desktop->boxes.size(), before + 4);
    QCOMPARE(m_env.desktop->boxes[before + 1].title + ": " + m_env.desktop->boxes[before + 1].text,
             QString("Success: Invoice VN-0001 saved as Draft successfully!\n\nInvoice ID: 1\n"
                     "You can find it in the Invoice History to edit or change status."));
    QCOMPARE(m_env.desktop->boxes[before + 2].title + ": " + m_env.desktop->boxes[before + 2].text,
             QString("Create Another?: Would you like to create another invoice?"));
    QCOMPARE(m_env.last_box(), QString("Complete: Invoice saved successfully!"));
    // After a No the saved invoice stays on screen under its own number, which is what makes the
    // second save below a duplicate.
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0001"));
    QCOMPARE(m_creator->items().size(), size_t(2));
    QCOMPARE(bill_to()->currentText(), QString("Zeta Payer"));

    // The stored copy's lines are the same services: asked about first.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes};
    // The two answers go to the double-billing question and to the confirmation; the save itself
    // then fails.
    click("save_draft_button");
    // Three boxes end the list: the double-billing question, the confirmation and the error, so
    // the first of them is third from the end.
    QVERIFY(m_env.desktop->boxes[m_env.desktop->boxes.size() - 3].title == "Possible Double Billing");
    // A number that this screen has saved itself is refused, unlike one that another user took in
    // the meantime, which is replaced by the next free number.
    QCOMPARE(m_env.last_box(),
             QString("Save Error: Failed to save invoice as draft:\n\n"
                     "Failed to create invoice: UNIQUE constraint failed: invoices.invoice_number"));
    // The refused save must leave nothing behind: still one invoice, and its two lines without any
    // copies.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 1);
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoice_items").getInt(), 2);
}

void InvoiceCreatorTest::save_and_send_then_another_resets_to_next_number() {
    build();
    add_two_items();
    pick(bill_to(), "Zeta Payer");
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("weekly");
    const size_t before = m_env.desktop->boxes.size();
    // Yes to the save and Yes to another invoice. There are three boxes this time, since the
    // closing message is left out when the screen starts anew.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes};
    click("save_send_button");
    QCOMPARE(m_env.desktop->boxes[before + 1].text,
             QString("Invoice VN-0001 saved and marked as Sent!\n\nInvoice ID: 1\nStatus: Sent\n\n"
                     "The invoice is now locked for editing.\n"
                     "You can find it in Invoice History to view or change status."));
    QCOMPARE(m_env.desktop->boxes.size(), before + 3);
    QCOMPARE(raw().execAndGet("SELECT status FROM invoices").getString(), "Sent");

    // Every part of the screen is reset: the number moves on to VN-0002, while lines, totals,
    // payer, week and notes return to what a freshly built screen shows.
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0002"));
    QVERIFY(m_creator->items().empty());
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") != nullptr);
    QCOMPARE(label_text(m_creator, "total_value"), QString("$0.00"));
    QCOMPARE(bill_to()->currentText(), QString("Loading..."));
    QCOMPARE(child<QComboBox>(m_creator, "week_combo")->currentText(), QString("Current Week"));
    QCOMPARE(child<QPlainTextEdit>(m_creator, "notes_text")->toPlainText(), QString());
    QCOMPARE(label_text(m_creator, "bill_to_placeholder"), QString("Select a billing entity"));
}

// Another computer saves under the number this screen previewed: the save takes the next free number,
// says so, and the screen shows the number stored.
void InvoiceCreatorTest::number_taken_meanwhile_is_replaced_by_the_next_free_one() {
    build();
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0001"));
    add_two_items();
    pick(bill_to(), "Zeta Payer");
    {
        // A second manager on the same file plays the other computer. Its block ends before the
        // save, so its connection is closed by then.
        DatabaseManager other(m_env.dir->filePath("varnaby.db").toStdString(),
                              DatabaseManager::Announce::Quiet);
        InvoiceData theirs;
        theirs.invoice_number = "VN-0001";
        theirs.user_id = 1;
        theirs.billing_entity_id = m_payer;
        theirs.billing_week_start = "2024-03-03";
        theirs.billing_week_end = "2024-03-09";
        theirs.status = "Draft";
        std::string taken;
        // The last argument receives the number the invoice was stored under, here the one asked
        // for, as it was still free.
        other.create_invoice(theirs, {}, &taken);
        QCOMPARE(taken, std::string("VN-0001"));
    }
    const size_t before = m_env.desktop->boxes.size();
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    // As many boxes as for an ordinary draft: the change of number is told in the success message
    // and does not add a question.
    QCOMPARE(m_env.desktop->boxes.size(), before + 4);
    QCOMPARE(m_env.desktop->boxes[before + 1].title + ": " + m_env.desktop->boxes[before + 1].text,
             QString("Success: Invoice saved as VN-0002 (VN-0001 was taken by another user meanwhile)."));
    QCOMPARE(m_env.desktop->boxes[before + 1].kind, platform::BoxKind::Information);
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0002"));
    // The lines must hang on the invoice with the new number. The other invoice was stored without
    // lines, so both are found under VN-0002.
    QCOMPARE(raw()
                 .execAndGet("SELECT COUNT(*) FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "
                             "WHERE i.invoice_number = 'VN-0002'")
                 .getInt(),
             2);
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 2);
}

void InvoiceCreatorTest::stored_invoice_reads_back_as_entered() {
    // A second user is made current, to show that the invoice takes the user chosen now and not
    // the one from init.
    const int64_t dana = m_env.db->create_user("Dana", "", "Professional", 25);
    m_env.db->set_current_user_id(dana);
    build();
    add_item(
        {"Bo Chen", "Austin", "1.5", "20", "Training", "Telehealth", true, "VN-0003", "Rate correction"});
    add_item({"Ann Lee", "Boise", "2", "40", "CM", "School"});
    pick(bill_to(), "Zeta Payer");
    pick(child<QComboBox>(m_creator, "week_combo"), "Previous Week");
    // Spaces and line breaks alone count as no notes and must be stored as null, which the check
    // of the notes below expects.
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("  \n \n");
    // Lines of this week on last week's invoice are asked about first.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes, platform::Answer::Yes};
    // Three answers are used up: the question on dates outside the week, the confirmation, and Yes
    // to another invoice, which clears the screen for the second half of the test.
    click("save_draft_button");
    // Four boxes came from this save: the question on dates, the confirmation, the success message
    // and the question about another, so the first is fourth from the end.
    QCOMPARE(m_env.desktop->boxes.at(m_env.desktop->boxes.size() - 4).title,
             QString("Date Outside Billing Week"));

    const auto invoice = m_env.db->get_invoice_by_id(1);
    QVERIFY(invoice.has_value());
    QCOMPARE(invoice->invoice_number, std::string("VN-0001"));
    QCOMPARE(invoice->user_id, dana);
    QCOMPARE(invoice->billing_entity_id, m_payer);
    QCOMPARE(invoice->billing_week_start, std::string("2024-02-25"));
    QCOMPARE(invoice->billing_week_end, std::string("2024-03-02"));
    // 1.5 × 20 + 2 × 40 = 110, with one fee of 15 for the first line's city, makes 125.
    QCOMPARE(invoice->subtotal, std::optional<double>(110.0));
    QCOMPARE(invoice->out_of_area_total, std::optional<double>(15.0));
    QCOMPARE(invoice->total_amount, std::optional<double>(125.0));
    QCOMPARE(invoice->status, std::optional<std::string>("Draft"));
    QCOMPARE(invoice->notes, std::optional<std::string>());
    QCOMPARE(invoice->line_items.size(), size_t(2));
    // Read by service date, then id: both on the 6th, so in the order entered.
    const LineItem& training = invoice->line_items[0];
    QCOMPARE(training.client_name, std::optional<std::string>("Bo Chen"));
    QCOMPARE(training.service_city, std::optional<std::string>("Austin"));
    QCOMPARE(training.billing_code, std::optional<std::string>("90834"));
    QCOMPARE(training.service_location, std::optional<std::string>("Telehealth"));
    QCOMPARE(training.service_provided, std::optional<std::string>("Training"));
    QCOMPARE(training.is_correction, std::optional<int64_t>(1));
    QCOMPARE(training.original_invoice, std::optional<std::string>("VN-0003"));
    QCOMPARE(training.correction_reason, std::optional<std::string>("Rate correction"));
    QCOMPARE(training.rate, 20.0);
    // 1.5 hours at 20 without the fee, which is stored in its own column.
    QCOMPARE(training.line_total, 30.0);
    QCOMPARE(training.out_of_area_fee, std::optional<double>(15.0));
    QCOMPARE(training.notes, std::optional<std::string>());
    const LineItem& plain = invoice->line_items[1];
    QCOMPARE(plain.service_provided, std::optional<std::string>("CM"));
    QCOMPARE(plain.service_location, std::optional<std::string>("School"));
    // A plain line stores 0 for the flag but null for the original invoice and the reason, so that
    // missing details are not confused with empty texts.
    QCOMPARE(plain.is_correction, std::optional<int64_t>(0));
    QCOMPARE(plain.original_invoice, std::optional<std::string>());
    QCOMPARE(plain.correction_reason, std::optional<std::string>());

    // Without a current user nothing is saved: the invoice would belong to whoever is user 1. The question
    // comes before the confirmation, so no answer is used.
    m_env.db->set_current_user_id(0);
    // A full line and a payer are given, so the missing user is the one reason left to refuse.
    add_item({"Cy Dee"});
    pick(bill_to(), "Alpha Care");
    m_env.desktop->answers = {};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(),
             QString::fromUtf8("No Current User: Choose who you are (Settings → User Profile) before saving "
                               "invoices."));
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Warning);
    // The invoice stored above has id 1, so a further one would show up as id 2.
    QVERIFY(!m_env.db->get_invoice_by_id(2).has_value());
    // The chosen user no longer exists: the same.
    m_env.db->set_current_user_id(999);
    // No user has id 999. Both save buttons are covered by trying the other one here.
    click("save_send_button");
    QCOMPARE(m_env.desktop->boxes.back().title, QString("No Current User"));
    // None chosen on this computer: the same, whatever the shared settings say.
    m_env.db->clear_current_user();
    // The shared setting names an existing user, which must not stand in for the choice made on
    // this computer.
    m_env.db->set_setting("current_user_id", "1");
    click("save_draft_button");
    QCOMPARE(m_env.desktop->boxes.back().title, QString("No Current User"));
    // After three refused saves the store still holds just the invoice from the first half.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 1);
}

// A Saturday-night invoice saved after midnight keeps the week it showed; picking the week again shows the
// new day's week.
void InvoiceCreatorTest::saves_the_week_shown_across_midnight() {
    // 2025-06-07 is a Saturday, five minutes before midnight, and weeks run from Sunday to
    // Saturday: this is the last moment of the week 06-01 to 06-07.
    core::set_now_override([] { return core::LocalDateTime{2025, 6, 7, 23, 55, 0, 0}; });
    build();
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2025-06-01 to 2025-06-07"));
    add_item({"Ann Lee", "Boise", "1", "20"});
    pick(bill_to(), "Zeta Payer");
    // Ten minutes later it is Sunday 06-08, in the next week. Working out the week again at the
    // save would move the invoice to 06-08 to 06-14.
    core::set_now_override([] { return core::LocalDateTime{2025, 6, 8, 0, 5, 0, 0}; });
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    const auto saved = m_env.db->get_invoice_by_id(1);
    QVERIFY(saved.has_value());
    QCOMPARE(saved->billing_week_start, std::string("2025-06-01"));
    QCOMPARE(saved->billing_week_end, std::string("2025-06-07"));
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2025-06-01 to 2025-06-07"));
    // The box already shows this entry. Picking it again must still work out the dates, or the
    // screen could not be brought to the new week.
    pick(child<QComboBox>(m_creator, "week_combo"), "Current Week");
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2025-06-08 to 2025-06-14"));
}

// Quarter hours show as typed, each row is rounded to the cent and the totals are the rows' sums.
void InvoiceCreatorTest::quarter_hours_and_rounded_rows_add_up() {
    build();
    for (int i = 0; i < 3; ++i) {
        // The same service three times on one day: the double-billing question is answered Yes.
        if (i > 0) {
            m_env.desktop->answers = {platform::Answer::Yes};
        }
        // 0.25 × 33.33 is 8.3325, rounded to 8.33 for the row.
        add_item({"Ann Lee", "Boise", "0.25", "33.33"});
    }
    QCOMPARE(row_cell(0, "cell_time"), QString("0.25 hrs"));
    QCOMPARE(m_creator->items()[0].line_total, 8.33);
    // Three rows of 8.33 make 24.99. Summing before rounding would give 24.9975 and show $25.00, a
    // total that does not match the rows above it.
    QCOMPARE(label_text(m_creator, "subtotal_value"), QString("$24.99"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$24.99"));
    pick(bill_to(), "Zeta Payer");
    // The equal lines are asked about again at the save, so the answers are for that question, the
    // confirmation and another invoice.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.db->get_invoice_by_id(1)->total_amount, std::optional<double>(24.99));
    // SQL compares the numbers exactly, so a row counts when the rounded value itself was stored
    // and not 8.3325.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoice_items WHERE line_total = 8.33").getInt(), 3);
}

void InvoiceCreatorTest::unknown_names_refuse_the_save() {
    build();
    add_item({});
    // A typed payer gets past the validation, which looks for an empty choice, and past the
    // confirmation. It is refused when the invoice is put together.
    type_into(bill_to(), "Somebody");
    m_env.desktop->answers = {platform::Answer::Yes};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Save Error: Failed to save invoice as draft:\n\n"
                                       "Failed to prepare invoice data: Invalid billing entity selected"));

    // A typed name is no choice: the dialog refuses it and stays open.
    build();
    // Filled in step by step here because add_item expects the save to succeed, and this one must
    // be refused.
    click("add_line_item_button");
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    type_into(child<QComboBox>(dialog, "client_combo"), "Nobody");
    pick(child<QComboBox>(dialog, "service_city_combo"), "Boise");
    type_into(child<QLineEdit>(dialog, "hours_entry"), "1");
    type_into(child<QLineEdit>(dialog, "rate_entry"), "20");
    click("save_line_item_button", dialog);
    QCOMPARE(m_env.last_box(),
             QString("Error: 'Nobody' is not in the list of clients. Choose one from the list."));
    QVERIFY(dialog->isVisible());
    // The refusal must neither close the dialog nor add the line.
    QVERIFY(m_creator->items().empty());
    // Closed before add_item opens another dialog of the same name.
    click("cancel_line_item_button", dialog);

    // A client deleted in another window after the line named it is named in words.
    add_item({"Cy Dee"});
    // No stored invoice uses this client, so the record is really removed. A client in use would
    // be withdrawn and could still be saved on the line.
    QVERIFY(m_env.db->delete_client(id_of("SELECT id FROM clients WHERE name = 'Cy Dee'")));
    pick(bill_to(), "Zeta Payer");
    m_env.desktop->answers = {platform::Answer::Yes};
    click("save_send_button");
    QCOMPARE(m_env.last_box(),
             QString("Save Error: Failed to save and send invoice:\n\n"
                     "Failed to prepare invoice data: The client 'Cy Dee' no longer exists."));
    // None of the refused saves may have stored an invoice, not even one without lines.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 0);
}

void InvoiceCreatorTest::quick_add_billing_entity() {
    build();
    click("add_billing_entity_button");
    auto* dialog = open_window<QDialog>("quick_add_dialog");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Add Billing Entity"));
    QCOMPARE(dialog->size(), QSize(450, 350));
    // The dialog is centred on the point 400, 400: half its width is 225 and half its height 175,
    // so its corner lies at 175, 225.
    QCOMPARE(dialog->pos(), QPoint(400 - 225, 400 - 175));
    auto* name = child<QLineEdit>(dialog, "quick_add_name_entry");
    QCOMPARE(name->placeholderText(), QString("Enter company name"));
    // Blanks alone are not a name: the text is trimmed before it is checked, and the dialog stays
    // open for another try.
    type_into(name, "   ");
    click("quick_add_save_button", dialog);
    QCOMPARE(m_env.last_box(), QString("Error: Company name is required!"));
    QVERIFY(dialog->isVisible());

    // The blanks around the name must not reach the store, the message or the payer box.
    type_into(name, "  Beta Health ");
    // The sample address is a placeholder; Return in the box starts the second line, Ctrl+Return saves.
    auto* address = child<QPlainTextEdit>(dialog, "quick_add_address_text");
    QCOMPARE(address->toPlainText(), QString());
    QCOMPARE(address->placeholderText(), QString("Street Address\nCity, State ZIP"));
    address->setFocus();
    QTest::keyClicks(address, "500 Oak Ave");
    QTest::keyClick(address, Qt::Key_Return);
    QTest::keyClicks(address, "Austin, TX 78701");
    QVERIFY(dialog->isVisible());
    // Still the two payers from init: Return in the address must not have saved the dialog.
    QCOMPARE(m_env.db->get_billing_entities().size(), size_t(2));
    QTest::keyClick(address, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(m_env.last_box(), QString("Success: Billing entity 'Beta Health' added successfully!"));
    QVERIFY(!dialog->isVisible());
    const auto entities = m_env.db->get_billing_entities();
    QCOMPARE(entities.size(), size_t(3));
    // The payers come sorted by name, which puts the new one between the two from init.
    QCOMPARE(entities[1].name, std::string("Beta Health"));
    QCOMPARE(entities[1].address, std::optional<std::string>("500 Oak Ave\nAustin, TX 78701"));
    // Nothing was entered for the terms here, so this is the value given to a payer made in this
    // dialog.
    QCOMPARE(entities[1].payment_terms, std::optional<std::string>("Net 30"));

    // The new payer is picked at once, and the panel below shows it, without the user having to
    // look for it in the list.
    QCOMPARE(bill_to()->currentText(), QString("Beta Health"));
    QStringList choices;
    for (int i = 0; i < bill_to()->count(); ++i) {
        choices << bill_to()->itemText(i);
    }
    QCOMPARE(choices, QStringList({"Alpha Care", "Beta Health", "Zeta Payer"}));
    QCOMPARE(label_text(m_creator, "bill_to_name"), QString("Beta Health"));

    // Cancel changes nothing.
    click("add_billing_entity_button");
    dialog = open_window<QDialog>("quick_add_dialog");
    type_into(child<QLineEdit>(dialog, "quick_add_name_entry"), "Gamma");
    click("quick_add_cancel_button", dialog);
    // A name was typed before Cancel, and there are still three payers.
    QCOMPARE(m_env.db->get_billing_entities().size(), size_t(3));

    // Return in the name field saves as well.
    click("add_billing_entity_button");
    dialog = open_window<QDialog>("quick_add_dialog");
    type_into(child<QLineEdit>(dialog, "quick_add_name_entry"), "Delta");
    QTest::keyClick(child<QLineEdit>(dialog, "quick_add_name_entry"), Qt::Key_Return);
    QCOMPARE(m_env.last_box(), QString("Success: Billing entity 'Delta' added successfully!"));
    const auto all = m_env.db->get_billing_entities();
    QCOMPARE(all.size(), size_t(4));
    // An address left untouched is stored empty, not as the sample.
    QCOMPARE(all[2].name, std::string("Delta"));
    // value_or accepts null as well as an empty text; what matters is that the sample address was
    // not stored.
    QCOMPARE(all[2].address.value_or(""), std::string());
}

void InvoiceCreatorTest::long_company_details_wrap_at_the_smallest_window() {
    const QString words = "Northwest Regional Behavioral Health and Family Counseling Services";
    // Cuts words plus the ending to 80 characters. words has 67 and the blank makes 68, so an
    // ending needs at least 12 characters: left does not pad a text that is too short.
    const auto eighty = [&](const QString& tail) {
        return (words + " " + tail).left(80);
    };
    QCOMPARE(eighty("Payer Trust of the Pacific Northwest").size(), 80);
    // Name, both address lines and the payer are each 80 characters long, with an unbroken e-mail
    // address besides, so that anything that does not wrap would push the layout wider.
    m_env.db->set_setting("company_name", eighty("Cooperative of Oregon LLC").toStdString());
    m_env.db->set_setting("company_address", (eighty("Suite 1200, 4455 Southeast Hawthorne Boulevard") +
                                              "\n" + eighty("Portland, Oregon 97215-4455, United States"))
                                                 .toStdString());
    m_env.db->set_setting("company_phone", "503-555-0100 extension 4455");
    m_env.db->set_setting("company_email", "billing.department@northwest-regional-behavioral-health.example");
    m_env.db->create_billing_entity(eighty("Payer Trust of the Pacific Northwest").toStdString(), "", "", "",
                                    eighty("Claims Office, 100 Market Street").toStdString());

    // The creator's area in the smallest main window (1000 x 600 less the sidebar and the status bar).
    build();
    m_frame->resize(800, 570);
    pick(bill_to(), eighty("Payer Trust of the Pacific Northwest"));
    // Gives the layout time to settle after the resize and the new payer, as the positions are
    // measured below.
    QTest::qWait(100);

    auto* scroll = child<QScrollArea>(m_creator, "creator_scroll");
    QVERIFY(scroll != nullptr);
    // A horizontal scroll bar would mean that some part insists on more width than the window has.
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    QWidget* viewport = scroll->viewport();
    const auto buttons = m_creator->findChildren<QPushButton*>();
    // Guards the loop below, which would pass without checking anything if the buttons were not
    // found.
    QVERIFY(buttons.size() >= 5);
    for (QPushButton* button : buttons) {
        // Buttons hidden on the screen have no meaningful position, so they are left out.
        if (!button->isVisibleTo(m_creator)) {
            continue;
        }
        // Positions are taken relative to the visible area. right is the last pixel inside the
        // button, so a 150 wide button at 650 ends at 799 and just fits into 800.
        const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
        QVERIFY2(shown.left() >= 0 && shown.right() < viewport->width(),
                 qPrintable(button->objectName() + " is cut at the edge"));
    }
    // Every line is there in full, wrapped; the week's dates beside the week choice are not cut.
    auto* name = child<QLabel>(m_creator, "company_name_label");
    QCOMPARE(name->text(), eighty("Cooperative of Oregon LLC"));
    // At least two lines high means that the name was wrapped.
    QVERIFY(name->height() >= 2 * name->fontMetrics().height());
    // The label is narrower than its text on one line, so the height above comes from wrapping and
    // not from spare room.
    QVERIFY(name->width() < name->fontMetrics().horizontalAdvance(name->text()));
    auto* payer = child<QLabel>(m_creator, "bill_to_name");
    QVERIFY(payer->height() >= 2 * payer->fontMetrics().height());
    auto* dates = child<QLabel>(m_creator, "week_dates_label");
    // The dates are the opposite case: they must fit on one line, so the label has to be at least
    // as wide as its text.
    QVERIFY2(dates->width() >= dates->fontMetrics().horizontalAdvance(dates->text()),
             qPrintable(dates->text()));
}

void InvoiceCreatorTest::preview_window() {
    build();
    // The missing lines are reported before the missing payer, though both are missing here.
    click("preview_button");
    QCOMPARE(m_env.last_box(),
             QString("No Line Items: Please add at least one line item before previewing the invoice."));
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Warning);
    add_item({});
    click("preview_button");
    QCOMPARE(m_env.last_box(),
             QString("No Billing Entity: Please select a billing entity before previewing the invoice."));
    // Neither of the two warnings may have opened the window.
    QVERIFY(open_window("invoice_preview_window") == nullptr);

    // A typed payer passes; with neither phone nor e-mail there is no contact line at all.
    type_into(bill_to(), "Somebody");
    // The padded address with a blank line must come out as two clean lines, as the payer's
    // address does on the creator.
    m_env.db->set_setting("company_address", " 1 Alder Ave \n\n Portland");
    click("preview_button");
    auto* window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    QCOMPARE(window->windowTitle(), QString("Invoice Preview - VN-0001"));
    QCOMPARE(window->size(), QSize(900, 800));
    QCOMPARE(label_text(window, "preview_company_name"), QString("Varnaby User"));
    QStringList address;
    for (auto* label : window->findChildren<QLabel*>("preview_address_line")) {
        address << label->text();
    }
    QCOMPARE(address, QStringList({"1 Alder Ave", "Portland"}));
    QVERIFY(window->findChild<QLabel*>("preview_contact_line") == nullptr);
    QCOMPARE(label_text(window, "preview_title"), QString("INVOICE"));
    QCOMPARE(label_text(window, "preview_invoice_number"), QString("VN-0001"));
    // The invoice date is today's, written out, while the billing period keeps the form used for
    // the week.
    QCOMPARE(label_text(window, "preview_date"), QString("March 06, 2024"));
    QCOMPARE(label_text(window, "preview_billing_period"), QString("2024-03-03 to 2024-03-09"));
    // Each button shows a picture before its word. The accessible name, which a screen reader
    // speaks, is the word alone.
    const struct {
        const char* name;
        QString text;
        QString accessible;
    } actions[] = {
        {"preview_print_button", "🖨️ Print", "Print"},
        {"preview_export_button", "📄 Export PDF", "Export PDF"},
        {"preview_email_button", "📧 Email", "Email"},
    };
    for (const auto& [name, text, accessible] : actions) {
        QCOMPARE(child<QPushButton>(window, name)->text(), text);
        QCOMPARE(child<QPushButton>(window, name)->accessibleName(), accessible);
        QCOMPARE(child<QPushButton>(window, name)->size(), QSize(120, 40));
    }
    click("preview_close_button", window);
    QVERIFY(!window->isVisible());

    m_env.db->set_setting("company_phone", "555-0100");
    m_env.db->set_setting("company_email", "office@example.org");
    // A name set to an empty text is shown empty. The default name seen above stands in when
    // nothing has been set.
    m_env.db->set_setting("company_name", "");
    click("preview_button");
    window = open_window<QDialog>("invoice_preview_window");
    QCOMPARE(label_text(window, "preview_contact_line"), QString("555-0100 • office@example.org"));
    QCOMPARE(label_text(window, "preview_company_name"), QString());
    click("preview_close_button", window);

    // Settings that cannot be read: the window stays open with its buttons and says why it is empty.
    m_env.db->close();
    // The connection is closed, so reading the settings fails. The window must open all the same,
    // with a button to close it again.
    click("preview_button");
    window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    QCOMPARE(m_env.last_box(),
             QString("Preview Error: Error creating preview content: the database connection is closed"));
    QVERIFY(window->findChild<QPushButton*>("preview_close_button") != nullptr);
}

void InvoiceCreatorTest::preview_prints_exports_and_emails_the_unsaved_invoice() {
    m_env.db->set_setting("company_name", "Harbor Peer");
    // The payer gets the e-mail address that the mail below is sent to, and an address of a single
    // line that can be found in the PDF.
    m_env.db->update_billing_entity(m_payer, "Zeta Payer", "", "ap@zeta.example", "", "1 Main St");
    build();
    add_item({"Ann Lee", "Austin", "2", "40"});
    add_item({"Bo Chen", "Boise", "1", "20"});
    pick(bill_to(), "Zeta Payer");
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("Held by video");
    click("preview_button");
    auto* window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    // Runs pdftotext, with "-" sending the text to standard output, so the tool has to be
    // installed. simplified turns every run of white space into one blank, which lets texts be
    // searched and compared whatever the spacing on the page.
    const auto pdf_text = [](const QString& path) {
        QProcess process;
        process.start("pdftotext", {"-layout", path, "-"});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).simplified();
    };

    // Export: the save dialog, then the PDF of what the creator shows.
    const QString exported = m_env.dir->filePath("preview.pdf");
    // The save dialog is answered from this list instead of being shown. The name it would have
    // suggested is kept in save_requests.
    m_env.desktop->save_paths = {exported};
    click("preview_export_button", window);
    QCOMPARE(m_env.desktop->save_requests.back().suggested_name, QString("Invoice_VN-0001.pdf"));
    QCOMPARE(m_env.last_box(), "PDF Exported: Invoice PDF exported successfully!\n\nSaved to: " + exported);
    const QString text = pdf_text(exported);
    // One text from each part of the document: number, payer, both clients, notes, period, total
    // and the company from the settings.
    for (const char* expected : {"VN-0001", "Zeta Payer", "1 Main St", "Ann Lee", "Bo Chen", "Held by video",
                                 "2024-03-03 to 2024-03-09", "$115.00", "Harbor Peer"}) {
        QVERIFY2(text.contains(expected), qPrintable(QString(expected) + " not in " + text));
    }
    // A cancelled save dialog writes nothing and says nothing.
    const size_t boxes = m_env.desktop->boxes.size();
    // An empty optional stands for a dialog that was cancelled.
    m_env.desktop->save_paths = {std::nullopt};
    click("preview_export_button", window);
    QCOMPARE(m_env.desktop->boxes.size(), boxes);

    // Print: the dialog's choice, the invoice number as the job's title, the PDF private and gone after.
    {
        platform::TestPrinting printing;
        printing.printer_available = false;
        click("preview_print_button", window);
        QCOMPARE(m_env.last_box(), QString("Print: No printer is set up on this computer."));
        // Without a printer there is nothing to choose, so the message must come before the print
        // dialog is opened.
        QVERIFY(printing.dialog_titles.empty());

        printing.printer_available = true;
        platform::Printing::Choice choice;
        choice.job.printer = "Front Desk";
        choice.job.copies = 2;
        choice.job.first_page = 1;
        choice.job.last_page = 1;
        // One entry for each dialog that follows: the first is cancelled, the second prints, and
        // the third is used when the printer refuses the job.
        printing.choices = {std::nullopt, choice, choice};
        click("preview_print_button", window); // cancelled
        QVERIFY(printing.jobs.empty());
        click("preview_print_button", window);
        QCOMPARE(printing.dialog_titles.back(), QString("VN-0001"));
        QCOMPARE(printing.jobs.size(), size_t(1));
        const auto& job = printing.jobs[0];
        QCOMPARE(job.title, QString("VN-0001"));
        QCOMPARE(QString::fromStdString(job.choice.printer), QString("Front Desk"));
        QCOMPARE(job.choice.copies, 2);
        QCOMPARE(job.choice.first_page, 1);
        QVERIFY(job.contents.startsWith("%PDF"));
        // Octal modes: the file can be read and written by its owner and the folder entered by its
        // owner, with no rights for group or others, since the invoice names clients.
        QCOMPARE(job.file_mode, 0600u);
        QCOMPARE(job.folder_mode, 0700u);
        // The file is gone once the job has been handed over, so its bytes and modes are checked
        // from the copies kept in the recorded job.
        QVERIFY(!QFile::exists(job.file));
        QCOMPARE(m_env.last_box(), QString("Print: Invoice VN-0001 was sent to the printer Front Desk."));
        // What prints is what the export wrote.
        QFile printed(m_env.dir->filePath("printed.pdf"));
        // The kept bytes are written to a file again because pdftotext is given a path.
        QVERIFY(printed.open(QIODevice::WriteOnly));
        printed.write(job.contents);
        printed.close();
        QCOMPARE(pdf_text(printed.fileName()), text);

        // Makes the next job fail. The message must carry the printer's own words, and the file
        // must be removed in this case too.
        printing.refusal = "The printer is out of paper.";
        click("preview_print_button", window);
        QCOMPARE(
            m_env.last_box(),
            QString(
                "Print Error: The printer did not accept invoice VN-0001:\n\nThe printer is out of paper."));
        QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Error);
        QVERIFY(!QFile::exists(printing.jobs.back().file));
    }

    // Email: what goes out is the stored invoice, so declining to save it first sends and stores nothing.
    m_env.desktop->answers = {platform::Answer::No};
    click("preview_email_button", window);
    QCOMPARE(m_env.last_box(),
             QString("Save and Email: Invoice VN-0001 is e-mailed as it is saved. Save it as Draft now and "
                     "e-mail it?\n\nLine Items: 2\nTotal Amount: $115.00\n\nIt is marked as Sent once your "
                     "mail program has it, and can then no longer be edited."));
    QVERIFY(m_env.desktop->boxes.back().warning_icon);
    // No mail program was started, and the store is still empty although the preview has been
    // exported and printed by now.
    QVERIFY(m_env.desktop->started.empty());
    QVERIFY(m_env.db->get_invoices().empty());

    // Saved: the payer's address, the stored invoice's subject and text, the PDF attached, and the invoice
    // marked Sent with the change in its history.
    m_env.desktop->answers = {platform::Answer::Yes};
    click("preview_email_button", window);
    QCOMPARE(m_env.desktop->started.size(), size_t(1));
    const auto& started = m_env.desktop->started[0];
    QCOMPARE(started.program, QString("thunderbird"));
    // Builds the expected mail text by hand. The status is Sent, not Draft, because the mail
    // describes the invoice as it stands after sending.
    core::InvoiceMailFields fields;
    fields.entity_name = "Zeta Payer";
    fields.invoice_number = "VN-0001";
    fields.week_start = "2024-03-03";
    fields.week_end = "2024-03-09";
    fields.total_amount = 115.0;
    fields.status = "Sent";
    fields.company_name = "Harbor Peer";
    const std::vector<Invoice> stored = m_env.db->get_invoices();
    QCOMPARE(stored.size(), size_t(1));
    // The file name depends on the creation time, so the stored invoice has to be read first to
    // know where the attachment lies.
    const QString attachment =
        QDir(QString::fromStdString(core::private_folder(platform::Desktop::temp_dir().toStdString())))
            .filePath(QString::fromStdString(
                core::invoice_pdf_file_name(stored[0].invoice_number, stored[0].created_at)));
    QCOMPARE(started.arguments,
             QStringList({"-compose", QString::fromStdString(core::thunderbird_compose_value(
                                          "ap@zeta.example", "Invoice VN-0001 - Zeta Payer",
                                          core::invoice_email_body(fields), attachment.toStdString()))}));
    // The invoice exported, as it stands once sent.
    const QString mailed = pdf_text(attachment);
    for (const char* expected : {"VN-0001", "Zeta Payer", "1 Main St", "Ann Lee", "Bo Chen", "Held by video",
                                 "2024-03-03 to 2024-03-09", "$115.00", "Harbor Peer", "Status: Sent"}) {
        QVERIFY2(mailed.contains(expected), qPrintable(QString(expected) + " not in " + mailed));
    }
    // The PDF must be made with the new status, although the invoice was saved as Draft moments
    // before.
    QVERIFY(!mailed.contains("Status: Draft"));
    // The attachment is still there after the click, so the test removes it itself.
    QFile::remove(attachment);
    QCOMPARE(QString::fromStdString(stored[0].status.value_or("")), QString("Sent"));
    const std::vector<StatusChange> history = m_env.db->get_status_history(stored[0].id);
    QVERIFY(!history.empty());
    QCOMPARE(QString::fromStdString(history.front().to_status), QString("Sent"));
    QCOMPARE(QString::fromStdString(history.front().note.value_or("")),
             QString("Invoice emailed via system"));
}

// Two payers of one name, told apart in the Bill To box by their e-mail: the preview's documents and mail
// bill the one picked, with its address and its e-mail, never the label that told them apart.
void InvoiceCreatorTest::preview_bills_the_payer_picked_among_two_of_one_name() {
    // Both have the same name and no contact or phone, so the e-mail address is what can tell them
    // apart. Their postal addresses differ, which shows in a PDF which of them was billed.
    m_env.db->create_billing_entity("Delta Care", "", "a@delta.com", "", "1 First St");
    const int64_t second =
        m_env.db->create_billing_entity("Delta Care", "", "b@delta.com", "", "9 Second Ave");
    build();
    add_item({"Ann Lee", "Austin", "2", "40"});
    pick(bill_to(), "Delta Care \u00b7 b@delta.com");
    click("preview_button");
    auto* window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    const auto pdf_text = [](const QString& path) {
        QProcess process;
        process.start("pdftotext", {"-layout", path, "-"});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).simplified();
    };
    // The second payer's address must be there and the first one's must not. The middle dot
    // belongs to the label in the box, so finding it would mean that the label was printed as the
    // name.
    const auto bills_the_second = [](const QString& text) {
        return text.contains("Delta Care") && text.contains("9 Second Ave") && !text.contains("1 First St") &&
               !text.contains(QString::fromUtf8("\u00b7"));
    };

    const QString exported = m_env.dir->filePath("preview.pdf");
    m_env.desktop->save_paths = {exported};
    click("preview_export_button", window);
    const QString text = pdf_text(exported);
    QVERIFY2(bills_the_second(text), qPrintable(text));

    {
        platform::TestPrinting printing;
        platform::Printing::Choice choice;
        choice.job.printer = "Front Desk";
        printing.choices = {choice};
        click("preview_print_button", window);
        QCOMPARE(printing.jobs.size(), size_t(1));
        QFile printed(m_env.dir->filePath("printed.pdf"));
        QVERIFY(printed.open(QIODevice::WriteOnly));
        printed.write(printing.jobs[0].contents);
        printed.close();
        // The printed document must read the same as the exported one, so the payer picked is used
        // on both ways out.
        QCOMPARE(pdf_text(printed.fileName()), text);
    }

    m_env.desktop->answers = {platform::Answer::Yes};
    click("preview_email_button", window);
    QCOMPARE(m_env.desktop->started.size(), size_t(1));
    const QStringList& arguments = m_env.desktop->started[0].arguments;
    QCOMPARE(arguments.size(), 2);
    // The recipient and subject of the payer picked (the rest of the value is the body and attachment).
    const QString head = QString::fromStdString(
        core::thunderbird_compose_value("b@delta.com", "Invoice VN-0001 - Delta Care", "", ""));
    // The expected value is built with an empty body and cut right after ",body=", which is 6
    // characters long. What is compared is thus the recipient and the subject.
    QVERIFY2(arguments[1].startsWith(head.left(head.indexOf(",body=") + 6)), qPrintable(arguments[1]));
    const std::vector<Invoice> stored = m_env.db->get_invoices();
    QCOMPARE(stored.size(), size_t(1));
    // The name alone would not show a mix-up, so the stored id is compared.
    QCOMPARE(stored[0].billing_entity_id, second);
    const QString attachment =
        QDir(QString::fromStdString(core::private_folder(platform::Desktop::temp_dir().toStdString())))
            .filePath(QString::fromStdString(
                core::invoice_pdf_file_name(stored[0].invoice_number, stored[0].created_at)));
    const QString mailed = pdf_text(attachment);
    QFile::remove(attachment);
    QVERIFY2(bills_the_second(mailed), qPrintable(mailed));
    // As for any mailed invoice, the attachment must show the status after sending.
    QVERIFY2(mailed.contains("Status: Sent") && !mailed.contains("Status: Draft"), qPrintable(mailed));
}

// A saved invoice goes out as stored, without being saved again; one changed on the screen since it was saved
// is refused, as the mail would carry the saved one and not what the screen shows.
void InvoiceCreatorTest::preview_email_of_a_saved_invoice_and_of_one_changed_since() {
    m_env.db->update_billing_entity(m_payer, "Zeta Payer", "", "ap@zeta.example", "", "1 Main St");
    build();
    add_item({"Ann Lee", "Boise", "1", "20"});
    pick(bill_to(), "Zeta Payer");
    // Confirms the save and declines another invoice, so the saved invoice stays on screen for the
    // preview.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Complete: Invoice saved successfully!"));
    QCOMPARE(m_env.db->get_invoices().size(), size_t(1));
    const int64_t id = m_env.db->get_invoices()[0].id;

    click("preview_button");
    auto* window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    const size_t boxes = m_env.desktop->boxes.size();
    click("preview_email_button", window); // no question: it is stored as shown
    QCOMPARE(m_env.desktop->boxes.size(), boxes);
    // The mail program was started without a single box, and there is still one invoice: what was
    // stored is sent and not stored a second time.
    QCOMPARE(m_env.desktop->started.size(), size_t(1));
    QCOMPARE(m_env.db->get_invoices().size(), size_t(1));
    QCOMPARE(QString::fromStdString(m_env.db->get_invoice_by_id(id)->status.value_or("")), QString("Sent"));
    QCOMPARE(m_env.db->get_status_history(id).front().to_status, std::string("Sent"));
    click("preview_close_button", window);

    // A change to the notes is enough to make the screen differ from the stored invoice.
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("Changed after saving");
    click("preview_button");
    window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    click("preview_email_button", window);
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Warning);
    QCOMPARE(m_env.last_box(),
             QString("Email Invoice: Invoice VN-0001 was saved before the latest changes, and the e-mail "
                     "carries the saved invoice. Open it in Invoice History to change it and e-mail it from "
                     "there."));
    // Still the one start from before: the refused mail neither opened the mail program nor stored
    // another invoice.
    QCOMPARE(m_env.desktop->started.size(), size_t(1));
    QCOMPARE(m_env.db->get_invoices().size(), size_t(1));
}

// A line's city withdrawn (its fee raised first) while the invoice is put together: editing the line keeps
// the fee it was added with, and says both, as for a city still active.
void InvoiceCreatorTest::withdrawn_city_keeps_the_fee_on_a_line_edit() {
    // One case for each kind of field. The stored fee of 15 must stay in each: 3 × 40 + 15 = 135
    // after the change of hours, and 2 × 40 + 15 = 95 for the other two.
    const struct {
        const char* field;
        const char* value;
        const char* total;
    } cases[] = {
        {"hours_entry", "3", "$135.00"},
        {"client_combo", "Bo Chen", "$95.00"},
        {"service_notes_text", "called back", "$95.00"},
    };
    const int64_t austin = id_of("SELECT id FROM locations WHERE city = 'Austin'");
    for (const auto& c : cases) {
        // The round before left the city withdrawn and its fee at 20, so both are put back before
        // the line is added.
        QVERIFY(m_env.db->update_location(austin, "Austin", "TX", 15.0));
        QVERIFY(m_env.db->set_reference_active(ReferenceKind::Location, austin, true));
        build();
        add_item({"Ann Lee", "Austin", "2", "40"});
        QCOMPARE(label_text(m_creator, "total_value"), QString("$95.00"));
        // The fee is raised before the city is withdrawn. A fee taken anew from the city at the
        // edit would thus be 20 and show up in the totals.
        QVERIFY(m_env.db->update_location(austin, "Austin", "TX", 20.0));
        QVERIFY(m_env.db->set_reference_active(ReferenceKind::Location, austin, false));

        m_creator->edit_line_item(0);
        auto* dialog = open_window<LineItemDialog>("line_item_dialog");
        QVERIFY(dialog != nullptr);
        QCOMPARE(child<QComboBox>(dialog, "service_city_combo")->currentText(), QString("Austin (inactive)"));
        const QString notice = QString::fromUtf8("Stored fee: $15.00 \u00b7 City's fee today: $20.00");
        QCOMPARE(label_text(dialog, "out_of_area_label"), notice);
        // The field's type is found by trying: first a text box, then a choice box, else a plain
        // entry.
        if (auto* notes = dialog->findChild<QPlainTextEdit*>(c.field)) {
            notes->setPlainText(c.value);
        } else if (auto* box = dialog->findChild<QComboBox*>(c.field)) {
            pick(box, c.value);
        } else {
            type_into(child<QLineEdit>(dialog, c.field), c.value);
        }
        // The notice must still be there after the edit, as none of these fields changes the city.
        QCOMPARE(label_text(dialog, "out_of_area_label"), notice);
        click("save_line_item_button", dialog);
        QCOMPARE(m_env.last_box(), QString("Success: Line item updated successfully!"));
        // The second argument names the field in the failure message, since the cases share this
        // line.
        QVERIFY2(m_creator->items().at(0).out_of_area_fee == 15.0, c.field);
        QVERIFY2(m_creator->items().at(0).location_id == std::optional<int64_t>(austin), c.field);
        QCOMPARE(label_text(m_creator, "out_of_area_value"), QString("$15.00"));
        QCOMPARE(label_text(m_creator, "total_value"), QString(c.total));
    }
}

namespace {

// One stored line of a week to repeat.
struct WeekLine {
    const char* client;
    const char* date;
    double hours;
    const char* city;
    const char* place;
};

} // namespace

// Stores an invoice of `lines` for Zeta Payer in the week starting `week_start`, code 90834 at a rate of 10.
static void store_week(DatabaseManager* db, SQLite::Database raw, int64_t payer, const std::string& number,
                       const std::string& status, const std::string& week_start, const std::string& week_end,
                       const std::vector<WeekLine>& lines) {
    // Writes through db and uses raw for nothing but looking up ids. The totals of the invoice are
    // left at their defaults, as the tests that use it look at its lines.
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = 1;
    data.billing_entity_id = payer;
    data.billing_week_start = week_start;
    data.billing_week_end = week_end;
    data.status = status;
    std::vector<LineItemData> items;
    for (const auto& l : lines) {
        LineItemData line;
        // The names come in as bound values. The result of executeStep is not checked, so client
        // and city must exist: with no row, reading the column throws.
        SQLite::Statement client(raw, "SELECT id FROM clients WHERE name = ?");
        client.bind(1, l.client);
        client.executeStep();
        line.client_id = client.getColumn(0).getInt64();
        line.billing_code_id = raw.execAndGet("SELECT id FROM billing_codes WHERE code = '90834'").getInt64();
        SQLite::Statement city(raw, "SELECT id FROM locations WHERE city = ?");
        city.bind(1, l.city);
        city.executeStep();
        line.location_id = city.getColumn(0).getInt64();
        line.service_date = l.date;
        line.service_location = l.place;
        line.service_provided = "PSS";
        line.hours = l.hours;
        line.rate = 10;
        // Hours times the fixed rate of 10, so 1.5 hours are stored as 15.
        line.line_total = l.hours * 10;
        items.push_back(line);
    }
    db->create_invoice(data, items);
}

void InvoiceCreatorTest::repeat_last_week_with_nothing_to_repeat() {
    // Last week (2024-02-25 to 03-02) holds only a Cancelled invoice of Zeta Payer, and one of Alpha Care.
    store_week(m_env.db.get(), raw(), m_payer, "VN-0050", "Cancelled", "2024-02-25", "2024-03-02",
               {{"Ann Lee", "2024-02-26", 1, "Boise", "Office"}});
    store_week(m_env.db.get(), raw(), id_of("SELECT id FROM billing_entities WHERE name = 'Alpha Care'"),
               "VN-0051", "Sent", "2024-02-25", "2024-03-02",
               {{"Ann Lee", "2024-02-27", 1, "Boise", "Office"}});
    build();
    // Without a payer there is no telling whose week to repeat, so that is asked for first.
    click("repeat_last_week_button");
    QCOMPARE(m_env.last_box(),
             QString("No Billing Entity: Please select a billing entity before repeating last week."));
    pick(bill_to(), "Zeta Payer");
    click("repeat_last_week_button");
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Information);
    // The payer's one invoice of that week is cancelled and the other belongs to someone else.
    // Neither may count, and the message names the week that was searched.
    QCOMPARE(m_env.last_box(),
             QString("Nothing to Repeat: Zeta Payer has no lines in the week 2024-02-25 to 2024-03-02."));
    QVERIFY(m_creator->items().empty());
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") != nullptr);
}

// Today is Wednesday 2024-03-06: last week's Monday to Saturday become 03-04 to 03-09, over the leap day.
void InvoiceCreatorTest::repeat_last_week_across_a_month_end() {
    // The id is taken before the client is withdrawn further down.
    const int64_t bo = id_of("SELECT id FROM clients WHERE name = 'Bo Chen'");
    store_week(m_env.db.get(), raw(), m_payer, "VN-0050", "Sent", "2024-02-25", "2024-03-02",
               {{"Ann Lee", "2024-02-26", 1, "Boise", "Office"},    // billed already this week: asked
                {"Bo Chen", "2024-02-27", 1.5, "Boise", "Home"},    // client withdrawn: held
                {"Cy Dee", "2024-02-28", 2, "Austin", "Community"}, // copied, today
                {"Ann Lee", "2024-02-29", 1, "Boise", "Office"}});  // tomorrow: refused
    // This week's Sent invoice already bills Ann Lee's 90834 on Monday.
    store_invoice("VN-0100", "Sent", "2024-03-04", 1.0);
    // The client is on the stored invoice, so deleting withdraws it and the line of 02-27 can no
    // longer be copied as it is.
    QVERIFY(m_env.db->delete_client(bo));
    build();
    pick(bill_to(), "Zeta Payer");
    // The shortcut works in the active window, so the test waits until the window is active before
    // pressing the keys.
    m_frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_frame));
    const size_t before = m_env.desktop->boxes.size();
    // For the double-billing question: No leaves that line out but lets the others go on.
    m_env.desktop->answers = {platform::Answer::No};
    QTest::keyClick(child<QComboBox>(m_creator, "week_combo"), Qt::Key_R, Qt::ControlModifier);

    const auto& boxes = m_env.desktop->boxes;
    // The four lines are settled in three boxes: an error for the one in the future, the question
    // for the one already billed, and a summary that reports one line added and one held.
    QCOMPARE(boxes.size(), before + 3);
    QCOMPARE(boxes[before].title + ": " + boxes[before].text,
             QString("Invalid Service Date: Service Date cannot be in the future.\n\n2024-03-07 Ann Lee is "
                     "after today.\n\nThese lines are left out."));
    QCOMPARE(boxes[before + 1].title + ": " + boxes[before + 1].text,
             QString("Possible Double Billing: Ann Lee already has 90834 on 2024-03-04 on invoice VN-0100 "
                     "(Sent).\n\nAdd these lines anyway?"));
    QCOMPARE(m_env.last_box(), QString("Repeat Last Week: Added 1 of 4 lines from VN-0050 (2024-02-25 to "
                                       "2024-03-02).\n\n1 line names a withdrawn record. It is flagged in "
                                       "the list: choose again to add it."));

    // The one line copied: a week later, same client, code, hours, city and place, priced as typed today.
    QCOMPARE(m_creator->items().size(), size_t(1));
    // 2024-02-28 plus seven days is 2024-03-06, because 2024 has a 29th of February; in a common
    // year it would be 03-07.
    const core::LineItemDraft& copied = m_creator->items()[0];
    QCOMPARE(QString::fromStdString(copied.service_date), QString("2024-03-06"));
    QCOMPARE(QString::fromStdString(copied.client_name), QString("Cy Dee"));
    QCOMPARE(QString::fromStdString(copied.billing_code), QString("90834"));
    QCOMPARE(copied.hours, 2.0);
    QCOMPARE(QString::fromStdString(copied.service_city), QString("Austin"));
    QCOMPARE(QString::fromStdString(copied.service_location_type), QString("Community"));
    // The line was stored at 10, so this rate comes from today's prices and was not copied.
    QCOMPARE(copied.rate, 120.0);
    QCOMPARE(copied.out_of_area_fee, 15.0);
    // 2 × 120 + 15 = 255. The held line is not counted.
    QCOMPARE(label_text(m_creator, "total_value"), QString("$255.00"));

    // The withdrawn client's line is listed, flagged, and neither totalled nor saved.
    QCOMPARE(m_creator->held_lines().size(), size_t(1));
    auto* held = m_creator->findChild<QWidget*>("held_line_row_0");
    QVERIFY(held != nullptr);
    // 2024-02-27 moved on by a week. The held line already has its new date.
    QCOMPARE(label_text(held, "cell_date"), QString("2024-03-05"));
    QCOMPARE(label_text(held, "held_reason"), QString("⚠️ Client withdrawn: choose again"));

    // Chosen again, it joins the invoice with what it held.
    click("choose_again_button", held);
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
    // The withdrawn client is not preset, so the user has to make a choice.
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->currentText(), QString());
    // This client's stored line of the week is on 03-04 and this one falls on 03-05, so no
    // double-billing question gets in the way.
    pick(child<QComboBox>(dialog, "client_combo"), "Ann Lee");
    click("save_line_item_button", dialog);
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_creator->held_lines().empty());
    // The chosen line is put at the end of the list, and its row among the held lines disappears.
    QCOMPARE(m_creator->items().size(), size_t(2));
    const core::LineItemDraft& chosen = m_creator->items()[1];
    QCOMPARE(QString::fromStdString(chosen.client_name), QString("Ann Lee"));
    QCOMPARE(QString::fromStdString(chosen.service_date), QString("2024-03-05"));
    QCOMPARE(chosen.hours, 1.5);
    QCOMPARE(QString::fromStdString(chosen.service_location_type), QString("Home"));
    QVERIFY(m_creator->findChild<QWidget*>("held_line_row_0") == nullptr);
}

QTEST_MAIN(InvoiceCreatorTest)
#include "invoice_creator_test.moc"

void InvoiceCreatorTest::store_invoice(const std::string& number, const std::string& status,
                                       const std::string& date, double hours, bool same_code) {
    // The week is the current one whatever the date passed, and the payer is the one with the
    // address. The totals are left unset, since the guards look at lines.
    InvoiceData data;
    data.invoice_number = number;
    data.user_id = 1;
    data.billing_entity_id = m_payer;
    data.billing_week_start = "2024-03-03";
    data.billing_week_end = "2024-03-09";
    data.status = status;
    LineItemData line;
    line.client_id = id_of("SELECT id FROM clients WHERE name = 'Ann Lee'");
    // The other code makes a line that adds to the client's hours of the day without being the
    // same service, so the limit on hours can be tested without the double-billing question.
    line.billing_code_id = same_code ? id_of("SELECT id FROM billing_codes WHERE code = '90834'")
                                     : id_of("SELECT id FROM billing_codes WHERE code = '90785'");
    line.location_id = id_of("SELECT id FROM locations WHERE city = 'Boise'");
    line.service_date = date;
    line.hours = hours;
    line.rate = 10;
    line.line_total = hours * 10;
    m_env.db->create_invoice(data, {line});
}

LineItemDialog* InvoiceCreatorTest::fill_dialog(const QString& client, const QString& date,
                                                const QString& hours, bool correction) {
    click("add_line_item_button");
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    // Returns null so that the calling test can fail on it; the code below uses the dialog without
    // a further check.
    if (dialog == nullptr) {
        return nullptr;
    }
    type_into(child<QLineEdit>(dialog, "service_date_entry"), date);
    pick(child<QComboBox>(dialog, "client_combo"), client);
    pick(child<QComboBox>(dialog, "billing_code_combo"), CODE);
    pick(child<QComboBox>(dialog, "service_city_combo"), "Boise");
    type_into(child<QLineEdit>(dialog, "hours_entry"), hours);
    type_into(child<QLineEdit>(dialog, "rate_entry"), "20");
    if (correction) {
        child<QCheckBox>(dialog, "correction_check")->setChecked(true);
    }
    return dialog;
}

// Each check as the user meets it in the creator's dialog (today 2024-03-06, this week 2024-03-03 to 09).
void InvoiceCreatorTest::guards_when_a_line_is_added_data() {
    QTest::addColumn<QString>("week");
    QTest::addColumn<QString>("stored_status"); // of VN-0100, one Ann Lee line on 2024-03-05; empty: none
    QTest::addColumn<bool>("stored_same_code");
    QTest::addColumn<double>("stored_hours");
    QTest::addColumn<bool>("earlier_line"); // the same line added first on this invoice
    QTest::addColumn<bool>("correction");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("box"); // "title: text" of the box shown on saving; empty: none
    QTest::addColumn<bool>("question");

    // %1 is the invoice's number and %2 its status, or "this invoice" for a line of the invoice on
    // screen.
    const QString twice =
        "Possible Double Billing: Ann Lee already has 90834 on 2024-03-05 on invoice %1 (%2)."
        "\n\nAdd this line anyway?";
    // A draft counts as billing the service, just as a sent invoice does in the next row.
    QTest::newRow("same on a Draft") << "Current Week"
                                     << "Draft" << true << 1.0 << false << false << "2024-03-05"
                                     << "1" << twice.arg("VN-0100", "Draft") << true;
    QTest::newRow("same on a Sent") << "Current Week"
                                    << "Sent" << true << 1.0 << false << false << "2024-03-05"
                                    << "1" << twice.arg("VN-0100", "Sent") << true;
    // A cancelled invoice bills nothing, so the same service may be entered again without a
    // question.
    QTest::newRow("same on a Cancelled") << "Current Week"
                                         << "Cancelled" << true << 1.0 << false << false << "2024-03-05"
                                         << "1" << QString() << false;
    // Nothing is stored in this row, so the screen has the number VN-0001, which the question
    // names.
    QTest::newRow("same earlier on this invoice") << "Current Week"
                                                  << "" << true << 1.0 << true << false << "2024-03-05"
                                                  << "1" << twice.arg("VN-0001", "this invoice") << true;
    // A correction repeats a service on purpose and must not be questioned.
    QTest::newRow("a correction line") << "Current Week"
                                       << "Sent" << true << 1.0 << false << true << "2024-03-05"
                                       << "1" << QString() << false;
    QTest::newRow("a day before the week")
        << "Current Week"
        << "" << true << 1.0 << false << false << "2024-03-02"
        << "1"
        << "Date Outside Billing Week: 2024-03-02 is not within the billing week 2024-03-03 to 2024-03-09."
           "\n\nAdd it anyway?"
        << true;
    // 2024-03-03 is the first day after the week picked and lies in the past, so the week is the
    // one thing wrong with it.
    QTest::newRow("a day after the week")
        << "Previous Week"
        << "" << true << 1.0 << false << false << "2024-03-03"
        << "1"
        << "Date Outside Billing Week: 2024-03-03 is not within the billing week 2024-02-25 to 2024-03-02."
           "\n\nAdd it anyway?"
        << true;
    // 2024-03-07 still lies in the current week, so it is the check for future dates that refuses
    // it. This is an error and not a question: there is no way to add the line anyway.
    QTest::newRow("tomorrow") << "Current Week"
                              << "" << true << 1.0 << false << false << "2024-03-07"
                              << "1"
                              << "Invalid Service Date: Service Date cannot be in the future." << false;
    // 23.5 + 0.5 is exactly 24, which a day can hold: the limit itself is allowed, and the next
    // row goes over it with 24.5.
    QTest::newRow("23.5 + 0.5 hours") << "Current Week"
                                      << "Sent" << false << 23.5 << false << false << "2024-03-05"
                                      << "0.5" << QString() << false;
    QTest::newRow("23.5 + 1 hours")
        << "Current Week"
        << "Sent" << false << 23.5 << false << false << "2024-03-05"
        << "1"
        << "Too Many Hours: Ann Lee would have 24.5 hours on 2024-03-05; a day holds "
           "at most 24."
        << false;
}

void InvoiceCreatorTest::guards_when_a_line_is_added() {
    QFETCH(QString, week);
    QFETCH(QString, stored_status);
    QFETCH(bool, stored_same_code);
    QFETCH(double, stored_hours);
    QFETCH(bool, earlier_line);
    QFETCH(bool, correction);
    QFETCH(QString, date);
    QFETCH(QString, hours);
    QFETCH(QString, box);
    QFETCH(bool, question);
    if (!stored_status.isEmpty()) {
        // Stored before the screen is built, as an invoice that already exists when the user
        // starts.
        store_invoice("VN-0100", stored_status.toStdString(), "2024-03-05", stored_hours, stored_same_code);
    }
    build();
    pick(child<QComboBox>(m_creator, "week_combo"), week);
    if (earlier_line) {
        QVERIFY(fill_dialog("Ann Lee", date, hours) != nullptr);
        // The first of the two equal lines has nothing to collide with, so it is saved without an
        // answer.
        click("save_line_item_button", open_window<LineItemDialog>("line_item_dialog"));
        QCOMPARE(m_creator->items().size(), size_t(1));
    }
    const size_t items_before = m_creator->items().size();
    LineItemDialog* dialog = fill_dialog("Ann Lee", date, hours, correction);
    QVERIFY(dialog != nullptr);
    const size_t boxes_before = m_env.desktop->boxes.size();
    // Queued for the rows without a question too. An unexpected one would then be answered No, and
    // the check for the success message would fail.
    m_env.desktop->answers = {platform::Answer::No};
    click("save_line_item_button", dialog);

    if (box.isEmpty()) {
        QCOMPARE(m_env.last_box(), QString("Success: Line item added successfully!"));
        QCOMPARE(m_creator->items().size(), items_before + 1);
        return;
    }
    // Exactly one box, so one line does not run into two checks at once.
    QCOMPARE(m_env.desktop->boxes.size(), boxes_before + 1);
    QCOMPARE(m_env.last_box(), box);
    QCOMPARE(m_env.desktop->boxes.back().kind,
             question ? platform::BoxKind::YesNo : platform::BoxKind::Error);
    // No (or a refusal) keeps the dialog open with everything as typed.
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_creator->items().size(), items_before);
    QCOMPARE(child<QLineEdit>(dialog, "service_date_entry")->text(), date);
    QCOMPARE(child<QLineEdit>(dialog, "hours_entry")->text(), hours);
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->currentText(), QString("Ann Lee"));
    // The dialog is still open and filled in, so saving again with Yes must add the line without
    // anything being typed anew.
    if (question) {
        m_env.desktop->answers = {platform::Answer::Yes};
        click("save_line_item_button", dialog);
        QCOMPARE(m_env.last_box(), QString("Success: Line item added successfully!"));
        QCOMPARE(m_creator->items().size(), items_before + 1);
    }
}

void InvoiceCreatorTest::save_lists_every_duplicate_pair_in_one_question() {
    // The stored number 100 gives the invoice on screen the number VN-0101, as the question
    // further down shows.
    store_invoice("VN-0100", "Sent", "2024-03-05", 1.0);
    build();
    // The first line repeats the stored one, the second is new and the third repeats the second.
    // That makes two pairs, one with another invoice and one within this invoice.
    for (const char* date : {"2024-03-05", "2024-03-04", "2024-03-04"}) {
        QVERIFY(fill_dialog("Ann Lee", date, "1") != nullptr);
        // Set before each save. The second line raises no question, and its unused answer is
        // replaced in the next round.
        m_env.desktop->answers = {platform::Answer::Yes};
        click("save_line_item_button", open_window<LineItemDialog>("line_item_dialog"));
    }
    QCOMPARE(m_creator->items().size(), size_t(3));
    pick(bill_to(), "Zeta Payer");
    m_env.desktop->answers = {platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(
        m_env.last_box(),
        QString(
            "Possible Double Billing: Ann Lee already has 90834 on 2024-03-05 on invoice VN-0100 (Sent).\n"
            "Ann Lee already has 90834 on 2024-03-04 on invoice VN-0101 (this invoice).\n\n"
            "Save this invoice anyway?"));
    // No at the question stops the save: just the invoice stored at the start is there.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 1);

    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes, platform::Answer::No};
    // The three answers are for the duplicates, the confirmation and another invoice.
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Complete: Invoice saved successfully!"));
    // Three new lines and the one stored at the start.
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoice_items").getInt(), 4);
}

// Two clients and two payers of one name: the lines and the invoice go to the ones picked, created and
// then edited.
void InvoiceCreatorTest::records_of_one_name_are_stored_under_the_one_picked() {
    // The second record of each pair is the one picked, as a search by name would tend to find the
    // first and so show a mix-up.
    m_env.db->create_client("Maria Garcia", "mg@first.org");
    const int64_t second = m_env.db->create_client("Maria Garcia", "maria@second.org");
    m_env.db->create_billing_entity("Delta Health", "", "", "555-0100");
    const int64_t second_payer = m_env.db->create_billing_entity("Delta Health", "", "", "555-0199");
    build();
    // These payers have no e-mail address, so the phone number sets them apart; the clients are
    // told apart by e-mail.
    QVERIFY(bill_to()->findText("Delta Health \u00b7 555-0100") >= 0);
    QVERIFY(fill_dialog("Maria Garcia \u00b7 maria@second.org", "2024-03-05", "1") != nullptr);
    auto* clients = child<QComboBox>(open_window<LineItemDialog>("line_item_dialog"), "client_combo");
    QVERIFY(clients->findText("Maria Garcia \u00b7 mg@first.org") >= 0);
    // The bare name must not be offered, since it would not say which of the two is meant.
    QCOMPARE(clients->findText("Maria Garcia"), -1);
    click("save_line_item_button", open_window<LineItemDialog>("line_item_dialog"));
    // The row shows the plain name: the addition serves the choice and is not part of the client.
    QCOMPARE(row_cell(0, "cell_client"), QString("Maria Garcia"));
    pick(bill_to(), "Delta Health \u00b7 555-0199");
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Complete: Invoice saved successfully!"));
    const Invoice stored = *m_env.db->get_invoice_by_id(1);
    // Names are equal, so the ids tell whether the right records were stored.
    QCOMPARE(stored.billing_entity_id, second_payer);
    QCOMPARE(stored.line_items.at(0).client_id, second);

    // Edited in the editor: the dialog presets the second one, and the save keeps it.
    InvoiceEditor* editor = InvoiceEditor::open_invoice_editor(nullptr, m_env.db.get(), stored);
    editor->edit_line_item_by_index(0);
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
    // The name is the same for both clients, so the label shows that the dialog found the right
    // one by more than the name.
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->currentText(),
             QString("Maria Garcia \u00b7 maria@second.org"));
    type_into(child<QLineEdit>(dialog, "hours_entry"), "2");
    click("save_line_item_button", dialog);
    // Saving in the editor asks no question here, so there are no answers left to give.
    m_env.desktop->answers = {};
    click("save_changes_button", editor);
    QCOMPARE(m_env.last_box(), QString("Changes Saved: Invoice VN-0001 has been updated successfully!"));
    const Invoice edited = *m_env.db->get_invoice_by_id(1);
    // The edit changed the hours and must not have moved the line to the other client.
    QCOMPARE(edited.line_items.at(0).client_id, second);
    QCOMPARE(edited.line_items.at(0).hours, 2.0);
}

// A client withdrawn in another window after a line named it: the line keeps it, new lines cannot pick it.
void InvoiceCreatorTest::record_withdrawn_meanwhile_stays_on_the_line() {
    build();
    // The line is added while the client can still be picked.
    QVERIFY(fill_dialog("Bo Chen", "2024-03-05", "1") != nullptr);
    click("save_line_item_button", open_window<LineItemDialog>("line_item_dialog"));
    const int64_t bo = id_of("SELECT id FROM clients WHERE name = 'Bo Chen'");
    // Used by an invoice, so deleting withdraws it.
    InvoiceData other;
    other.invoice_number = "VN-0100";
    other.user_id = 1;
    other.billing_entity_id = m_payer;
    other.billing_week_start = "2024-02-25";
    other.billing_week_end = "2024-03-02";
    // A cancelled invoice is still a use of the client, but being cancelled it cannot raise the
    // double-billing question at the save.
    other.status = "Cancelled";
    LineItemData line;
    line.client_id = bo;
    line.billing_code_id = id_of("SELECT id FROM billing_codes WHERE code = '90834'");
    line.location_id = id_of("SELECT id FROM locations WHERE city = 'Boise'");
    line.service_date = "2024-02-27";
    m_env.db->create_invoice(other, {line});
    QVERIFY(m_env.db->delete_client(bo));
    // The record is still there with active at 0, which is why the line can go on naming it.
    QCOMPARE(id_of("SELECT active FROM clients WHERE name = 'Bo Chen'"), int64_t(0));

    click("add_line_item_button");
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    // Searching by the start of the text also rules out an entry with something added after the
    // name, such as the mark for inactive records.
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->findText("Bo Chen", Qt::MatchStartsWith), -1);
    click("cancel_line_item_button", dialog);

    pick(bill_to(), "Zeta Payer");
    // Confirmation and another invoice: the withdrawn client adds no question of its own.
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Complete: Invoice saved successfully!"));
    // The line is stored under the client's own id, not refused as it would be for a client that
    // was removed from the store.
    QCOMPARE(id_of("SELECT client_id FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "
                   "WHERE i.invoice_number = 'VN-0001'"),
             bo);
}
