/*
 * Fills the shared manager window with service locations: it loads them into m_locations, answers
 * for their cells by position in that vector, and builds, checks and saves the two-field form. An
 * edit goes through fetch_for_edit, create_fields, validate and update_record in that order, with
 * m_edited carrying the stored row from the first step to the last. An add skips the fetch and
 * ends in create_record. The fee reaches the store through m_fee, which validate sets, so neither
 * write may run before it.
 */
#include "gui/reference/locations_manager.h"

#include "core/decimal.h"
#include "core/location_fee.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "gui/reference/manager_table_model.h"
#include "gui/reference/record_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

gui::ManagerTexts location_texts() {
    gui::ManagerTexts t;
    t.object_name = "locations_manager";
    t.title = "📍 Service Locations Management";
    t.add_text = "+ Add Location";
    t.add_width = 130;
    t.search_placeholder = "🔍 Search locations...";
    t.total = "Total Locations: %1";
    t.filtered = "Showing %1 of %2 locations";
    t.empty = "No service locations found.\nClick '+ Add Location' to get started!";
    t.plural = "locations";
    t.noun = "location";
    t.dialog_noun = "Location";
    t.not_found = "Location not found in database";
    t.updated = "Location '%1' updated successfully!";
    t.added = "Location '%1' added successfully!";
    t.update_failed = "Failed to update location.";
    t.deleted = "Location '%1' has been deleted.";
    t.delete_failed = "Failed to delete location.";
    t.dialog_size = QSize(450, 350);
    return t;
}

// Reads the bytes as UTF-8, which is what QString::fromStdString expects.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

LocationsManager::LocationsManager(QWidget* container, DatabaseManager* db)
    : gui::ManagerWindow(container, db, location_texts(),
                         {{"City", 300}, {"Out-of-Area Fee", 200}, {"Status", 120}, {"Actions", 200}}) {
    // Called here and not in the base constructor, because build() uses virtual methods and these
    // overrides are reachable only once the base part is complete.
    build();
}

void LocationsManager::create_extras(QVBoxLayout* /*body*/) {
    auto* help = new QLabel("💡 Set out-of-area fees for locations that require travel charges", this);
    help->setObjectName("help_label");
    help->setFont(gui::font_of(12));
    help->setStyleSheet("color: gray;");
    info_bar()->addSpacing(20);
    info_bar()->addWidget(help);
}

int LocationsManager::fetch_records() {
    // The flag is true while "Show inactive" is unticked. The assignment replaces the whole
    // vector, so positions handed out earlier no longer hold.
    m_locations = db()->get_locations(!showing_inactive());
    return static_cast<int>(m_locations.size());
}

QStringList LocationsManager::search_fields(int record) const {
    const Location& location = m_locations[static_cast<size_t>(record)];
    // The state has no column, yet it is searched as well, so a row may match a query that is not
    // visible in it.
    return {q(location.city), q(location.state.value_or(""))};
}

int64_t LocationsManager::record_id(int record) const {
    return m_locations[static_cast<size_t>(record)].id;
}

bool LocationsManager::is_active(int record) const {
    // A row without the flag counts as active.
    return m_locations[static_cast<size_t>(record)].active.value_or(1) != 0;
}

QVariant LocationsManager::cell(int record, int column, int role) const {
    const Location& location = m_locations[static_cast<size_t>(record)];
    // A missing fee counts as 0, so a row without one is treated like a row storing 0.
    const double fee = location.out_of_area_fee.value_or(0.0);
    const bool active = is_active(record);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case 0:
            return q(location.city);
        case 1:
            return core::charges_fee(fee) ? q(core::format_money(fee)) : QString("No fee");
        case 2:
            return active ? QString("Active") : QString("Inactive");
        default:
            return role == Qt::AccessibleTextRole ? QVariant("Edit, Delete") : QVariant();
        }
    case Qt::FontRole:
        return gui::font_of(12, column == 0);
    case Qt::ForegroundRole:
        if (column == 1 && !core::charges_fee(fee)) {
            return QColor("gray");
        }
        if (column == 2) {
            return QColor(active ? "green" : "red");
        }
        return {};
    default:
        return {};
    }
}

// The order matters: on_row_button in the base class edits on button 0 and deletes on button 1.
// The second button shows only a symbol, and reset_row_buttons names it "Delete" if it has no
// name.
std::vector<gui::RowButton> LocationsManager::row_buttons() const {
    return {{"✏️ Edit", QSize(70, 30), "blue", "darkblue", "white", 12, true},
            {"🗑️", QSize(40, 30), "red", "darkred", "white", 14, false}};
}

bool LocationsManager::fetch_for_edit(int64_t id) {
    m_edited = db()->get_location_by_id(id);
    return m_edited.has_value();
}

QWidget* LocationsManager::create_fields(gui::RecordDialog* dialog) {
    m_city = dialog->add_line_edit("City*:", "city", 380, "Enter city name");
    m_fee_entry = dialog->add_line_edit("Out-of-Area Fee ($):", "fee", 380, "0.00 (enter 0 for no fee)");
    dialog->add_help_text("💡 Out-of-area fees are added to invoices for services in this location", 11);
    // Return saves from the fee entry only; in the city entry it does nothing.
    connect(m_fee_entry, &QLineEdit::returnPressed, dialog, &gui::RecordDialog::save_requested);
    // Both conditions are needed: m_edited keeps its value after an edit dialog closes, so without
    // the editing_id() test a later Add dialog would open filled with the previously edited city.
    if (editing_id() && m_edited) {
        m_city->setText(q(m_edited->city));
        const double fee = m_edited->out_of_area_fee.value_or(0.0);
        // A fee that is not charged leaves the entry blank, so its placeholder stays visible.
        if (core::charges_fee(fee)) {
            m_fee_entry->setText(q(core::shortest_decimal(fee)));
        }
    }
    return m_city;
}

// Returns the message to show, or an empty string when the form may be saved. A city of blanks
// only counts as missing.
QString LocationsManager::validate() {
    if (m_city->text().trimmed().isEmpty()) {
        return "City is required!";
    }
    const core::LocationFee fee = core::parse_location_fee(m_fee_entry->text().toStdString());
    if (!fee.error.empty()) {
        return QString::fromStdString(fee.error);
    }
    // Kept for update_record and create_record, which do not read the entry again. It is set only
    // when parsing succeeded.
    m_fee = fee.fee;
    return {};
}

QString LocationsManager::saved_name() const {
    return m_city->text().trimmed();
}

bool LocationsManager::update_record(int64_t id) {
    // The state is not shown; it stays as stored.
    const std::string state = m_edited ? m_edited->state.value_or("") : std::string();
    // Passes on the revision read when the dialog was opened, so the store can tell whether the
    // row has changed since. A stored state of null is passed as an empty string.
    return db()->update_location(id, m_city->text().trimmed().toStdString(), state, m_fee,
                                 m_edited ? std::optional(m_edited->revision) : std::nullopt);
}

void LocationsManager::create_record() {
    db()->create_location(m_city->text().trimmed().toStdString(), "", m_fee);
}

bool LocationsManager::confirm_delete(int record) {
    const QString text =
        QStringLiteral("Are you sure you want to delete location '%1'?\n\n"
                       "A location used by invoices is made inactive instead; it can be activated again "
                       "from Show inactive. Any other is deleted for good.")
            .arg(record_name(record));
    return platform::Dialogs::ask_yes_no(this, "Confirm Delete", text, true);
}

// The revision comes from the listed row, the version the user saw when choosing to delete, and
// not from a fresh read.
bool LocationsManager::delete_record(int64_t id) {
    return db()->delete_location(id, gui::listed_revision(m_locations, id));
}

QString LocationsManager::record_name(int record) const {
    return q(m_locations[static_cast<size_t>(record)].city);
}
