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
};

// The dialog in which one line item is entered. In creator mode it adds items to a new invoice with the
// rate rules (fixed training rate, the current user's professional rate, otherwise the code's rate) and an
// optional correction. In editor mode it adds to or changes the items of a stored invoice: the rate always
// follows the picked code, there is no correction block and a rate of 0 is accepted. In either mode a
// preset item means editing that item (title, button and success texts say so).
//
// The dialog is application-modal and deletes itself when closed. A valid entry is handed to `on_save`;
// when that returns, the success box is shown and the dialog closes. A failure thrown by `on_save` is
// shown and keeps the dialog open.
class LineItemDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Creator, Editor };
    using SaveHandler = std::function<void(const core::LineItemDraft&)>;

    LineItemDialog(QWidget* parent, Mode mode, DatabaseManager* db, LineItemChoices choices,
                   SaveHandler on_save, std::optional<core::LineItemDraft> preset = std::nullopt);

    Mode mode() const { return m_mode; }
    bool is_editing() const { return m_preset.has_value(); }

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
    void set_rate(double rate);
    core::LineItemDraft _build_draft() const;
    double _fee_of_city(const QString& city) const;

    Mode m_mode;
    DatabaseManager* m_db;
    LineItemChoices m_choices;
    SaveHandler m_on_save;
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
};
