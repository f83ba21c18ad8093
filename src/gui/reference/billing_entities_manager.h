/*
 * Connects payers to the shared manager window through its virtual methods. One group of overrides
 * answers for the list out of m_entities; the other runs the add and edit dialog with m_edited and
 * the entry pointers.
 */
#pragma once

#include "database/models.h"
#include "gui/reference/manager_window.h"

#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

// The payers invoices are addressed to: name, address, contact details and payment terms. Listed, searched,
// added and edited; never deleted here. Editing keeps a payer's stored billing address.
class BillingEntitiesManager final : public gui::ManagerWindow {
    Q_OBJECT
public:
    BillingEntitiesManager(QWidget* container, DatabaseManager* db);

protected:
    int fetch_records() override;
    QStringList search_fields(int record) const override;
    int64_t record_id(int record) const override;
    QVariant cell(int record, int column, int role) const override;
    ReferenceKind reference_kind() const override { return ReferenceKind::BillingEntity; }
    bool is_active(int record) const override;
    std::vector<gui::RowButton> row_buttons() const override;
    void on_row_button(int row, int button) override;
    bool can_delete() const override { return false; }

    bool fetch_for_edit(int64_t id) override;
    QWidget* create_fields(gui::RecordDialog* dialog) override;
    QString validate() override;
    QString saved_name() const override;
    // Payers with equal names are allowed, so the id and not the name tells records apart.
    bool names_may_repeat() const override { return true; }
    bool update_record(int64_t id) override;
    void create_record() override;

    QString record_name(int record) const override;

private:
    std::vector<BillingEntity> m_entities;
    // Set by fetch_for_edit and not cleared afterwards, so its presence does not prove that an
    // edit is open.
    std::optional<BillingEntity> m_edited;
    // The entry pointers are null until create_fields runs, which sets them anew for the dialog it
    // is given.
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_address = nullptr;
    QLineEdit* m_contact = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_terms = nullptr;
};
