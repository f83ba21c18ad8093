/*
 * A modal form that turns one invoice line, new or preset, into a core::LineItemDraft and hands it
 * to the caller's save handler. The constructor builds the sections, links the tab order and only
 * then writes the preset, since that step touches widgets of several sections. The client, billing
 * code and city boxes carry record ids as item data, and pricing and saving resolve the shown text
 * back to an id through them. Picks of service, code and city update the rate and the fee label,
 * under rules chosen by m_rules. Saving validates the texts, refuses choices without a record,
 * builds the draft, asks the guard and then calls the handler; a failure at any step leaves the
 * form open with its entries.
 */
#include "gui/invoices/line_item_dialog.h"

#include "core/choice_labels.h"
#include "core/date.h"
#include "core/decimal.h"
#include "core/line_item_rules.h"
#include "core/money.h"
#include "core/reference_text.h"
#include "database/database_manager.h"
#include "gui/widgets/pick_list.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr int DIALOG_WIDTH = 800;
constexpr int DIALOG_HEIGHT = 700;

// Offered only under ServiceRates. The draft stores the text itself, not an index, so rewording an
// entry does not change lines already saved with the old wording.
const QStringList CORRECTION_REASONS = {"Rate correction",
                                        "Hours correction",
                                        "Date correction",
                                        "Client correction",
                                        "Billing code correction",
                                        "Location correction",
                                        "Other"};

using gui::qs;

std::string ss(const QString& text) {
    return text.toStdString();
}

QStringList to_list(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& v : values) {
        list << qs(v);
    }
    return list;
}

QLabel* section_heading(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(gui::font_of(16, true));
    return label;
}

// A form grid inside a section: label column, then the input with its companions.
QGridLayout* section_grid(QVBoxLayout* layout, QWidget* parent) {
    // The grid is installed on the frame, so callers get the frame back with grid->parentWidget()
    // and parent their inputs to it. Column 2 takes the spare width, which keeps labels and inputs
    // at the left.
    auto* frame = new QFrame(parent);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 0, 10, 10);
    grid->setColumnMinimumWidth(0, 160);
    grid->setColumnStretch(2, 1);
    layout->addWidget(frame);
    return grid;
}

// A record without a flag counts as active: no value becomes 1, and only a stored 0 gives false.
bool is_active(const std::optional<int64_t>& flag) {
    return flag.value_or(1) != 0;
}

// E-mail and phone go along as details that can tell two clients of one name apart; a missing one
// is passed as an empty string.
core::ChoiceRecord choice_of(const Client& c) {
    return {c.id, c.name, {c.email.value_or(""), c.phone.value_or("")}, is_active(c.active)};
}

// The shown text of this box is later given to core::code_of_choice to get the code back, so the
// "code - description" form must stay in step with that function.
core::ChoiceRecord choice_of(const BillingCode& c) {
    return {c.id, c.code + " - " + c.description, {}, is_active(c.active)};
}

core::ChoiceRecord choice_of(const Location& l) {
    return {l.id, l.city, {l.state.value_or("")}, is_active(l.active)};
}

// The records' labels, told apart where names repeat.
template <typename Record> QStringList labels_of(const std::vector<Record>& records) {
    std::vector<core::ChoiceRecord> choices;
    for (const auto& r : records) {
        choices.push_back(choice_of(r));
    }
    return to_list(core::choice_labels(choices));
}

// Each record's id as the item data of its choice, the first record at `first_index`.
template <typename Record> void set_ids(QComboBox* box, const std::vector<Record>& records, int first_index) {
    // Relies on the box holding one label per record in the order of `records`, as labels_of gives
    // them. An empty list sets nothing, so a "No clients found" row has no id and cannot be saved
    // as a client. The ids are stored as qlonglong, the type _select_id searches for.
    for (size_t i = 0; i < records.size(); ++i) {
        box->setItemData(first_index + static_cast<int>(i), QVariant::fromValue<qlonglong>(records[i].id));
    }
}

template <typename Record>
const Record* with_id(const std::vector<Record>& records, std::optional<int64_t> id) {
    // The result points into `records`, so it holds only until that vector is changed or
    // destroyed; null means no id was given or no record has it.
    if (!id) {
        return nullptr;
    }
    for (const auto& r : records) {
        if (r.id == *id) {
            return &r;
        }
    }
    return nullptr;
}

// Adds the record `id` names to `list` when the list lacks it and the store still has it (withdrawn).
template <typename Record, typename Read>
void add_own(std::vector<Record>& list, std::optional<int64_t> id, Read read) {
    // Looking in the list first avoids a second entry for the same record and a needless read. A
    // record the store no longer has leaves the list as it was, and apply_preset then falls back
    // to the line's stored name.
    if (id && with_id(list, id) == nullptr) {
        if (std::optional<Record> record = read(*id)) {
            list.push_back(std::move(*record));
        }
    }
}

} // namespace

// A snapshot taken once: the dialog does not read these lists again. `own` is the line being
// edited, or null for a new one, and `db` must not be null. Read errors are not caught here and
// reach the caller.
LineItemChoices LineItemChoices::read(DatabaseManager* db, const core::LineItemDraft* own) {
    LineItemChoices choices{db->get_clients(), db->get_billing_codes(), db->get_locations()};
    if (own != nullptr) {
        add_own(choices.clients, own->client_id, [db](int64_t id) { return db->get_client_by_id(id); });
        add_own(choices.billing_codes, own->billing_code_id,
                [db](int64_t id) { return db->get_billing_code_by_id(id); });
        add_own(choices.locations, own->location_id, [db](int64_t id) { return db->get_location_by_id(id); });
    }
    return choices;
}

LineItemDialog::LineItemDialog(QWidget* parent, Rules rules, DatabaseManager* db, LineItemChoices choices,
                               SaveHandler on_save, std::optional<core::LineItemDraft> preset)
    : QDialog(parent), m_rules(rules), m_db(db), m_choices(std::move(choices)), m_on_save(std::move(on_save)),
      m_preset(std::move(preset)) {
    setObjectName("line_item_dialog");
    // The dialog deletes itself when closed, so it must be created with new, and a caller must not
    // use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(is_editing() ? "Edit Line Item" : "Add Line Item");
    setFixedSize(DIALOG_WIDTH, DIALOG_HEIGHT);

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("line_item_scroll");
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the focus chain, so Tab moves between the inputs only.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    auto* heading = new QLabel(is_editing() ? "Edit Service Line Item" : "Add Service Line Item", content);
    heading->setObjectName("line_item_heading");
    heading->setFont(gui::font_of(20, true));
    layout->addWidget(heading);

    create_service_details(layout);
    create_location_details(layout);
    create_time_and_billing(layout);
    create_additional_options(layout);
    layout->addStretch(1);
    scroll->setWidget(content);
    // Only the form scrolls. The buttons go into the outer layout below it and stay in view.
    outer->addWidget(scroll, 1);
    create_buttons(outer);

    set_tab_order();
    // Must follow all the create_ calls, as it writes to the inputs and to the fee and total
    // labels, and would otherwise go through pointers not yet set.
    apply_preset();
    gui::center_on_screen(this);
    m_service_date->setFocus();
}

// The pick handlers connected here write to m_rate and m_line_total, which create_time_and_billing
// makes later, so nothing may pick from these boxes before the constructor has built every
// section.
void LineItemDialog::create_service_details(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    layout->addWidget(section_heading(parent, "📋 Service Details"));
    QGridLayout* grid = section_grid(layout, parent);
    QWidget* frame = grid->parentWidget();

    m_service_date = new QLineEdit(frame);
    m_service_date->setObjectName("service_date_entry");
    m_service_date->setPlaceholderText("YYYY-MM-DD");
    m_service_date->setFixedWidth(200);
    // A new line starts at today's date; a preset replaces it with its own.
    m_service_date->setText(qs(core::to_iso(core::today())));
    grid->addWidget(gui::make_field_label(frame, "Service Date*:", m_service_date), 0, 0);
    grid->addWidget(m_service_date, 0, 1, 1, 2, Qt::AlignLeft);

    // With no clients the box still gets a row to show. It is added after the labels and set_ids
    // gives it no id, so saving refuses it.
    QStringList clients = labels_of(m_choices.clients);
    if (clients.isEmpty()) {
        clients << "No clients found";
    }
    m_client = gui::make_pick_list(frame, "client_combo", clients, 300);
    set_ids(m_client, m_choices.clients, 0);
    grid->addWidget(gui::make_field_label(frame, "Client*:", m_client), 1, 0);
    grid->addWidget(m_client, 1, 1, 1, 2, Qt::AlignLeft);

    m_service_provided =
        gui::make_pick_list(frame, "service_provided_combo", to_list(core::service_kinds()), 200);
    grid->addWidget(gui::make_field_label(frame, "Service Provided*:", m_service_provided), 2, 0);
    auto* service_row = new QHBoxLayout;
    // The label exists only under ServiceRates, which is why on_service_provided_changed returns
    // early under other rules before using it.
    if (m_rules == Rules::ServiceRates) {
        // Between the label and the box, as the rule's reminder of where the rate comes from.
        m_rate_info = new QLabel(frame);
        m_rate_info->setObjectName("rate_info_label");
        m_rate_info->setStyleSheet("color: blue;");
        m_rate_info->setFont(gui::font_of(11));
        service_row->addWidget(m_rate_info);
        gui::on_pick(m_service_provided, this, [this](const QString& s) { on_service_provided_changed(s); });
    }
    service_row->addWidget(m_service_provided);
    service_row->addStretch(1);
    grid->addLayout(service_row, 2, 1, 1, 2);

    QStringList codes = labels_of(m_choices.billing_codes);
    if (codes.isEmpty()) {
        codes << "No billing codes found";
    }
    m_billing_code = gui::make_pick_list(frame, "billing_code_combo", codes, 400);
    set_ids(m_billing_code, m_choices.billing_codes, 0);
    gui::on_pick(m_billing_code, this, [this](const QString& s) { on_billing_code_selected(s); });
    grid->addWidget(gui::make_field_label(frame, "Billing Code*:", m_billing_code), 3, 0);
    grid->addWidget(m_billing_code, 3, 1, 1, 2, Qt::AlignLeft);
}

void LineItemDialog::create_location_details(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    layout->addWidget(section_heading(parent, "📍 Location & Service Details"));
    QGridLayout* grid = section_grid(layout, parent);
    QWidget* frame = grid->parentWidget();

    QStringList cities = labels_of(m_choices.locations);
    const bool placeholder = m_rules == Rules::ServiceRates;
    if (placeholder) {
        // With no locations the box still starts at the placeholder, which saving refuses.
        cities.prepend(QString::fromUtf8(core::CHOOSE_LOCATION.data(), core::CHOOSE_LOCATION.size()));
    } else if (cities.isEmpty()) {
        cities << "No locations found";
    }
    m_service_city = gui::make_pick_list(frame, "service_city_combo", cities, 200);
    // The placeholder takes item 0 and pushes the locations down by one: with locations A and B
    // the items are placeholder, A, B, and A's id belongs on item 1. Starting at 0 there would
    // give the placeholder A's id and each city the id of the next.
    set_ids(m_service_city, m_choices.locations, placeholder ? 1 : 0);
    gui::on_pick(m_service_city, this, [this](const QString& s) { on_city_selected(s); });
    m_out_of_area = new QLabel(qs("Out of Area Fee: " + core::format_money(0.0)), frame);
    m_out_of_area->setObjectName("out_of_area_label");
    m_out_of_area->setStyleSheet("color: blue;");
    grid->addWidget(gui::make_field_label(frame, "Service City*:", m_service_city), 0, 0);
    grid->addWidget(m_service_city, 0, 1);
    grid->addWidget(m_out_of_area, 0, 2);

    m_service_location =
        gui::make_pick_list(frame, "service_location_combo", to_list(core::service_location_kinds()), 200);
    // The same default that apply_preset uses for a stored line with an empty location type.
    m_service_location->setCurrentText("Community");
    grid->addWidget(gui::make_field_label(frame, "Service Location*:", m_service_location), 1, 0);
    grid->addWidget(m_service_location, 1, 1, 1, 2, Qt::AlignLeft);
}

void LineItemDialog::create_time_and_billing(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    layout->addWidget(section_heading(parent, "⏰ Time & Billing"));
    QGridLayout* grid = section_grid(layout, parent);
    QWidget* frame = grid->parentWidget();

    m_hours = new QLineEdit(frame);
    m_hours->setObjectName("hours_entry");
    m_hours->setPlaceholderText("1.0");
    m_hours->setFixedWidth(100);
    grid->addWidget(gui::make_field_label(frame, "Hours/Duration*:", m_hours), 0, 0);
    grid->addWidget(m_hours, 0, 1, 1, 2, Qt::AlignLeft);

    m_rate = new QLineEdit(frame);
    m_rate->setObjectName("rate_entry");
    m_rate->setPlaceholderText("0.00");
    m_rate->setFixedWidth(100);
    m_line_total = new QLabel(qs("Line Total: " + core::format_money(0.0)), frame);
    m_line_total->setObjectName("line_total_label");
    m_line_total->setFont(gui::font_of(12, true));
    m_line_total->setStyleSheet("color: green;");
    grid->addWidget(gui::make_field_label(frame, "Rate ($/hour)*:", m_rate), 1, 0);
    grid->addWidget(m_rate, 1, 1);
    grid->addWidget(m_line_total, 1, 2);

    // textChanged fires for setText as well as for typing, so a rate written by a rule or by the
    // preset also refreshes the total.
    connect(m_hours, &QLineEdit::textChanged, this, &LineItemDialog::calculate_line_total);
    connect(m_rate, &QLineEdit::textChanged, this, &LineItemDialog::calculate_line_total);
}

void LineItemDialog::create_additional_options(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    layout->addWidget(section_heading(parent, "⚙️ Additional Options"));
    QGridLayout* grid = section_grid(layout, parent);
    QWidget* frame = grid->parentWidget();
    int row = 0;

    // Under CodeRates m_correction, m_original_invoice and m_correction_reason stay null. Code
    // that uses them has to test the pointer or the rules first, as set_tab_order,
    // on_correction_toggled and _build_draft do.
    if (m_rules == Rules::ServiceRates) {
        auto* sub = new QLabel("📝 Correction Information", frame);
        sub->setFont(gui::font_of(13, true));
        grid->addWidget(sub, row++, 0, 1, 3);
        m_correction = new QCheckBox("🔴 This is a correction from a previous invoice", frame);
        m_correction->setObjectName("correction_check");
        m_correction->setFont(gui::font_of(12, true));
        connect(m_correction, &QCheckBox::toggled, this, &LineItemDialog::on_correction_toggled);
        grid->addWidget(m_correction, row++, 0, 1, 3);

        m_correction_block = new QWidget(frame);
        m_correction_block->setObjectName("correction_block");
        auto* block = new QGridLayout(m_correction_block);
        block->setContentsMargins(0, 0, 0, 0);
        block->setColumnMinimumWidth(0, 160);
        block->setColumnStretch(2, 1);
        m_original_invoice = new QLineEdit(m_correction_block);
        m_original_invoice->setObjectName("original_invoice_entry");
        m_original_invoice->setPlaceholderText("e.g., VN-2024-001");
        m_original_invoice->setFixedWidth(200);
        block->addWidget(gui::make_field_label(m_correction_block, "Original Invoice #:", m_original_invoice),
                         0, 0);
        block->addWidget(m_original_invoice, 0, 1);
        m_correction_reason =
            gui::make_pick_list(m_correction_block, "correction_reason_combo", CORRECTION_REASONS, 200);
        block->addWidget(gui::make_field_label(m_correction_block, "Correction Reason:", m_correction_reason),
                         1, 0);
        block->addWidget(m_correction_reason, 1, 1);
        // Hidden until the box is ticked; on_correction_toggled shows and hides it from then on.
        m_correction_block->setVisible(false);
        grid->addWidget(m_correction_block, row++, 0, 1, 3);
    }

    m_service_notes = new QPlainTextEdit(frame);
    m_service_notes->setObjectName("service_notes_text");
    m_service_notes->setFixedSize(500, 80);
    // A plain text edit would otherwise take Tab as a character and trap keyboard users in the
    // notes.
    m_service_notes->setTabChangesFocus(true);
    grid->addWidget(gui::make_field_label(frame, "Service Notes:", m_service_notes), row, 0, Qt::AlignTop);
    grid->addWidget(m_service_notes, row, 1, 1, 2, Qt::AlignLeft);
}

void LineItemDialog::create_buttons(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout;
    m_save_button = new QPushButton(is_editing() ? "💾 Update Line Item" : "💾 Add Line Item", this);
    m_save_button->setObjectName("save_line_item_button");
    m_save_button->setStyleSheet(gui::button_style("green", "darkgreen"));
    auto* cancel = new QPushButton("❌ Cancel", this);
    cancel->setObjectName("cancel_line_item_button");
    cancel->setStyleSheet(gui::button_style("red", "darkred"));
    // Return is bound to nothing in this dialog.
    for (QPushButton* button : {m_save_button, cancel}) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, and Return in a
        // field would then press one of them, for instance saving a half-filled line.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setMinimumHeight(35);
    }
    // Not connected to accept: save_line_item closes the dialog itself, and only once the handler
    // has returned without throwing.
    connect(m_save_button, &QPushButton::clicked, this, &LineItemDialog::save_line_item);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(m_save_button);
    bar->addStretch(1);
    bar->addWidget(cancel);
    layout->addLayout(bar);
}

// Links each widget to the last one that exists. Under CodeRates the three null correction entries
// are skipped, so m_rate is followed directly by m_service_notes. A new input has to be added here
// at its place on the form.
void LineItemDialog::set_tab_order() {
    const QList<QWidget*> order = {m_service_date,
                                   m_client,
                                   m_service_provided,
                                   m_billing_code,
                                   m_service_city,
                                   m_service_location,
                                   m_hours,
                                   m_rate,
                                   m_correction,
                                   m_original_invoice,
                                   m_correction_reason,
                                   m_service_notes,
                                   m_save_button};
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        if (widget == nullptr) {
            continue; // no correction block under CodeRates
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

// Fills the form from the edited line. Each record box is set by id first and by the stored name
// only if no choice has that id. Without a preset the defaults of the create_ methods stand.
void LineItemDialog::apply_preset() {
    if (!m_preset) {
        return;
    }
    const core::LineItemDraft& item = *m_preset;
    m_service_date->setText(qs(item.service_date));
    m_service_provided->setCurrentText(item.service_provided.empty() ? "PSS" : qs(item.service_provided));
    // The line's own records, withdrawn ones included (the choices hold them). A record that is gone shows
    // the line's name, which saving then refuses: never an unrelated record in its place.
    if (!_select_id(m_client, item.client_id)) {
        m_client->setCurrentText(qs(item.client_name));
    }
    if (!_select_id(m_billing_code, item.billing_code_id)) {
        m_billing_code->setCurrentText(qs(item.billing_code + " - " + item.billing_description));
    }
    if (!_select_id(m_service_city, item.location_id)) {
        m_service_city->setCurrentText(qs(item.service_city));
    }
    // Brings the fee label in line with the city just set; it has to run after the city box holds
    // its final text.
    on_city_selected(m_service_city->currentText());
    m_service_location->setCurrentText(item.service_location_type.empty() ? "Community"
                                                                          : qs(item.service_location_type));
    m_hours->setText(qs(core::shortest_decimal(item.hours)));
    // Set after the record boxes, so the stored rate is what remains in the field. It bypasses
    // set_rate and is therefore not noted as written by a rule: a later change of service treats
    // it like a typed rate.
    m_rate->setText(qs(core::shortest_decimal(item.rate)));
    m_service_notes->setPlainText(qs(item.service_notes));
    // A correction is shown only where the block exists. Under CodeRates the flag and its texts
    // are not displayed, and _build_draft copies them from the preset instead.
    if (m_correction != nullptr && item.is_correction) {
        m_correction->setChecked(true);
        on_correction_toggled();
        m_original_invoice->setText(qs(item.original_invoice));
        m_correction_reason->setCurrentText(qs(item.correction_reason));
    }
    calculate_line_total();
}

// Writes a rate that comes from a rule and remembers its exact text. on_service_provided_changed
// compares the field with that text to tell such a rate from a typed one: after a rule writes 60
// and the user types 52, the texts differ and 52 is kept.
void LineItemDialog::set_rate(double rate) {
    m_rule_rate_text = qs(core::shortest_decimal(rate));
    m_rate->setText(m_rule_rate_text);
    calculate_line_total();
}

// Finds the rate by the code within the shown text, not by item id. A known code without a rate
// gives 0, while no value means that no listed code is shown; the caller writes the 0 but clears
// the field for no value.
std::optional<double> LineItemDialog::_rate_of_shown_code() const {
    const std::string code = core::code_of_choice(ss(m_billing_code->currentText()));
    for (const auto& c : m_choices.billing_codes) {
        if (c.code == code) {
            return c.rate.value_or(0.0);
        }
    }
    return std::nullopt;
}

// Having no current user, a pay rate of zero or less and a failed read all end in 0, so callers
// need no error handling. The user is read anew on each call.
double LineItemDialog::get_user_pay_rate() const {
    try {
        const std::optional<User> user = m_db->get_current_user();
        if (user && user->pay_rate > 0) {
            return user->pay_rate;
        }
    } catch (const std::exception&) {
        // No usable rate: the rules treat it as 0.
    }
    return 0.0;
}

void LineItemDialog::on_service_provided_changed(const QString& selected) {
    if (m_rules != Rules::ServiceRates) {
        return;
    }
    const std::string service = ss(selected);
    // The user is looked up only for "Professional"; other kinds get 0 without a read.
    const double pay_rate = service == "Professional" ? get_user_pay_rate() : 0.0;
    m_rate_info->setText(qs(core::rate_info_text(service, pay_rate)));
    const core::ServicePick pick = core::on_service_picked(service, pay_rate);
    // Three outcomes. If the pick brings a rate, it replaces whatever is in the field. If not, and
    // the field still shows a rule's 60, that becomes the shown code's rate, say 45, or is cleared
    // when no code is shown. If the user has typed something else, the field is left alone.
    if (pick.rate) {
        set_rate(*pick.rate);
    } else if (!m_rule_rate_text.isEmpty() && m_rate->text() == m_rule_rate_text) {
        // The rate an earlier choice wrote does not hold under this kind's rule, which takes the code's
        // rate: the shown code's, or none until a code is picked. A rate typed by hand stays.
        if (const auto code_rate = _rate_of_shown_code()) {
            set_rate(*code_rate);
        } else {
            m_rule_rate_text.clear();
            m_rate->clear();
            calculate_line_total();
        }
    }
    // Comes last because _rate_of_shown_code above reads this box; emptying it earlier would lose
    // the code it looks up.
    if (pick.clear_billing_code) {
        m_billing_code->setCurrentText(QString());
    }
}

// The handler works from the text it is given. Text matching no listed code leaves code_rate
// without a value, while a listed code without a rate counts as 0. Under CodeRates the code's rate
// goes straight into the field; otherwise core::rate_after_code_pick weighs service, code rate and
// pay rate, and no result leaves the field as it is.
void LineItemDialog::on_billing_code_selected(const QString& selected) {
    std::optional<double> code_rate;
    if (const BillingCode* code = with_id(m_choices.billing_codes, _id_of_choice(m_billing_code, selected))) {
        code_rate = code->rate.value_or(0.0);
    }
    if (m_rules == Rules::CodeRates) {
        if (code_rate) {
            set_rate(*code_rate);
        }
        return;
    }
    const std::string service = ss(m_service_provided->currentText());
    const double pay_rate = service == "Professional" ? get_user_pay_rate() : 0.0;
    if (const auto rate = core::rate_after_code_pick(service, code_rate, pay_rate)) {
        set_rate(*rate);
    }
}

// A city that is not in the list and a location without a fee both give 0, so a caller cannot tell
// them apart; saving catches the unlisted city separately.
double LineItemDialog::_fee_of_city(const QString& city) const {
    if (const Location* location = with_id(m_choices.locations, _id_of_choice(m_service_city, city))) {
        return location->out_of_area_fee.value_or(0.0);
    }
    return 0.0;
}

// Decides whether the line keeps the fee it was billed with. The fee label and _build_draft both
// ask here, so the amount shown and the amount saved follow the same rule.
bool LineItemDialog::_keeps_stored_fee(const QString& city) const {
    if (!m_preset) {
        return false;
    }
    // The line's own city is known by its id: its label may carry " (inactive)" or a state that tells two
    // cities of one name apart, neither of which the stored name has.
    if (m_preset->location_id) {
        // Compares optionals: text that matches no choice has no id and so never equals the stored
        // one. With a stored id of 7, picking another city and then going back to 7 restores the
        // stored fee.
        return _id_of_choice(m_service_city, city) == m_preset->location_id;
    }
    return ss(city) == m_preset->service_city;
}

// The text must equal a label in full, case included, so a typed label works like a picked one.
// Rows without item data, such as the location placeholder or "No clients found", yield no value
// just like unknown text; callers treat both as no record.
std::optional<int64_t> LineItemDialog::_id_of_choice(const QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QVariant id = index < 0 ? QVariant() : box->itemData(index);
    if (!id.isValid()) {
        return std::nullopt;
    }
    return id.toLongLong();
}

// Returns false and leaves the box untouched when there is no id or no item has it, so the caller
// can write the stored name instead.
bool LineItemDialog::_select_id(QComboBox* box, std::optional<int64_t> id) {
    const int index = id ? box->findData(QVariant::fromValue<qlonglong>(*id)) : -1;
    if (index < 0) {
        return false;
    }
    box->setCurrentIndex(index);
    return true;
}

// Returns the message for the first box without a record, in the order client, billing code, city,
// or no value when all three have one. The preset texts are put together just as apply_preset
// writes them, so an untouched field of a deleted record is recognised; changing one form means
// changing the other.
std::optional<QString> LineItemDialog::_unknown_choice_text() const {
    const struct {
        const QComboBox* box;
        const char* kind;
        const char* plural;
        std::string preset_text;
    } boxes[] = {
        {m_client, "client", "clients", m_preset ? m_preset->client_name : std::string()},
        {m_billing_code, "billing code", "billing codes",
         m_preset ? m_preset->billing_code + " - " + m_preset->billing_description : std::string()},
        {m_service_city, "city", "cities", m_preset ? m_preset->service_city : std::string()},
    };
    for (const auto& b : boxes) {
        const QString text = b.box->currentText();
        if (_id_of_choice(b.box, text)) {
            continue;
        }
        // The edited line's own record, deleted since: say so rather than blame the typing.
        if (m_preset && text == qs(b.preset_text)) {
            return QStringLiteral("The %1 '%2' no longer exists.").arg(b.kind, text);
        }
        return QStringLiteral("'%1' is not in the list of %2. Choose one from the list.").arg(text, b.plural);
    }
    return std::nullopt;
}

void LineItemDialog::on_city_selected(const QString& selected) {
    const double today = _fee_of_city(selected);
    if (!_keeps_stored_fee(selected)) {
        m_out_of_area->setText(qs("Out of Area Fee: " + core::format_money(today)));
        return;
    }
    // A stored line was billed with the fee of its day; only a new city prices it again.
    const double stored = m_preset->out_of_area_fee;
    // Compared in cents, so a difference too small to show does not bring up two equal-looking
    // amounts. A stored fee of 25 against 30 today shows both, and the 25 is what _build_draft
    // keeps.
    if (core::to_cents(stored) == core::to_cents(today)) {
        m_out_of_area->setText(qs("Out of Area Fee: " + core::format_money(stored)));
        return;
    }
    m_out_of_area->setText(qs("Stored fee: " + core::format_money(stored) +
                              " \u00b7 City's fee today: " + core::format_money(today)));
}

void LineItemDialog::on_correction_toggled() {
    if (m_correction == nullptr) {
        return;
    }
    const bool checked = m_correction->isChecked();
    m_correction_block->setVisible(checked);
    m_correction->setStyleSheet(checked ? "color: red;" : QString());
    // Unticking discards the entries, so ticking again starts from an empty invoice number and
    // reason.
    if (!checked) {
        m_original_invoice->clear();
        m_correction_reason->setCurrentText(QString());
    }
}

// For display only: _build_draft works out the saved total itself from the parsed fields.
void LineItemDialog::calculate_line_total() {
    m_line_total->setText(qs(core::line_total_text(ss(m_hours->text()), ss(m_rate->text()))));
}

// Reads the form into a draft without judging it. save_line_item must have validated the texts and
// ruled out unknown choices first; otherwise bad numbers would turn into 0 and missing records
// into empty ids and names.
core::LineItemDraft LineItemDialog::_build_draft() const {
    const bool service_rates = m_rules == Rules::ServiceRates;
    // Service rates keep trimmed names; code rates keep what was entered.
    const auto text = [service_rates](const QString& t) {
        return service_rates ? core::trim(ss(t)) : ss(t);
    };
    core::LineItemDraft d;
    d.service_date = text(m_service_date->text());
    d.service_provided = text(m_service_provided->currentText());
    // The records picked, by id; the names are the records' own, not the labels that tell them apart.
    d.client_id = _id_of_choice(m_client, m_client->currentText());
    d.billing_code_id = _id_of_choice(m_billing_code, m_billing_code->currentText());
    d.location_id = _id_of_choice(m_service_city, m_service_city->currentText());
    if (const Client* client = with_id(m_choices.clients, d.client_id)) {
        d.client_name = client->name;
    }
    if (const BillingCode* code = with_id(m_choices.billing_codes, d.billing_code_id)) {
        d.billing_code = code->code;
        // The stored description depends on the rules: for code X1 described as Visit,
        // ServiceRates keeps "X1 - Visit" and CodeRates keeps "Visit".
        d.billing_description = service_rates ? code->code + " - " + code->description : code->description;
    }
    if (const Location* location = with_id(m_choices.locations, d.location_id)) {
        d.service_city = location->city;
    }
    d.service_location_type = core::trim(ss(m_service_location->currentText()));
    d.hours = core::parse_decimal(ss(m_hours->text())).value_or(0.0);
    d.rate = core::parse_decimal(ss(m_rate->text())).value_or(0.0);
    // Hours times rate only: 2.5 hours at 40 make 100. The out-of-area fee is not part of it and
    // travels in its own field.
    d.line_total = core::line_amount(d.hours, d.rate);
    d.out_of_area_fee = _keeps_stored_fee(m_service_city->currentText())
                            ? m_preset->out_of_area_fee
                            : _fee_of_city(m_service_city->currentText());
    d.service_notes = core::trim(ss(m_service_notes->toPlainText()));
    // The rules are tested first because m_correction is null under CodeRates. Texts left in a
    // hidden block are not read.
    if (service_rates && m_correction->isChecked()) {
        d.is_correction = true;
        d.original_invoice = ss(m_original_invoice->text());
        d.correction_reason = ss(m_correction_reason->currentText());
    }
    if (!service_rates && m_preset) {
        // The editor shows no correction block: an edited line stays what it was.
        d.is_correction = m_preset->is_correction;
        d.original_invoice = m_preset->original_invoice;
        d.correction_reason = m_preset->correction_reason;
    }
    // An edited line keeps its id; for a new line the field stays at its default.
    if (m_preset) {
        d.id = m_preset->id;
    }
    return d;
}

// Each step returns on failure with the dialog still open, so the user can correct the entry and
// try again.
void LineItemDialog::save_line_item() {
    // The values are matched to the fields of core::LineItemEntry by position, and all of them are
    // strings, so a swapped pair would compile unnoticed. They are the raw texts, not yet trimmed
    // or parsed.
    const core::LineItemEntry entry{
        ss(m_service_date->text()),
        ss(m_client->currentText()),
        ss(m_service_provided->currentText()),
        ss(m_billing_code->currentText()),
        ss(m_service_city->currentText()),
        ss(m_service_location->currentText()),
        ss(m_hours->text()),
        ss(m_rate->text()),
    };
    // A zero rate has to be possible under CodeRates, where picking a code without a rate of its
    // own fills in 0.
    const auto problem = core::validate_line_item_entry(entry, m_rules == Rules::ServiceRates
                                                                   ? core::NumberRule::PositiveRate
                                                                   : core::NumberRule::ZeroRateAllowed);
    if (problem) {
        platform::Dialogs::error(this, "Error", qs(*problem));
        return;
    }
    // Validation looks at texts alone. This step makes sure that client, code and city each stand
    // for a record, which _build_draft needs for its ids and names.
    if (const auto unknown = _unknown_choice_text()) {
        platform::Dialogs::error(this, "Error", *unknown);
        return;
    }
    const core::LineItemDraft draft = _build_draft();
    try {
        // The guard is optional, and without one the draft goes straight to saving. A false answer
        // returns with no message from here; an exception means the check itself failed, and the
        // line is not saved unchecked.
        if (m_guard && !m_guard(this, draft)) {
            return;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to check line item: %1").arg(e.what()));
        return;
    }
    try {
        // The handler reports failure by throwing. Only a normal return leads to the success
        // message and to closing.
        m_on_save(draft);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to save line item: %1").arg(e.what()));
        return;
    }
    const QString action = is_editing() ? "updated" : "added";
    platform::Dialogs::information(this, "Success", QStringLiteral("Line item %1 successfully!").arg(action));
    // Keep this last: closing triggers the dialog's own deletion, so no member should be used
    // after it.
    accept();
}
