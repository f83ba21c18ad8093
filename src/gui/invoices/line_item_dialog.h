#pragma once

#include "core/line_item_draft.h"
#include "database/models.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class DatabaseManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The reference lists a line item is chosen from, in list order.
struct LineItemChoices {
    std::vector<Client> clients;
    std::vector<BillingCode> billing_codes;
    std::vector<Location> locations;

    // The active records, and the records `own` (a line being edited) names that are no longer active, so
    // that a line keeps its client, code and city after they were withdrawn. Throws what the store throws.
    static LineItemChoices read(DatabaseManager* db, const core::LineItemDraft* own = nullptr);
};

// The dialog in which one line item is entered, under one of two rule sets (see Rules): the invoice
// creator adds items to a new invoice under ServiceRates, the invoice editor adds to or changes the items
// of a stored invoice under CodeRates. Under either rule set a preset item means editing that item (title,
// button and success texts say so).
//
// The dialog is application-modal and deletes itself when closed. A valid entry is handed to `on_save`;
// when that returns, the success box is shown and the dialog closes. A failure thrown by `on_save` is
// shown and keeps the dialog open.
class LineItemDialog : public QDialog {
    Q_OBJECT
public:
    // The rule set an entry follows.
    // ServiceRates (a new invoice's lines): the rate follows the service kind's rule (a fixed training
    // rate, the user's pay rate for Professional, otherwise the code's), the city starts at a placeholder,
    // a correction may be recorded, names are trimmed and hours and rate must be above 0.
    // CodeRates (a stored invoice's lines): the rate always follows the picked code, there is no
    // correction block, texts are kept as entered and a rate of 0 is accepted.
    enum class Rules { ServiceRates, CodeRates };
    using SaveHandler = std::function<void(const core::LineItemDraft&)>;
    // Asked with the dialog as the owner of its boxes before a valid entry is handed on; false keeps the
    // dialog open with everything as typed.
    using GuardHandler = std::function<bool(QWidget* dialog, const core::LineItemDraft&)>;

    LineItemDialog(QWidget* parent, Rules rules, DatabaseManager* db, LineItemChoices choices,
                   SaveHandler on_save, std::optional<core::LineItemDraft> preset = std::nullopt);

    Rules rules() const { return m_rules; }
    bool is_editing() const { return m_preset.has_value(); }
    void set_guard(GuardHandler guard) { m_guard = std::move(guard); }

    // Picking a choice in the service, code and city boxes; typing runs none of these.
    void on_service_provided_changed(const QString& selected);
    void on_billing_code_selected(const QString& selected);
    void on_city_selected(const QString& selected);
    void on_correction_toggled();
    void calculate_line_total();
    // The current user's pay rate, or 0 when there is no current user or no usable rate.
    double get_user_pay_rate() const;
    // The "💾 Add Line Item" / "💾 Update Line Item" button.
    void save_line_item();

private:
    void create_service_details(QVBoxLayout* layout);
    void create_location_details(QVBoxLayout* layout);
    void create_time_and_billing(QVBoxLayout* layout);
    void create_additional_options(QVBoxLayout* layout);
    void create_buttons(QVBoxLayout* layout);
    // Reading order, field by field, then the save button.
    void set_tab_order();
    void apply_preset();
    // Writes a rate that a rule gives, remembered so a later choice can tell it from a typed one.
    void set_rate(double rate);
    // The rate of the loaded code the Billing Code box shows (0 when it has none), or no value.
    std::optional<double> _rate_of_shown_code() const;
    core::LineItemDraft _build_draft() const;
    double _fee_of_city(const QString& city) const;
    // Whether the line keeps the fee it was stored with: it is a stored line and its city is unchanged,
    // active or withdrawn since.
    bool _keeps_stored_fee(const QString& city) const;
    // The record id of the box's choice whose text is `text` exactly; no value for a typed text.
    static std::optional<int64_t> _id_of_choice(const QComboBox* box, const QString& text);
    // Selects the choice of record `id`; false when the box holds none.
    static bool _select_id(QComboBox* box, std::optional<int64_t> id);
    // The sentence that refuses a client, code or city that is not one of the choices; no value when all are.
    std::optional<QString> _unknown_choice_text() const;

    Rules m_rules;
    DatabaseManager* m_db;
    LineItemChoices m_choices;
    SaveHandler m_on_save;
    GuardHandler m_guard;
    std::optional<core::LineItemDraft> m_preset;

    QLineEdit* m_service_date = nullptr;
    QComboBox* m_client = nullptr;
    QComboBox* m_service_provided = nullptr;
    QLabel* m_rate_info = nullptr;
    QComboBox* m_billing_code = nullptr;
    QComboBox* m_service_city = nullptr;
    QLabel* m_out_of_area = nullptr;
    QComboBox* m_service_location = nullptr;
    QLineEdit* m_hours = nullptr;
    QLineEdit* m_rate = nullptr;
    QLabel* m_line_total = nullptr;
    QCheckBox* m_correction = nullptr;
    QWidget* m_correction_block = nullptr;
    QLineEdit* m_original_invoice = nullptr;
    QComboBox* m_correction_reason = nullptr;
    QPlainTextEdit* m_service_notes = nullptr;
    QPushButton* m_save_button = nullptr;
    // The Rate text the last rule wrote; empty when none has or the field was cleared.
    QString m_rule_rate_text;
};
