/*
 * Supplies the payers to the shared manager window, which lists them and opens a dialog to add or
 * edit one. Record numbers are positions in m_entities, which each fetch replaces, while an edit
 * works on m_edited, a separate copy read by id. create_fields fills the entries from that copy,
 * validate checks what was typed, and update_record or create_record sends the trimmed texts to
 * the store. A stored value without a field in the dialog is taken back from m_edited when saving.
 */
#include "gui/reference/billing_entities_manager.h"

#include "core/reference_text.h"
#include "database/database_manager.h"
#include "gui/reference/record_dialog.h"
#include "gui/widgets/widget_helpers.h"

#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

const char* const SAMPLE_ADDRESS = "Street Address\nCity, State ZIP";

// The texts about deleting are left unset, since can_delete returns false for this window.
gui::ManagerTexts entity_texts() {
    gui::ManagerTexts t;
    t.object_name = "billing_entities_manager";
    t.title = "🏢 Billing Entities Management";
    t.add_text = "+ Add Entity";
    t.add_width = 120;
    t.search_placeholder = "🔍 Search entities...";
    t.total = "Total Billing Entities: %1";
    t.filtered = "Showing %1 of %2 billing entities";
    t.empty = "No billing entities found.\nClick '+ Add Entity' to get started!";
    t.plural = "billing entities";
    t.noun = "billing entity";
    t.dialog_noun = "Billing Entity";
    t.not_found = "Billing entity not found in database";
    t.updated = "Billing entity '%1' updated successfully!";
    t.added = "Billing entity '%1' added successfully!";
    t.update_failed = "Failed to update billing entity.";
    t.dialog_size = QSize(500, 500);
    t.dialog_scrolls = true;
    return t;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Serves the email check and the saving alike, so the text that was checked is the text that is
// stored, and an entry of blanks alone is saved as empty.
std::string trimmed(const QLineEdit* entry) {
    return entry->text().trimmed().toStdString();
}

} // namespace

BillingEntitiesManager::BillingEntitiesManager(QWidget* container, DatabaseManager* db)
    : gui::ManagerWindow(
          container, db, entity_texts(),
          {{"Company Name", 180}, {"Address", 280}, {"Payment Terms", 100}, {"Actions", 220}}) {
    // Runs once the base constructor is done, so that virtual calls reach the overrides of this
    // class.
    build();
}

// A payer with no stored flag counts as active; only a stored 0 makes it inactive.
bool BillingEntitiesManager::is_active(int record) const {
    return m_entities[static_cast<size_t>(record)].active.value_or(1) != 0;
}

// The argument is true while inactive payers are hidden. Record numbers handed out before this
// call no longer fit the new list.
int BillingEntitiesManager::fetch_records() {
    m_entities = db()->get_billing_entity_list(!showing_inactive());
    return static_cast<int>(m_entities.size());
}

// The address goes in as stored, line breaks included, and not in the flattened form that the list
// shows. Missing values go in as empty texts.
QStringList BillingEntitiesManager::search_fields(int record) const {
    const BillingEntity& entity = m_entities[static_cast<size_t>(record)];
    return {q(entity.name), q(entity.address.value_or("")), q(entity.payment_terms.value_or(""))};
}

int64_t BillingEntitiesManager::record_id(int record) const {
    return m_entities[static_cast<size_t>(record)].id;
}

QVariant BillingEntitiesManager::cell(int record, int column, int role) const {
    const BillingEntity& entity = m_entities[static_cast<size_t>(record)];
    // A missing address and an empty one are treated alike from here on.
    const std::string address = entity.address.value_or("");
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case 0:
            return q(entity.name);
        case 1:
            // The list shows the address flattened; the tooltip gives the stored text with its own
            // line breaks.
            return address.empty() ? QString("No address") : q(core::flatten_address(address));
        case 2:
            return q(entity.payment_terms.value_or(""));
        default:
            return role == Qt::AccessibleTextRole ? QVariant("Edit") : QVariant();
        }
    case Qt::FontRole:
        return gui::font_of(12, column == 0);
    case Qt::ForegroundRole:
        // Gray sets the "No address" notice apart from a real address; other cells keep the
        // default colour.
        return column == 1 && address.empty() ? QVariant(QColor("gray")) : QVariant();
    case Qt::ToolTipRole:
        return column == 1 && !address.empty() ? QVariant(q(address)) : QVariant();
    default:
        return {};
    }
}

std::vector<gui::RowButton> BillingEntitiesManager::row_buttons() const {
    return {{"✏️ Edit", QSize(160, 35), "blue", "darkblue", "white", 14, true}};
}

// Button 0 is the one entry of row_buttons. This override handles no other number, so a button
// added there does nothing until it gets a branch here.
void BillingEntitiesManager::on_row_button(int row, int button) {
    if (button == 0) {
        edit_row(row);
    }
}

// False means that no payer has this id, and m_edited is then empty.
bool BillingEntitiesManager::fetch_for_edit(int64_t id) {
    m_edited = db()->get_billing_entity_by_id(id);
    return m_edited.has_value();
}

QWidget* BillingEntitiesManager::create_fields(gui::RecordDialog* dialog) {
    m_name = dialog->add_line_edit("Company Name*:", "name", 420, "Enter company name");
    m_address = dialog->add_text_box("Address:", "address", QSize(420, 120));
    m_contact = dialog->add_line_edit("Contact Person:", "contact_person", 420, "");
    m_email = dialog->add_line_edit("Email:", "email", 420, "");
    m_phone = dialog->add_line_edit("Phone:", "phone", 420, "");
    m_terms =
        dialog->add_line_edit("Payment Terms:", "payment_terms", 420, "e.g., Net 30, Net 15, Due on Receipt");

    // Return in the name moves on to the terms; Return in the terms saves; the address box takes it as a
    // new line.
    connect(m_name, &QLineEdit::returnPressed, m_terms, [this] { m_terms->setFocus(Qt::OtherFocusReason); });
    // Of the fields in this dialog, only the terms are tied to saving here; contact, email and
    // phone get no Return handler.
    connect(m_terms, &QLineEdit::returnPressed, dialog, &gui::RecordDialog::save_requested);

    // m_edited alone does not tell an edit from an add, because it keeps the last payer edited;
    // editing_id decides, and the copy must also be there.
    const bool editing = editing_id() && m_edited;
    // An edited payer without an address ends up with an empty text here and so gets the sample
    // below, just as a new one does.
    const std::string address = editing ? m_edited->address.value_or("") : std::string();
    // A sample to overwrite, as real content: saved as it stands when left untouched.
    m_address->setPlainText(address.empty() ? QString(SAMPLE_ADDRESS) : q(address));
    if (editing) {
        m_name->setText(q(m_edited->name));
        m_contact->setText(q(m_edited->contact_person.value_or("")));
        m_email->setText(q(m_edited->email.value_or("")));
        m_phone->setText(q(m_edited->phone.value_or("")));
        m_terms->setText(q(m_edited->payment_terms.value_or("")));
    } else {
        // The default terms are for new payers only; an edited payer without terms keeps an empty
        // entry, so saving does not give it terms nobody chose.
        m_terms->setText("Net 30");
    }
    return m_name;
}

// The first failed check decides the text, and an empty result means the entries can be saved.
// Only the name is required: an email of blanks trims to empty and passes, while one with content
// must look like an address.
QString BillingEntitiesManager::validate() {
    if (m_name->text().trimmed().isEmpty()) {
        return "Company name is required!";
    }
    const std::string email = trimmed(m_email);
    if (!email.empty() && !core::looks_like_email(email)) {
        return "Please enter a valid email address!";
    }
    return {};
}

// Trimmed like the name that is sent to the store, so both are the same text.
QString BillingEntitiesManager::saved_name() const {
    return m_name->text().trimmed();
}

bool BillingEntitiesManager::update_record(int64_t id) {
    // The billing address is not shown; it stays as stored.
    const std::string billing_address = m_edited ? m_edited->billing_address.value_or("") : std::string();
    // Trimming the address removes blank space at its two ends only; the line breaks between its
    // lines are kept. The revision belongs to the copy the dialog was filled from.
    return db()->update_billing_entity(id, trimmed(m_name), trimmed(m_contact), trimmed(m_email),
                                       trimmed(m_phone), m_address->toPlainText().trimmed().toStdString(),
                                       billing_address, trimmed(m_terms),
                                       m_edited ? std::optional(m_edited->revision) : std::nullopt);
}

// The empty text is the billing address, which the dialog does not ask for.
void BillingEntitiesManager::create_record() {
    db()->create_billing_entity(trimmed(m_name), trimmed(m_contact), trimmed(m_email), trimmed(m_phone),
                                m_address->toPlainText().trimmed().toStdString(), "", trimmed(m_terms));
}

QString BillingEntitiesManager::record_name(int record) const {
    return q(m_entities[static_cast<size_t>(record)].name);
}
