#pragma once

#include "database/models.h"
#include "gui/reference/manager_window.h"

#include <optional>
#include <vector>

class QLineEdit;

// Billing codes with their descriptions and rates, under a panel of billing notes. Rows light up under the
// pointer and open for editing on a double-click. Editing keeps a code's stored category.
class BillingCodesManager final : public gui::ManagerWindow {
    Q_OBJECT
public:
    BillingCodesManager(QWidget* container, DatabaseManager* db);

protected:
    int fetch_records() override;
    QStringList search_fields(int record) const override;
    int64_t record_id(int record) const override;
    QVariant cell(int record, int column, int role) const override;
    ReferenceKind reference_kind() const override { return ReferenceKind::BillingCode; }
    bool is_active(int record) const override;
    std::vector<gui::RowButton> row_buttons() const override;
    void create_extras(QVBoxLayout* body) override;
    bool rows_react_to_pointer() const override { return true; }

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
    std::vector<BillingCode> m_codes;
    std::optional<BillingCode> m_edited;
    double m_rate = 0.0; // the rate read by validate()
    QLineEdit* m_code = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_rate_entry = nullptr;
};
