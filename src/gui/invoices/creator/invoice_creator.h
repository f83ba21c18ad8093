#pragma once

#include "core/invoice_rules.h"
#include "core/line_item_draft.h"
#include "database/models.h"
#include "gui/invoices/creator/draft_invoice.h"
#include "gui/invoices/line_guard.h"
#include "gui/widgets/screen_commands.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class DatabaseManager;
class QComboBox;
class QFrame;
class QLabel;
class QLayout;
class QPlainTextEdit;
class QVBoxLayout;

// The screen on which one new weekly invoice is put together: its number, Bill From and Bill To, the
// billing week and notes, the line items with their totals, and the two saves. Built fresh into the main
// area each time it is shown; what was not saved dies with it.
class InvoiceCreator : public QWidget, public gui::ScreenCommands {
    Q_OBJECT
public:
    // Builds as a child of `frame`; whoever shows the screen places it.
    InvoiceCreator(QWidget* frame, DatabaseManager* db);

    bool serves(gui::Command command) const override;
    void run(gui::Command command) override;
    // Line items or notes that no save has taken yet.
    bool has_unsaved_work() const override;

    // --- header and settings ---
    void generate_invoice_number();
    void load_dropdown_data();
    void load_company_info();
    void on_billing_entity_changed(const QString& name);
    void show_add_billing_entity_dialog();
    void on_week_changed(const QString& selection);
    void update_week_dates();

    // --- line items and totals ---
    void show_add_item_dialog();
    void update_line_items_display();
    void edit_line_item(int index);
    void delete_line_item(int index);
    void calculate_totals();
    // Adds the chosen payer's lines of the week before the one shown, from its latest invoice of that week
    // that is not Cancelled, each a week later. A line naming a withdrawn client, code or city is held
    // aside, flagged in the list, until its records are chosen again.
    void repeat_last_week();
    // A repeated line held aside, with what keeps it off the invoice ("Client withdrawn").
    struct HeldLine {
        core::LineItemDraft line;
        QString reason;
    };
    const std::vector<HeldLine>& held_lines() const { return m_held; }
    // Opens the line-item dialog on a held line, with its withdrawn records left to choose again.
    void choose_held_line(int index);
    void delete_held_line(int index);

    // --- saving ---
    std::vector<QString> validate_invoice_data() const;
    // Both records, ready for the store; throws StoreError("Failed to prepare invoice data: ...").
    std::pair<InvoiceData, std::vector<LineItemData>>
    get_invoice_data_for_save(const QString& status = "Draft");
    void save_as_draft();
    void save_and_send();
    void reset_form();

    // --- preview ---
    void preview_invoice();
    // The invoice as the screen shows it now, unsaved, in the form its PDF is written from.
    DraftInvoice draft_invoice() const;
    // The preview's Email: what goes out is the stored invoice, so an invoice not stored yet is saved as a
    // Draft first (after the save's checks and one question), then e-mailed and marked Sent as the history
    // list's Email does. Boxes belong to `owner`.
    void send_by_email(QWidget* owner);

    const std::vector<core::LineItemDraft>& items() const { return m_items; }
    const QString& invoice_number() const { return m_invoice_number; }
    const core::InvoiceTotals& totals() const { return m_totals; }

private:
    void create_header(QVBoxLayout* layout);
    void create_invoice_settings(QVBoxLayout* layout);
    void create_line_items_section(QVBoxLayout* layout);
    void create_totals_section(QVBoxLayout* layout);
    void create_action_bar(QVBoxLayout* layout);
    // Reading order: Bill To, the week and notes, the items, then the actions.
    void set_tab_order();
    QWidget* create_line_item_row(QWidget* parent, const core::LineItemDraft& item, int index);
    QWidget* _create_held_row(QWidget* parent, const HeldLine& held, int index);
    void _save(const QString& status);
    // The checks every save makes before its question: the form, who bills, the line guards. False after a
    // box (owned by `owner`) said why or the user stopped at a guard.
    bool _ready_to_save(QWidget* owner);
    // Stores the invoice with `status` and keeps its id and number; throws what the store throws, leaving
    // the screen as it was.
    int64_t _store(const QString& status);
    // What the week box and the Bill To box hold, read here so that only the screen knows their texts.
    core::WeekChoice _week_choice() const;
    bool _has_bill_to() const;
    bool _has_week_dates() const;
    void _show_bill_to_placeholder();
    void _add_item(const core::LineItemDraft& item);
    // The payer of a Bill To choice by the id it carries; nullptr for a typed text.
    const BillingEntity* _billing_entity_of(const QString& choice) const;
    const BillingEntity* _chosen_billing_entity() const;
    // What the guards compare a line with: this invoice's lines and the week shown.
    LineGuardContext _guard_context() const;
    // Removes (and deletes) every widget and nested layout of `layout`.
    static void _clear_layout(QLayout* layout);

    DatabaseManager* m_db;
    std::vector<core::LineItemDraft> m_items;
    // Repeated lines waiting for a withdrawn record to be chosen again: listed, never totalled or saved.
    std::vector<HeldLine> m_held;
    QString m_invoice_number;
    core::InvoiceTotals m_totals;
    std::vector<Client> m_clients;
    std::vector<BillingCode> m_billing_codes;
    std::vector<Location> m_locations;
    std::vector<BillingEntity> m_billing_entities;

    QLabel* m_invoice_number_label = nullptr;
    QLabel* m_company_name_label = nullptr;
    QLabel* m_company_address_label = nullptr;
    QLabel* m_company_contact_label = nullptr;
    QComboBox* m_bill_to = nullptr;
    QFrame* m_bill_to_panel = nullptr;
    QComboBox* m_week = nullptr;
    QLabel* m_week_dates = nullptr;
    // The billing week the screen shows, which saving stores; a new day changes it only when the week is
    // picked again or the screen is reset.
    std::string m_week_first;
    std::string m_week_last;
    QPlainTextEdit* m_notes = nullptr;
    // The lines and notes shown have been stored and not changed since.
    bool m_saved = false;
    // The number shown is one this screen stored, no longer a preview: saving again is refused as a
    // duplicate rather than stored as a second invoice.
    bool m_number_stored = false;
    // The invoice this screen stored, while the number shown is its own.
    std::optional<int64_t> m_stored_id;
    // The key of the save the user is at: kept while a save fails (one sent again after its answer was lost
    // is stored once) and renewed once a save is stored.
    std::string m_operation_key;
    QFrame* m_items_area = nullptr;
    QLabel* m_subtotal_label = nullptr;
    QLabel* m_out_of_area_label = nullptr;
    QLabel* m_total_label = nullptr;
};
