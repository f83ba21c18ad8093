#include "invoices/creator_test_support.h"

#include "core/mail.h"
#include "core/private_folder.h"
#include "gui/invoices/creator/invoice_creator.h"
#include "gui/invoices/line_item_dialog.h"
#include "platform/printing.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <SQLiteCpp/Database.h>

using namespace creator_test;

namespace {

const QString CODE = "90834 - 45 min (38\u201352 min)";

// What the user enters in the line-item dialog; the code is always CODE.
struct ItemInput {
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
    void stored_invoice_reads_back_as_entered();
    void unknown_names_refuse_the_save();
    void quick_add_billing_entity();
    void preview_window();
    void preview_prints_exports_and_emails_the_unsaved_invoice();

private:
    InvoiceCreator* build();
    void add_item(const ItemInput& input);
    void add_two_items(); // the 2 h × 40 in Austin (fee 15) and 1 h × 20 in Boise example
    void click(const char* name, QWidget* parent = nullptr);
    QComboBox* bill_to() { return child<QComboBox>(m_creator, "bill_to_combo"); }
    QString row_cell(int row, const char* cell);
    SQLite::Database raw() const { return SQLite::Database(m_env.dir->filePath("varnaby.db").toStdString()); }

    Env m_env;
    QWidget* m_frame = nullptr;
    InvoiceCreator* m_creator = nullptr;
    int64_t m_payer = 0;
};

void InvoiceCreatorTest::init() {
    m_env.open();
    m_env.db->create_client("Ann Lee");
    m_env.db->create_client("Bo Chen");
    m_env.db->create_client("Cy Dee");
    m_env.db->create_location("Austin", "TX", 15.0);
    m_env.db->create_location("Boise", "ID", 0.0);
    m_payer = m_env.db->create_billing_entity("Zeta Payer", "", "", "", " \n 1 Main St \n\n  Springfield \n");
    m_env.db->create_billing_entity("Alpha Care", "", "", "", " \n \n");
}

void InvoiceCreatorTest::cleanup() {
    m_creator = nullptr;
    m_frame = nullptr;
    m_env.close();
}

InvoiceCreator* InvoiceCreatorTest::build() {
    delete m_frame;
    m_frame = new QWidget;
    auto* grid = new QGridLayout(m_frame);
    grid->setColumnStretch(0, 1);
    m_creator = new InvoiceCreator(m_frame, m_env.db.get());
    m_frame->resize(1000, 900);
    m_frame->show();
    return m_creator;
}

void InvoiceCreatorTest::click(const char* name, QWidget* parent) {
    auto* button = child<QPushButton>(parent == nullptr ? m_creator : parent, name);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void InvoiceCreatorTest::add_item(const ItemInput& input) {
    click("add_line_item_button");
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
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
    if (input.correction) {
        auto* check = child<QCheckBox>(dialog, "correction_check");
        QTest::mouseClick(check, Qt::LeftButton);
        type_into(child<QLineEdit>(dialog, "original_invoice_entry"), input.original);
        type_into(child<QComboBox>(dialog, "correction_reason_combo"), input.reason);
    }
    QTest::mouseClick(child<QPushButton>(dialog, "save_line_item_button"), Qt::LeftButton);
    QCOMPARE(m_env.last_box(), QString("Success: Line item added successfully!"));
    QVERIFY(!dialog->isVisible());
}

void InvoiceCreatorTest::add_two_items() {
    add_item({"Ann Lee", "Austin", "2", "40"});
    add_item({"Bo Chen", "Boise", "1", "20"});
}

QString InvoiceCreatorTest::row_cell(int row, const char* cell) {
    auto* frame = m_creator->findChild<QWidget*>(QStringLiteral("line_item_row_%1").arg(row));
    return frame == nullptr ? "(no row)" : label_text(frame, cell);
}

void InvoiceCreatorTest::header_number_and_settings() {
    build();
    QCOMPARE(label_text(m_creator, "creator_title"), QString("📄 Create New Invoice"));
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0001"));
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2024-03-03 to 2024-03-09"));
    QCOMPARE(bill_to()->currentText(), QString("Loading..."));
    QCOMPARE(bill_to()->count(), 2);
    QCOMPARE(bill_to()->itemText(0), QString("Alpha Care")); // name order
    QCOMPARE(label_text(m_creator, "bill_to_placeholder"), QString("Select a billing entity"));
    QCOMPARE(label_text(m_creator, "company_name_label"), QString("Varnaby User"));
    QCOMPARE(label_text(m_creator, "company_address_label"), QString("Company Address"));
    QCOMPARE(label_text(m_creator, "company_contact_label"), QString("Phone • Email"));
    QCOMPARE(label_text(m_creator, "empty_items_label"),
             QString("No line items added yet.\nClick '+ Add Line Item' to get started!"));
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
    type_into(week, "Previous Week");
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("2024-03-10 to 2024-03-16"));

    // The next number follows the highest stored one; the contact line holds what is set.
    m_env.db->set_setting("company_phone", "555-0100");
    m_env.db->set_setting("company_address", "1 Alder Ave\nPortland");
    InvoiceData data;
    data.invoice_number = "VN-0009";
    data.user_id = 1;
    data.billing_entity_id = m_payer;
    data.billing_week_start = "2024-03-03";
    data.billing_week_end = "2024-03-09";
    m_env.db->create_invoice(data, {});
    build();
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0010"));
    QCOMPARE(label_text(m_creator, "company_contact_label"), QString("555-0100"));
    QCOMPARE(label_text(m_creator, "company_address_label"), QString("1 Alder Ave\nPortland"));
}

void InvoiceCreatorTest::bill_to_panel_shows_the_picked_entity() {
    build();
    pick(bill_to(), "Zeta Payer");
    QCOMPARE(label_text(m_creator, "bill_to_name"), QString("Zeta Payer"));
    QStringList lines;
    for (auto* label : m_creator->findChildren<QLabel*>("bill_to_address_line")) {
        lines << label->text();
    }
    QCOMPARE(lines, QStringList({"1 Main St", "Springfield"}));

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
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") == nullptr);

    const QStringList first = {row_cell(0, "cell_date"),     row_cell(0, "cell_city"),
                               row_cell(0, "cell_client"),   row_cell(0, "cell_service"),
                               row_cell(0, "cell_code"),     row_cell(0, "cell_time"),
                               row_cell(0, "cell_location"), row_cell(0, "cell_fee")};
    QCOMPARE(first, QStringList({"2024-03-06", "Austin", "Ann Lee", "PSS", "90834", "2.0 hrs", "Community",
                                 "$15.00"}));
    QVERIFY(m_creator->findChild<QWidget*>("line_item_row_0")
                ->findChild<QLabel*>("cell_fee")
                ->styleSheet()
                .contains("orange"));
    QCOMPARE(row_cell(1, "cell_fee"), QString("-"));
}

void InvoiceCreatorTest::delete_and_edit_by_position() {
    build();
    add_item({"Ann Lee", "Boise", "1", "10"});
    add_item({"Bo Chen", "Boise", "1", "20"});
    add_item({"Cy Dee", "Boise", "1", "30"});
    const auto delete_button = [this](int row) {
        return m_creator->findChild<QWidget*>(QStringLiteral("line_item_row_%1").arg(row))
            ->findChild<QPushButton*>("delete_item_button");
    };

    m_env.desktop->answers = {platform::Answer::No};
    QTest::mouseClick(delete_button(0), Qt::LeftButton);
    QCOMPARE(m_env.last_box(), QString("Confirm Delete: Are you sure you want to delete this line item?"));
    QCOMPARE(m_creator->items().size(), size_t(3));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$60.00"));

    m_env.desktop->answers = {platform::Answer::Yes};
    QTest::mouseClick(delete_button(0), Qt::LeftButton);
    QCOMPARE(m_env.last_box(), QString("Success: Line item deleted successfully!"));
    QCOMPARE(row_cell(0, "cell_client"), QString("Bo Chen"));
    QCOMPARE(label_text(m_creator, "total_value"), QString("$50.00"));
    // The former third row is now second, and its button removes it.
    m_env.desktop->answers = {platform::Answer::Yes};
    QTest::mouseClick(delete_button(1), Qt::LeftButton);
    QCOMPARE(m_creator->items().size(), size_t(1));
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

    m_env.desktop->answers = {platform::Answer::Yes};
    QTest::mouseClick(delete_button(0), Qt::LeftButton);
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") != nullptr);
    QCOMPARE(label_text(m_creator, "total_value"), QString("$0.00"));
    QCOMPARE(label_text(m_creator, "subtotal_value"), QString("$0.00"));
}

void InvoiceCreatorTest::edit_changes_the_line_in_place() {
    build();
    add_item({"Ann Lee", "Boise", "1", "10"});
    add_item({"Bo Chen", "Boise", "1", "20", "PSS", "Home", true, "VN-0003", "Rate correction"});
    add_item({"Cy Dee", "Boise", "1", "30"});
    QCOMPARE(label_text(m_creator, "total_value"), QString("$60.00"));

    QTest::mouseClick(
        m_creator->findChild<QWidget*>("line_item_row_1")->findChild<QPushButton*>("edit_item_button"),
        Qt::LeftButton);
    auto* dialog = open_window<LineItemDialog>("line_item_dialog");
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->is_editing());
    QCOMPARE(dialog->mode(), LineItemDialog::Mode::Creator);
    QCOMPARE(dialog->windowTitle(), QString("Edit Line Item"));
    QCOMPARE(child<QPushButton>(dialog, "save_line_item_button")->text(), QString("💾 Update Line Item"));
    // The line as entered, its correction included.
    QCOMPARE(child<QComboBox>(dialog, "client_combo")->currentText(), QString("Bo Chen"));
    QCOMPARE(child<QComboBox>(dialog, "service_city_combo")->currentText(), QString("Boise"));
    QCOMPARE(child<QComboBox>(dialog, "service_location_combo")->currentText(), QString("Home"));
    QCOMPARE(child<QLineEdit>(dialog, "hours_entry")->text(), QString("1.0"));
    QCOMPARE(child<QLineEdit>(dialog, "rate_entry")->text(), QString("20.0"));
    QVERIFY(child<QCheckBox>(dialog, "correction_check")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog, "original_invoice_entry")->text(), QString("VN-0003"));
    QCOMPARE(child<QComboBox>(dialog, "correction_reason_combo")->currentText(), QString("Rate correction"));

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
    QCOMPARE(items[1].line_total, 60.0);
    QCOMPARE(items[1].out_of_area_fee, 15.0);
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
    add_item({"Bo Chen", "Boise", "1", "20", "PSS", "Home", true, "", ""});
    add_item({"Cy Dee", "Boise", "1", "20"});
    auto* row0 = m_creator->findChild<QWidget*>("line_item_row_0");
    QVERIFY(row0->styleSheet().contains("#ffebee"));
    QCOMPARE(label_text(row0, "correction_info"),
             QString("🔴 CORRECTION\nOriginal: VN-0003\nReason: Rate correction"));
    QVERIFY(row0->findChild<QLabel*>("cell_client")->styleSheet().contains("color: red"));
    QVERIFY(row0->findChild<QLabel*>("cell_fee")->styleSheet().contains("orange"));
    QCOMPARE(label_text(m_creator->findChild<QWidget*>("line_item_row_1"), "correction_info"),
             QString("🔴 CORRECTION"));
    auto* plain = m_creator->findChild<QWidget*>("line_item_row_2");
    QVERIFY(plain->findChild<QLabel*>("correction_info") == nullptr);
    QVERIFY(!plain->styleSheet().contains("#ffebee"));
}

void InvoiceCreatorTest::validation_lists_every_error() {
    build();
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Validation Error: Please fix the following issues:\n\n"
                                       "• Invoice must have at least one line item\n"
                                       "• Please select a billing entity"));
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Error);
    click("save_send_button");
    QCOMPARE(m_env.desktop->boxes.size(), size_t(2));
    QVERIFY(m_env.last_box().startsWith("Validation Error: "));
}

void InvoiceCreatorTest::error_loading_dates_blocks_saves() {
    build();
    add_item({});
    pick(bill_to(), "Zeta Payer");
    m_env.db->close();
    m_creator->update_week_dates();
    QCOMPARE(label_text(m_creator, "week_dates_label"), QString("Error loading dates"));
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
    const size_t before = m_env.desktop->boxes.size();
    m_env.desktop->answers = {platform::Answer::No, platform::Answer::No};
    click("save_draft_button");
    click("save_send_button");
    QCOMPARE(m_env.desktop->boxes.size(), before + 2);
    const platform::ShownBox& draft = m_env.desktop->boxes[before];
    QCOMPARE(draft.title, QString("Save as Draft"));
    QCOMPARE(draft.text, TWO_ITEM_DRAFT_QUESTION);
    QVERIFY(!draft.warning_icon);
    const platform::ShownBox& send = m_env.desktop->boxes[before + 1];
    QCOMPARE(send.title, QString("Save & Send"));
    QCOMPARE(send.text,
             QString("Save & Send invoice VN-0001?\n\nLine Items: 2\nTotal Amount: $115.00\nStatus: Sent\n\n"
                     "⚠️ WARNING: Once sent, this invoice cannot be edited!\n"
                     "Only status changes will be allowed."));
    QVERIFY(send.warning_icon);
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 0);
    QCOMPARE(m_creator->items().size(), size_t(2));
}

void InvoiceCreatorTest::saved_draft_kept_on_screen_and_duplicate_refused() {
    build();
    add_two_items();
    pick(bill_to(), "Zeta Payer");
    const size_t before = m_env.desktop->boxes.size();
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.desktop->boxes.size(), before + 4);
    QCOMPARE(m_env.desktop->boxes[before + 1].title + ": " + m_env.desktop->boxes[before + 1].text,
             QString("Success: Invoice VN-0001 saved as Draft successfully!\n\nInvoice ID: 1\n"
                     "You can find it in the Invoice History to edit or change status."));
    QCOMPARE(m_env.desktop->boxes[before + 2].title + ": " + m_env.desktop->boxes[before + 2].text,
             QString("Create Another?: Would you like to create another invoice?"));
    QCOMPARE(m_env.last_box(), QString("Complete: Invoice saved successfully!"));
    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0001"));
    QCOMPARE(m_creator->items().size(), size_t(2));
    QCOMPARE(bill_to()->currentText(), QString("Zeta Payer"));

    m_env.desktop->answers = {platform::Answer::Yes};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(),
             QString("Save Error: Failed to save invoice as draft:\n\n"
                     "Failed to create invoice: UNIQUE constraint failed: invoices.invoice_number"));
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 1);
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoice_items").getInt(), 2);
}

void InvoiceCreatorTest::save_and_send_then_another_resets_to_next_number() {
    build();
    add_two_items();
    pick(bill_to(), "Zeta Payer");
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("weekly");
    const size_t before = m_env.desktop->boxes.size();
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes};
    click("save_send_button");
    QCOMPARE(m_env.desktop->boxes[before + 1].text,
             QString("Invoice VN-0001 saved and marked as Sent!\n\nInvoice ID: 1\nStatus: Sent\n\n"
                     "The invoice is now locked for editing.\n"
                     "You can find it in Invoice History to view or change status."));
    QCOMPARE(m_env.desktop->boxes.size(), before + 3);
    QCOMPARE(raw().execAndGet("SELECT status FROM invoices").getString(), "Sent");

    QCOMPARE(label_text(m_creator, "invoice_number_label"), QString("Invoice #: VN-0002"));
    QVERIFY(m_creator->items().empty());
    QVERIFY(m_creator->findChild<QLabel*>("empty_items_label") != nullptr);
    QCOMPARE(label_text(m_creator, "total_value"), QString("$0.00"));
    QCOMPARE(bill_to()->currentText(), QString("Loading..."));
    QCOMPARE(child<QComboBox>(m_creator, "week_combo")->currentText(), QString("Current Week"));
    QCOMPARE(child<QPlainTextEdit>(m_creator, "notes_text")->toPlainText(), QString());
    QCOMPARE(label_text(m_creator, "bill_to_placeholder"), QString("Select a billing entity"));
}

void InvoiceCreatorTest::stored_invoice_reads_back_as_entered() {
    const int64_t dana = m_env.db->create_user("Dana", "", "Professional", 25);
    m_env.db->set_current_user_id(dana);
    build();
    add_item(
        {"Bo Chen", "Austin", "1.5", "20", "Training", "Telehealth", true, "VN-0003", "Rate correction"});
    add_item({"Ann Lee", "Boise", "2", "40", "CM", "School"});
    pick(bill_to(), "Zeta Payer");
    pick(child<QComboBox>(m_creator, "week_combo"), "Previous Week");
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("  \n \n");
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::Yes};
    click("save_draft_button");

    const auto invoice = m_env.db->get_invoice_by_id(1);
    QVERIFY(invoice.has_value());
    QCOMPARE(invoice->invoice_number, std::string("VN-0001"));
    QCOMPARE(invoice->user_id, dana);
    QCOMPARE(invoice->billing_entity_id, m_payer);
    QCOMPARE(invoice->billing_week_start, std::string("2024-02-25"));
    QCOMPARE(invoice->billing_week_end, std::string("2024-03-02"));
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
    QCOMPARE(training.line_total, 30.0);
    QCOMPARE(training.out_of_area_fee, std::optional<double>(15.0));
    QCOMPARE(training.notes, std::optional<std::string>());
    const LineItem& plain = invoice->line_items[1];
    QCOMPARE(plain.service_provided, std::optional<std::string>("CM"));
    QCOMPARE(plain.service_location, std::optional<std::string>("School"));
    QCOMPARE(plain.is_correction, std::optional<int64_t>(0));
    QCOMPARE(plain.original_invoice, std::optional<std::string>());
    QCOMPARE(plain.correction_reason, std::optional<std::string>());

    // Without a current user the invoice belongs to user 1.
    m_env.db->set_current_user_id(0);
    add_item({});
    pick(bill_to(), "Alpha Care");
    m_env.desktop->answers = {platform::Answer::Yes, platform::Answer::No};
    click("save_draft_button");
    QCOMPARE(m_env.db->get_invoice_by_id(2)->user_id, int64_t(1));
    QCOMPARE(m_env.db->get_invoice_by_id(2)->invoice_number, std::string("VN-0002"));
}

void InvoiceCreatorTest::unknown_names_refuse_the_save() {
    build();
    add_item({});
    type_into(bill_to(), "Somebody");
    m_env.desktop->answers = {platform::Answer::Yes};
    click("save_draft_button");
    QCOMPARE(m_env.last_box(), QString("Save Error: Failed to save invoice as draft:\n\n"
                                       "Failed to prepare invoice data: Invalid billing entity selected"));

    build();
    add_item({"Nobody"});
    pick(bill_to(), "Zeta Payer");
    m_env.desktop->answers = {platform::Answer::Yes};
    click("save_send_button");
    const int64_t code = raw().execAndGet("SELECT id FROM billing_codes WHERE code = '90834'").getInt64();
    const int64_t boise = raw().execAndGet("SELECT id FROM locations WHERE city = 'Boise'").getInt64();
    QCOMPARE(m_env.last_box(),
             QStringLiteral("Save Error: Failed to save and send invoice:\n\n"
                            "Failed to prepare invoice data: Missing required IDs for line item: "
                            "client_id=None, billing_code_id=%1, location_id=%2")
                 .arg(code)
                 .arg(boise));
    QCOMPARE(raw().execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 0);
}

void InvoiceCreatorTest::quick_add_billing_entity() {
    build();
    click("add_billing_entity_button");
    auto* dialog = open_window<QDialog>("quick_add_dialog");
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Add Billing Entity"));
    QCOMPARE(dialog->size(), QSize(450, 350));
    QCOMPARE(dialog->pos(), QPoint(400 - 225, 400 - 175));
    auto* name = child<QLineEdit>(dialog, "quick_add_name_entry");
    QCOMPARE(name->placeholderText(), QString("Enter company name"));
    type_into(name, "   ");
    click("quick_add_save_button", dialog);
    QCOMPARE(m_env.last_box(), QString("Error: Company name is required!"));
    QVERIFY(dialog->isVisible());

    type_into(name, "  Beta Health ");
    QTest::keyClick(child<QPlainTextEdit>(dialog, "quick_add_address_text"), Qt::Key_Return);
    QCOMPARE(m_env.last_box(), QString("Success: Billing entity 'Beta Health' added successfully!"));
    QVERIFY(!dialog->isVisible());
    const auto entities = m_env.db->get_billing_entities();
    QCOMPARE(entities.size(), size_t(3));
    QCOMPARE(entities[1].name, std::string("Beta Health"));
    QCOMPARE(entities[1].address, std::optional<std::string>("Street Address\nCity, State ZIP"));
    QCOMPARE(entities[1].payment_terms, std::optional<std::string>("Net 30"));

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
    QCOMPARE(m_env.db->get_billing_entities().size(), size_t(3));

    // Return in the name field saves as well.
    click("add_billing_entity_button");
    dialog = open_window<QDialog>("quick_add_dialog");
    type_into(child<QLineEdit>(dialog, "quick_add_name_entry"), "Delta");
    QTest::keyClick(child<QLineEdit>(dialog, "quick_add_name_entry"), Qt::Key_Return);
    QCOMPARE(m_env.last_box(), QString("Success: Billing entity 'Delta' added successfully!"));
    QCOMPARE(m_env.db->get_billing_entities().size(), size_t(4));
}

void InvoiceCreatorTest::preview_window() {
    build();
    click("preview_button");
    QCOMPARE(m_env.last_box(),
             QString("No Line Items: Please add at least one line item before previewing the invoice."));
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Warning);
    add_item({});
    click("preview_button");
    QCOMPARE(m_env.last_box(),
             QString("No Billing Entity: Please select a billing entity before previewing the invoice."));
    QVERIFY(open_window("invoice_preview_window") == nullptr);

    // A typed payer passes; with neither phone nor e-mail there is no contact line at all.
    type_into(bill_to(), "Somebody");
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
    QCOMPARE(label_text(window, "preview_date"), QString("March 06, 2024"));
    QCOMPARE(label_text(window, "preview_billing_period"), QString("2024-03-03 to 2024-03-09"));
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
    m_env.db->set_setting("company_name", "");
    click("preview_button");
    window = open_window<QDialog>("invoice_preview_window");
    QCOMPARE(label_text(window, "preview_contact_line"), QString("555-0100 • office@example.org"));
    QCOMPARE(label_text(window, "preview_company_name"), QString());
    click("preview_close_button", window);

    // Settings that cannot be read: the window stays open with its buttons and says why it is empty.
    m_env.db->close();
    click("preview_button");
    window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    QCOMPARE(m_env.last_box(),
             QString("Preview Error: Error creating preview content: the database connection is closed"));
    QVERIFY(window->findChild<QPushButton*>("preview_close_button") != nullptr);
}

void InvoiceCreatorTest::preview_prints_exports_and_emails_the_unsaved_invoice() {
    m_env.db->set_setting("company_name", "Harbor Peer");
    m_env.db->update_billing_entity(m_payer, "Zeta Payer", "", "ap@zeta.example", "", "1 Main St");
    build();
    add_item({"Ann Lee", "Austin", "2", "40"});
    add_item({"Bo Chen", "Boise", "1", "20"});
    pick(bill_to(), "Zeta Payer");
    child<QPlainTextEdit>(m_creator, "notes_text")->setPlainText("Held by video");
    click("preview_button");
    auto* window = open_window<QDialog>("invoice_preview_window");
    QVERIFY(window != nullptr);
    const auto pdf_text = [](const QString& path) {
        QProcess process;
        process.start("pdftotext", {"-layout", path, "-"});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).simplified();
    };

    // Export: the save dialog, then the PDF of what the creator shows.
    const QString exported = m_env.dir->filePath("preview.pdf");
    m_env.desktop->save_paths = {exported};
    click("preview_export_button", window);
    QCOMPARE(m_env.desktop->save_requests.back().suggested_name, QString("Invoice_VN-0001.pdf"));
    QCOMPARE(m_env.last_box(), "PDF Exported: Invoice PDF exported successfully!\n\nSaved to: " + exported);
    const QString text = pdf_text(exported);
    for (const char* expected : {"VN-0001", "Zeta Payer", "1 Main St", "Ann Lee", "Bo Chen", "Held by video",
                                 "2024-03-03 to 2024-03-09", "$115.00", "Harbor Peer"}) {
        QVERIFY2(text.contains(expected), qPrintable(QString(expected) + " not in " + text));
    }
    // A cancelled save dialog writes nothing and says nothing.
    const size_t boxes = m_env.desktop->boxes.size();
    m_env.desktop->save_paths = {std::nullopt};
    click("preview_export_button", window);
    QCOMPARE(m_env.desktop->boxes.size(), boxes);

    // Print: the dialog's choice, the invoice number as the job's title, the PDF private and gone after.
    {
        platform::TestPrinting printing;
        printing.printer_available = false;
        click("preview_print_button", window);
        QCOMPARE(m_env.last_box(), QString("Print: No printer is set up on this computer."));
        QVERIFY(printing.dialog_titles.empty());

        printing.printer_available = true;
        platform::Printing::Choice choice;
        choice.job.printer = "Front Desk";
        choice.job.copies = 2;
        choice.job.first_page = 1;
        choice.job.last_page = 1;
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
        QCOMPARE(job.file_mode, 0600u);
        QCOMPARE(job.folder_mode, 0700u);
        QVERIFY(!QFile::exists(job.file));
        QCOMPARE(m_env.last_box(), QString("Print: Invoice VN-0001 was sent to the printer Front Desk."));
        // What prints is what the export wrote.
        QFile printed(m_env.dir->filePath("printed.pdf"));
        QVERIFY(printed.open(QIODevice::WriteOnly));
        printed.write(job.contents);
        printed.close();
        QCOMPARE(pdf_text(printed.fileName()), text);

        printing.refusal = "The printer is out of paper.";
        click("preview_print_button", window);
        QCOMPARE(
            m_env.last_box(),
            QString(
                "Print Error: The printer did not accept invoice VN-0001:\n\nThe printer is out of paper."));
        QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Error);
        QVERIFY(!QFile::exists(printing.jobs.back().file));
    }

    // Email: the payer's address, the stored invoice's subject and text, the PDF attached; nothing stored.
    click("preview_email_button", window);
    QCOMPARE(m_env.desktop->started.size(), size_t(1));
    const auto& started = m_env.desktop->started[0];
    QCOMPARE(started.program, QString("thunderbird"));
    core::InvoiceMailFields fields;
    fields.entity_name = "Zeta Payer";
    fields.invoice_number = "VN-0001";
    fields.week_start = "2024-03-03";
    fields.week_end = "2024-03-09";
    fields.total_amount = 115.0;
    fields.status = "Draft";
    fields.company_name = "Harbor Peer";
    const QString attachment =
        QDir(QString::fromStdString(core::private_folder(platform::Desktop::temp_dir().toStdString())))
            .filePath("Invoice_VN-0001.pdf");
    QCOMPARE(started.arguments,
             QStringList({"-compose", QString::fromStdString(core::thunderbird_compose_value(
                                          "ap@zeta.example", "Invoice VN-0001 - Zeta Payer",
                                          core::invoice_email_body(fields), attachment.toStdString()))}));
    QCOMPARE(pdf_text(attachment), text);
    QFile::remove(attachment);
    QVERIFY(m_env.db->get_invoices().empty());
}

QTEST_MAIN(InvoiceCreatorTest)
#include "invoice_creator_test.moc"
