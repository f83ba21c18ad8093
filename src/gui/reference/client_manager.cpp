/*
 * Supplies the clients to the shared manager window, which lists, edits and deletes them. The
 * store keeps one name per client, while the list and the dialog show a first and a last name, so
 * names are split on the way out and joined again by joined_name on the way in. Record numbers
 * index m_clients, the last list fetched; an edit works on m_edited, a copy read by id that also
 * carries the details the dialog does not show.
 */
#include "gui/reference/client_manager.h"

#include "core/reference_text.h"
#include "database/database_manager.h"
#include "gui/reference/record_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QLineEdit>

namespace {

gui::ManagerTexts client_texts() {
    gui::ManagerTexts t;
    t.object_name = "client_manager";
    t.title = "👥 Client Management";
    t.add_text = "+ Add Client";
    t.add_width = 120;
    t.search_placeholder = "🔍 Search clients...";
    t.total = "Total Clients: %1";
    t.filtered = "Showing %1 of %2 clients";
    t.empty = "No clients found.\nClick '+ Add Client' to get started!";
    t.plural = "clients";
    t.noun = "client";
    t.dialog_noun = "Client";
    t.not_found = "Client not found in database";
    t.updated = "Client '%1' updated successfully!";
    t.added = "Client '%1' added successfully!";
    t.update_failed = "Failed to update client. Client may not exist.";
    t.deleted = "Client '%1' has been removed.";
    t.delete_failed = "Failed to delete client. Client may not exist.";
    t.dialog_size = QSize(400, 400);
    return t;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Turns a missing detail into an empty text, the form in which update_record hands it on.
std::string value_of(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

} // namespace

ClientManager::ClientManager(QWidget* container, DatabaseManager* db)
    : gui::ManagerWindow(container, db, client_texts(),
                         {{"First Name", 200}, {"Last Name", 200}, {"Actions", 150}}) {
    build();
}

// A client with no stored flag counts as active; only a stored 0 makes it inactive.
bool ClientManager::is_active(int record) const {
    return m_clients[static_cast<size_t>(record)].active.value_or(1) != 0;
}

int ClientManager::fetch_records() {
    m_clients = db()->get_client_list(!showing_inactive());
    return static_cast<int>(m_clients.size());
}

// The name goes in whole and not as the two parts shown, so a search text may span first and last
// name.
QStringList ClientManager::search_fields(int record) const {
    return {q(m_clients[static_cast<size_t>(record)].name)};
}

int64_t ClientManager::record_id(int record) const {
    return m_clients[static_cast<size_t>(record)].id;
}

QVariant ClientManager::cell(int record, int column, int role) const {
    if (role == Qt::FontRole) {
        return gui::font_of(12);
    }
    const Client& client = m_clients[static_cast<size_t>(record)];
    // This has to come before the names are handled: the last line gives the last name for any
    // column other than 0, so the Actions column would show it too.
    if (column == 2) {
        return role == Qt::AccessibleTextRole ? QVariant("Edit, Delete") : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    const auto [first, last] = core::split_name(client.name);
    return q(column == 0 ? first : last);
}

std::vector<gui::RowButton> ClientManager::row_buttons() const {
    return {{"Edit", QSize(60, 25), "", ""}, {"Delete", QSize(60, 25), "red", "darkred"}};
}

// False means that no client has this id, and m_edited is then empty.
bool ClientManager::fetch_for_edit(int64_t id) {
    m_edited = db()->get_client_by_id(id);
    return m_edited.has_value();
}

QWidget* ClientManager::create_fields(gui::RecordDialog* dialog) {
    dialog->set_return_saves(true);
    m_first_name = dialog->add_line_edit("First Name*:", "first_name", 320, "Enter first name");
    m_last_name = dialog->add_line_edit("Last Name*:", "last_name", 320, "Enter last name");
    // m_edited keeps the last client edited, so editing_id must be asked too, or a new client
    // could start with that name.
    if (editing_id() && m_edited) {
        const auto [first, last] = core::split_name(m_edited->name);
        m_first_name->setText(q(first));
        m_last_name->setText(q(last));
    }
    return m_first_name;
}

// Both parts are required for an edit as well: a client whose stored name splits into one part and
// an empty one cannot be saved until the other is filled in.
QString ClientManager::validate() {
    if (m_first_name->text().trimmed().isEmpty() || m_last_name->text().trimmed().isEmpty()) {
        return "Both first and last name are required!";
    }
    return {};
}

// The single place where the two entries become one name; saving and saved_name both use it, so
// the name reported is the name sent to the store.
std::string ClientManager::joined_name() const {
    return core::join_name(m_first_name->text().toStdString(), m_last_name->text().toStdString());
}

QString ClientManager::saved_name() const {
    return q(joined_name());
}

bool ClientManager::update_record(int64_t id) {
    // The dialog shows the name only; the client's other details are written back as they were read.
    const Client kept = m_edited.value_or(Client{});
    // The update takes every detail, not just the changed ones. fetch_for_edit must therefore have
    // read this same client, or its email, phone, address, insurance and notes would be replaced
    // by other values or by empty texts.
    return db()->update_client(id, joined_name(), value_of(kept.email), value_of(kept.phone),
                               value_of(kept.address), value_of(kept.insurance_info), value_of(kept.notes),
                               m_edited ? std::optional(m_edited->revision) : std::nullopt);
}

// A new client starts with a name only, as the dialog asks for nothing else.
void ClientManager::create_record() {
    db()->create_client(joined_name());
}

bool ClientManager::confirm_delete(int record) {
    const QString text = QStringLiteral("Are you sure you want to delete client '%1'?\n\n"
                                        "• If this client has invoice history, they will be hidden but kept "
                                        "for records\n"
                                        "• If no invoices exist, the client will be permanently removed\n\n"
                                        "A hidden client can be activated again from Show inactive.")
                             .arg(record_name(record));
    // No and Cancel both count as a refusal; only Yes lets the deletion go on.
    return platform::Dialogs::ask_yes_no_cancel(this, "Confirm Delete", text, true) == platform::Answer::Yes;
}

// Deleting starts from a listed row, so the revision comes from m_clients and not from m_edited,
// which may hold another client.
bool ClientManager::delete_record(int64_t id) {
    return db()->delete_client(id, gui::listed_revision(m_clients, id));
}

QString ClientManager::record_name(int record) const {
    return q(m_clients[static_cast<size_t>(record)].name);
}
