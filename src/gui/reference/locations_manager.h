/*
 * Declares the service-location version of the shared manager window, which calls these overrides
 * to load, draw, edit and delete locations. `record` arguments are positions in m_locations and
 * hold only until the next fetch_records.
 */
#pragma once

#include "database/models.h"
#include "gui/reference/manager_window.h"

#include <optional>
#include <vector>

class QLineEdit;

// Service cities with their out-of-area fees, with a Status column. Editing keeps a city's stored state.
class LocationsManager final : public gui::ManagerWindow {
    Q_OBJECT
public:
    LocationsManager(QWidget* container, DatabaseManager* db);

protected:
    int fetch_records() override;
    QStringList search_fields(int record) const override;
    int64_t record_id(int record) const override;
    QVariant cell(int record, int column, int role) const override;
    std::vector<gui::RowButton> row_buttons() const override;
    ReferenceKind reference_kind() const override { return ReferenceKind::Location; }
    bool is_active(int record) const override;
    void create_extras(QVBoxLayout* body) override;

    bool fetch_for_edit(int64_t id) override;
    QWidget* create_fields(gui::RecordDialog* dialog) override;
    QString validate() override;
    QString saved_name() const override;
    bool update_record(int64_t id) override;
    void create_record() override;

    bool confirm_delete(int record) override;
    bool delete_record(int64_t id) override;
    QString record_name(int record) const override;

private:
    std::vector<Location> m_locations;
    // The stored row behind the edit dialog, set by fetch_for_edit. It supplies the state and the
    // revision that update_record passes on, and it is not cleared when the dialog closes, so test
    // editing_id() as well.
    std::optional<Location> m_edited;
    double m_fee = 0.0; // the fee read by validate()
    QLineEdit* m_city = nullptr;
    QLineEdit* m_fee_entry = nullptr;
};
