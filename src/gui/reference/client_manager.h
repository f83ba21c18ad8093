/*
 * Adapts the shared manager window to clients: the base class runs the list, the search and the
 * add, edit and delete dialogs, and calls these overrides for whatever is particular to clients.
 * The `record` arguments are positions in the list last loaded by fetch_records, while `id`
 * arguments are stored ids.
 */
#pragma once

#include "database/models.h"
#include "gui/reference/manager_window.h"

#include <optional>
#include <vector>

class QLineEdit;

// Clients: listed by first and last name (the stored name split at its first blank), added, renamed and
// deleted. Renaming keeps the client's other stored details.
class ClientManager final : public gui::ManagerWindow {
    Q_OBJECT
public:
    ClientManager(QWidget* container, DatabaseManager* db);

protected:
    int fetch_records() override;
    QStringList search_fields(int record) const override;
    int64_t record_id(int record) const override;
    QVariant cell(int record, int column, int role) const override;
    ReferenceKind reference_kind() const override { return ReferenceKind::Client; }
    bool is_active(int record) const override;
    std::vector<gui::RowButton> row_buttons() const override;

    bool fetch_for_edit(int64_t id) override;
    QWidget* create_fields(gui::RecordDialog* dialog) override;
    QString validate() override;
    QString saved_name() const override;
    // With true, adding a name that an inactive client already has offers Activate, Add New or
    // Cancel instead of a yes/no question.
    bool names_may_repeat() const override { return true; }
    bool update_record(int64_t id) override;
    void create_record() override;

    bool confirm_delete(int record) override;
    bool delete_record(int64_t id) override;
    QString record_name(int record) const override;

private:
    std::string joined_name() const;

    std::vector<Client> m_clients;
    std::optional<Client> m_edited;
    QLineEdit* m_first_name = nullptr;
    QLineEdit* m_last_name = nullptr;
};
