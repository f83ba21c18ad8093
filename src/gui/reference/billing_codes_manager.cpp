/*
 * Supplies the billing codes to the shared manager window: it lists, searches, draws, edits and
 * deletes them through the store. m_codes holds the last list fetched, and methods that take a
 * record number index straight into it, so a number is good only until the next fetch. An edit
 * works on m_edited, a separate copy read by id. create_fields sets the entry pointers and
 * validate leaves the parsed rate in m_rate, so both have to run, in that order, before
 * update_record or create_record.
 */
#include "gui/reference/billing_codes_manager.h"

#include "core/decimal.h"
#include "core/money.h"
#include "core/reference_text.h"
#include "database/database_manager.h"
#include "gui/reference/record_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const char* const NOTES[] = {
    "• Use modifier 95 for telehealth with applicable codes",
    "• Pair with ICD-10 codes (e.g., F32.x, F41.x) for medical necessity",
    "• Verify payer-specific rules, especially for Medicaid CBRS and peer support",
    "• Time-based codes: ensure accurate documentation of session duration",
};

// The %1 and %2 marks stay in the texts to be filled in later: counts in the total and filtered
// lines, the code itself in the updated, added and deleted ones.
gui::ManagerTexts code_texts() {
    gui::ManagerTexts t;
    t.object_name = "billing_codes_manager";
    t.title = "💼 Billing Codes Management";
    t.add_text = "+ Add Code";
    t.add_width = 120;
    t.search_placeholder = "🔍 Search codes...";
    t.total = "Total Billing Codes: %1";
    t.filtered = "Showing %1 of %2 billing codes";
    t.empty = "No billing codes found.\nClick '+ Add Code' to get started!";
    t.plural = "billing codes";
    t.noun = "billing code";
    t.dialog_noun = "Billing Code";
    t.not_found = "Billing code not found in database";
    t.updated = "Billing code '%1' updated successfully!";
    t.added = "Billing code '%1' added successfully!";
    t.update_failed = "Failed to update billing code.";
    t.deleted = "Billing code '%1' has been deleted.";
    t.delete_failed = "Failed to delete billing code.";
    t.dialog_size = QSize(500, 350);
    return t;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

BillingCodesManager::BillingCodesManager(QWidget* container, DatabaseManager* db)
    : gui::ManagerWindow(container, db, code_texts(),
                         {{"Code", 150}, {"Description", 350}, {"Rate", 100}, {"Actions", 180}}) {
    // Called from this body because virtual calls made while the base constructor runs would not
    // reach the overrides of this class, and m_codes would not exist yet.
    build();
}

void BillingCodesManager::create_extras(QVBoxLayout* body) {
    auto* panel = new QWidget(this);
    panel->setObjectName("notes_panel");
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(2);
    auto* heading = new QLabel("📋 Important Notes:", panel);
    heading->setObjectName("notes_heading");
    heading->setFont(gui::font_of(14, true));
    layout->addWidget(heading);
    QStringList lines;
    for (const char* line : NOTES) {
        // The bullets lie outside ASCII, so the bytes are decoded as UTF-8 explicitly.
        lines << QString::fromUtf8(line);
    }
    auto* notes = new QLabel(lines.join('\n'), panel);
    notes->setObjectName("notes_label");
    notes->setFont(gui::font_of(12));
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(notes);
    body->addWidget(panel);
}

// A code with no stored flag counts as active: value_or(1) gives 1, and only a stored 0 makes it
// inactive. The record number must be below m_codes.size(), as the index is not checked.
bool BillingCodesManager::is_active(int record) const {
    return m_codes[static_cast<size_t>(record)].active.value_or(1) != 0;
}

// Replaces the whole list, so record numbers from an earlier fetch no longer apply. The argument
// is true while inactive codes are hidden.
int BillingCodesManager::fetch_records() {
    m_codes = db()->get_billing_codes(!showing_inactive());
    return static_cast<int>(m_codes.size());
}

// The description goes in at full length although the list shows it cut, and the category goes in
// although no column shows it, so a row can match on text that is not visible in it.
QStringList BillingCodesManager::search_fields(int record) const {
    const BillingCode& code = m_codes[static_cast<size_t>(record)];
    return {q(code.code), q(code.description), q(code.category.value_or(""))};
}

int64_t BillingCodesManager::record_id(int record) const {
    return m_codes[static_cast<size_t>(record)].id;
}

QVariant BillingCodesManager::cell(int record, int column, int role) const {
    const BillingCode& code = m_codes[static_cast<size_t>(record)];
    // A missing rate is treated as 0 for both the money text and its colour.
    const double rate = code.rate.value_or(0.0);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case 0:
            return q(code.code);
        case 1:
            // The cut applies to the displayed and the accessible text; the tooltip below gives
            // the description in full.
            return q(core::cut_text(code.description, 45));
        case 2:
            return q(core::format_money(rate));
        default:
            // The Actions column has no text to draw, but assistive tools still get the names of
            // its two buttons.
            return role == Qt::AccessibleTextRole ? QVariant("Edit, Delete") : QVariant();
        }
    case Qt::FontRole:
        return gui::font_of(12, column == 0);
    case Qt::ForegroundRole:
        if (column == 2) {
            // A rate of 120 is green; 0, and so a missing rate too, is gray.
            return QColor(rate > 0 ? "green" : "gray");
        }
        return {};
    case Qt::ToolTipRole:
        return column == 1 ? QVariant(q(code.description)) : QVariant();
    default:
        return {};
    }
}

std::vector<gui::RowButton> BillingCodesManager::row_buttons() const {
    return {{"✏️ Edit", QSize(70, 30), "blue", "darkblue", "white", 12, true},
            {"🗑️", QSize(40, 30), "red", "darkred", "white", 14, false}};
}

// When no code has this id, m_edited ends up empty and the result is false.
bool BillingCodesManager::fetch_for_edit(int64_t id) {
    m_edited = db()->get_billing_code_by_id(id);
    return m_edited.has_value();
}

QWidget* BillingCodesManager::create_fields(gui::RecordDialog* dialog) {
    dialog->set_return_saves(true);
    m_code = dialog->add_line_edit("Billing Code*:", "code", 420, "e.g., 90834, H0038");
    m_description =
        dialog->add_line_edit("Description*:", "description", 420, "e.g., Psychotherapy 45 minutes");
    m_rate_entry = dialog->add_line_edit("Rate ($)*:", "rate", 420, "e.g., 120.00");
    // Both tests are needed: nothing in this class clears m_edited after an edit, so when a code
    // is added it can still hold the one edited before.
    if (editing_id() && m_edited) {
        m_code->setText(q(m_edited->code));
        m_description->setText(q(m_edited->description));
        const double rate = m_edited->rate.value_or(0.0);
        // A stored rate of 0 or none leaves the entry empty, and validate then asks for a rate
        // before the code can be saved.
        if (rate > 0) {
            m_rate_entry->setText(q(core::shortest_decimal(rate)));
        }
    }
    return m_code;
}

// Returns the text of the refusal, or an empty string when the entries can be saved. Blank entries
// are tested first, so an empty rate is reported as missing and not as a bad number.
QString BillingCodesManager::validate() {
    const QString rate_text = m_rate_entry->text().trimmed();
    if (m_code->text().trimmed().isEmpty() || m_description->text().trimmed().isEmpty() ||
        rate_text.isEmpty()) {
        return "Code, Description, and Rate are required!";
    }
    const std::optional<double> rate = core::parse_plain_decimal(rate_text.toStdString());
    // Zero is accepted; unreadable and negative texts are refused. An entry of " 120.00 " is
    // trimmed, parsed to 120.0 and kept in m_rate, which changes only when the whole check
    // succeeds.
    if (!rate || *rate < 0) {
        return "Rate must be a valid positive number!";
    }
    m_rate = *rate;
    return {};
}

// Trimmed the same way as in update_record and create_record, so the name given here is the code
// that is sent to the store.
QString BillingCodesManager::saved_name() const {
    return m_code->text().trimmed();
}

bool BillingCodesManager::update_record(int64_t id) {
    // The category is not shown; it stays as stored so searches by category keep finding the code.
    const std::string category = m_edited ? m_edited->category.value_or("") : std::string();
    // The rate comes from m_rate and is not parsed again, so validate must have accepted the
    // current entries. The revision is the one read along with m_edited, the state the user
    // started editing from.
    return db()->update_billing_code(id, m_code->text().trimmed().toStdString(),
                                     m_description->text().trimmed().toStdString(), m_rate, category,
                                     m_edited ? std::optional(m_edited->revision) : std::nullopt);
}

// A new code gets an empty category, as the dialog has no field for it.
void BillingCodesManager::create_record() {
    db()->create_billing_code(m_code->text().trimmed().toStdString(),
                              m_description->text().trimmed().toStdString(), m_rate, "");
}

bool BillingCodesManager::confirm_delete(int record) {
    const BillingCode& code = m_codes[static_cast<size_t>(record)];
    // Both values go into one arg call, which fills the marks in a single pass; with two chained
    // calls, a "%2" inside a code would be taken for the second mark.
    const QString text = QStringLiteral("Are you sure you want to delete billing code '%1'?\n\n"
                                        "Description: %2\n\n"
                                        "A code used by invoices is made inactive instead; it can be "
                                        "activated again from Show inactive. Any other is deleted for good.")
                             .arg(q(code.code), q(code.description));
    return platform::Dialogs::ask_yes_no(this, "Confirm Delete", text, true);
}

// The revision is looked up in the fetched list and not in m_edited, because deleting starts from
// a listed row and m_edited may be empty or hold another code.
bool BillingCodesManager::delete_record(int64_t id) {
    return db()->delete_billing_code(id, gui::listed_revision(m_codes, id));
}

QString BillingCodesManager::record_name(int record) const {
    return q(m_codes[static_cast<size_t>(record)].code);
}
