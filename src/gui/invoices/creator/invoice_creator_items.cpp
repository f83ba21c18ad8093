// The invoice creator's line items, totals and saving.
#include "gui/invoices/creator/invoice_creator.h"

#include "core/errors.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "database/invoice_edit.h"
#include "gui/invoices/line_item_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace {

// One column of the line-item list: the object name given to its cells, the heading shown above
// them, and one pixel width used for both, which keeps headings and cells lined up. The position
// in COLUMNS matters as well: create_line_item_row pairs its texts with the columns by index and
// takes the width of the buttons from index 8, so a column added or moved here must be added or
// moved there too.
struct Column {
    const char* name;
    const char* heading;
    int width;
};

// Wide enough for a full date and the headings in the program's font.
constexpr Column COLUMNS[] = {
    {"cell_date", "Date", 90},         {"cell_city", "City", 90},
    {"cell_client", "Client", 110},    {"cell_service", "Service Type", 110},
    {"cell_code", "Code", 60},         {"cell_time", "Time", 60},
    {"cell_location", "Location", 90}, {"cell_fee", "Out of Area", 100},
    {"cell_actions", "Actions", 80},
};

using gui::qs;

// Shared by the warning box in _ready_to_save and the exception in get_invoice_data_for_save, so
// the user reads the same instruction whichever check finds no current user.
constexpr const char* NO_CURRENT_USER =
    "Choose who you are (Settings → User Profile) before saving invoices.";

QString money(double value) {
    return qs(core::format_money(value));
}

// Turns an empty text into no value, so that an optional field left blank is stored as absent and
// not as an empty string. Blanks count as text here, which is why the notes are trimmed before
// they are passed in.
std::optional<std::string> text_or_none(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// Builds the heading row and the container m_items_area, then fills the container through
// update_line_items_display. That method reads both m_items_area and its layout, so the call has
// to stay last.
void InvoiceCreator::create_line_items_section(QVBoxLayout* layout) {
    auto* section = new QFrame(this);
    section->setObjectName("line_items_section");
    auto* section_layout = new QVBoxLayout(section);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Service Line Items", section);
    title->setFont(gui::font_of(16, true));
    auto* add = new QPushButton("+ Add Line Item", section);
    add->setObjectName("add_line_item_button");
    add->setStyleSheet(gui::button_style("green", "darkgreen"));
    connect(add, &QPushButton::clicked, this, &InvoiceCreator::show_add_item_dialog);
    // One action behind the button and Ctrl+R, which works anywhere on the screen.
    auto* repeat_action = new QAction("🔁 Repeat Last Week", this);
    repeat_action->setObjectName("repeat_last_week_action");
    repeat_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // The shortcut fires while the keyboard focus is on this screen or on one of its children, and
    // stays quiet when the focus is elsewhere in the window.
    repeat_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(repeat_action, &QAction::triggered, this, &InvoiceCreator::repeat_last_week);
    // A shortcut works only for an action that has been added to a widget; being a child of the
    // screen is not enough. Without this line the button would still work but Ctrl+R would not.
    addAction(repeat_action);
    auto* repeat = new QPushButton(repeat_action->text(), section);
    repeat->setObjectName("repeat_last_week_button");
    repeat->setToolTip("Add the payer's lines of last week to this week (Ctrl+R)");
    connect(repeat, &QPushButton::clicked, repeat_action, &QAction::trigger);
    header->addWidget(title);
    header->addStretch(1);
    // The usual step first: a typed line; repeating last week is the shortcut beside it.
    header->addWidget(add);
    header->addWidget(repeat);
    section_layout->addLayout(header);

    m_items_area = new QFrame(section);
    m_items_area->setObjectName("line_items_area");
    // The layout installs itself on the frame and is owned by it, so no pointer is kept;
    // update_line_items_display gets it back through layout().
    new QVBoxLayout(m_items_area);
    m_items_area->layout()->setContentsMargins(0, 0, 0, 0);
    section_layout->addWidget(m_items_area);
    layout->addWidget(section);
    update_line_items_display();
}

// Builds the three total rows from a small table and leaves the value labels in the members that
// calculate_totals writes to. Those members are null until this has run, so calculate_totals must
// not be called earlier.
void InvoiceCreator::create_totals_section(QVBoxLayout* layout) {
    auto* section = new QFrame(this);
    section->setObjectName("totals_section");
    auto* row = new QHBoxLayout(section);
    auto* title = new QLabel("Invoice Totals", section);
    title->setFont(gui::font_of(16, true));
    row->addWidget(title, 0, Qt::AlignTop);
    row->addStretch(1);
    auto* grid = new QGridLayout;
    // The target is the address of a label member: the loop creates the label and stores it
    // through this pointer, so a further total needs one more table row and a member to hold its
    // label.
    const struct {
        const char* label;
        const char* value_name;
        QLabel** target;
        bool grand;
    } lines[] = {
        {"Subtotal:", "subtotal_value", &m_subtotal_label, false},
        {"Out of Area Fees:", "out_of_area_value", &m_out_of_area_label, false},
        {"TOTAL:", "total_value", &m_total_label, true},
    };
    int r = 0;
    for (const auto& line : lines) {
        auto* label = new QLabel(line.label, section);
        // Wide enough for "Out of Area Fees:" in the program's font.
        label->setFixedWidth(150);
        label->setFont(gui::font_of(line.grand ? 15 : 12, line.grand));
        auto* value = new QLabel(qs(core::format_money(0.0)), section);
        value->setObjectName(line.value_name);
        value->setFixedWidth(100);
        value->setFont(gui::font_of(line.grand ? 15 : 12, true));
        if (line.grand) {
            value->setStyleSheet("color: green;");
        }
        *line.target = value;
        grid->addWidget(label, r, 0);
        grid->addWidget(value, r, 1);
        ++r;
    }
    row->addLayout(grid);
    layout->addWidget(section);
}

// Opens the dialog for a new line and leaves the rest to two callbacks: the guard puts the line to
// LineGuard, and _add_item takes the finished line. If the records cannot be read, an error box is
// shown and no dialog opens.
void InvoiceCreator::show_add_item_dialog() {
    // Read afresh, so that a record withdrawn or added in another window meanwhile is left out or offered.
    LineItemChoices choices;
    try {
        choices = LineItemChoices::read(m_db);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to load data: %1").arg(e.what()));
        return;
    }
    auto* dialog = new LineItemDialog(this, LineItemDialog::Rules::ServiceRates, m_db, std::move(choices),
                                      [this](const core::LineItemDraft& item) { _add_item(item); });
    // The context is built when the guard runs, not when the dialog opens, so the line is compared
    // with the lines and the week the screen has at that moment.
    dialog->set_guard([this](QWidget* owner, const core::LineItemDraft& item) {
        return LineGuard::confirm_line(owner, m_db, item, _guard_context());
    });
    dialog->show();
}

// Takes a snapshot for LineGuard of the invoice number, the week shown and the lines. Held lines
// are not part of it.
LineGuardContext InvoiceCreator::_guard_context() const {
    LineGuardContext context;
    context.invoice_number = m_invoice_number.toStdString();
    // The week shown: "first to last".
    const QStringList week = m_week_dates->text().split(" to ");
    // A label reading "A to B" splits into two pieces, A and B. Any other text gives a different
    // number of pieces, and the week fields then keep their defaults.
    if (week.size() == 2) {
        context.week_start = week[0].toStdString();
        context.week_end = week[1].toStdString();
    }
    // A copy, so the guard of edit_line_item can take the edited line out of it without touching
    // the invoice.
    context.lines = m_items;
    return context;
}

// Every line added goes through the same three steps: append, rebuild the list, recompute the
// totals. The last step also marks the screen as having unsaved work.
void InvoiceCreator::_add_item(const core::LineItemDraft& item) {
    m_items.push_back(item);
    update_line_items_display();
    calculate_totals();
    // The keyboard goes on where it was: the next line is one key away.
    if (auto* add = findChild<QPushButton*>("add_line_item_button")) {
        add->setFocus(Qt::OtherFocusReason);
    }
}

// Rebuilds the whole list from m_items and m_held instead of patching rows. The buttons of a row
// carry its position, so after an insertion or removal the old rows would act on the wrong line;
// call this after every change to either vector.
void InvoiceCreator::update_line_items_display() {
    QLayout* area = m_items_area->layout();
    _clear_layout(area);
    // The hint needs both vectors to be empty: with nothing but held lines the table still
    // appears, so that they can be dealt with.
    if (m_items.empty() && m_held.empty()) {
        auto* empty =
            new QLabel("No line items added yet.\nClick '+ Add Line Item' to get started!", m_items_area);
        empty->setObjectName("empty_items_label");
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(gui::font_of(14));
        empty->setStyleSheet("color: gray;");
        empty->setMinimumHeight(80);
        area->addWidget(empty);
        return;
    }
    auto* header = new QWidget(m_items_area);
    header->setObjectName("line_items_header");
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(4, 0, 4, 0);
    for (const auto& column : COLUMNS) {
        auto* label = new QLabel(column.heading, header);
        label->setFixedWidth(column.width);
        label->setFont(gui::font_of(11, true));
        header_row->addWidget(label);
    }
    header_row->addStretch(1);
    area->addWidget(header);

    auto* scroll = new QScrollArea(m_items_area);
    scroll->setObjectName("line_items_scroll");
    // The list keeps this height however many lines there are; further rows are reached by
    // scrolling, and the totals below do not move.
    scroll->setFixedHeight(200);
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget(scroll);
    auto* rows_layout = new QVBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(2);
    for (size_t i = 0; i < m_items.size(); ++i) {
        rows_layout->addWidget(create_line_item_row(rows, m_items[i], static_cast<int>(i)));
    }
    // Held rows come after the real ones and are numbered from 0 again, because their index refers
    // to m_held. With two items and one held line the indexes are 0, 1 and then 0.
    for (size_t i = 0; i < m_held.size(); ++i) {
        rows_layout->addWidget(_create_held_row(rows, m_held[i], static_cast<int>(i)));
    }
    // Takes up the spare height, so that a few rows sit at the top instead of spreading over the
    // whole area.
    rows_layout->addStretch(1);
    scroll->setWidget(rows);
    area->addWidget(scroll);
}

// Builds one row: eight text cells, the edit and delete buttons, and for a correction a red note
// at the end. The index becomes part of the row's object name and is captured by both buttons, so
// it must be the line's current position in m_items.
QWidget* InvoiceCreator::create_line_item_row(QWidget* parent, const core::LineItemDraft& item, int index) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("line_item_row_%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    const QString cell_style = item.is_correction ? "color: red; font-weight: bold;" : QString();
    if (item.is_correction) {
        // The rule names this one row because QLabel is itself a QFrame: a plain QFrame selector
        // would paint the background of every cell label too.
        row->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: #ffebee; }").arg(row->objectName()));
    }
    const bool has_fee = item.out_of_area_fee > 0;
    // These must stay in the order of COLUMNS, since the loop below pairs them by position. A
    // missing service shows as "N/A", and a fee of zero or less as "-".
    const QString texts[] = {
        qs(item.service_date),          qs(item.service_city),
        qs(item.client_name),           item.service_provided.empty() ? "N/A" : qs(item.service_provided),
        qs(item.billing_code),          qs(core::format_hours(item.hours)) + " hrs",
        qs(item.service_location_type), has_fee ? money(item.out_of_area_fee) : "-",
    };
    // Bounded by the eight texts and not by the nine columns; the ninth column holds the buttons
    // added after the loop.
    for (size_t c = 0; c < std::size(texts); ++c) {
        auto* label = new QLabel(texts[c], row);
        label->setObjectName(COLUMNS[c].name);
        label->setFixedWidth(COLUMNS[c].width);
        label->setFont(gui::font_of(11));
        QString style = cell_style;
        // Index 7 is the out-of-area fee, which stands out in orange whenever there is one. On a
        // correction with a fee of 25, the other cells are bold red and this one is bold orange;
        // on a correction without a fee, the "-" stays bold red.
        if (c == 7 && has_fee) {
            style = item.is_correction ? "color: orange; font-weight: bold;" : "color: orange;";
        }
        label->setStyleSheet(style);
        layout->addWidget(label);
    }
    auto* actions = new QWidget(row);
    actions->setFixedWidth(COLUMNS[8].width);
    auto* action_layout = new QHBoxLayout(actions);
    action_layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPushButton("✏️", actions);
    edit->setObjectName("edit_item_button");
    // Spoken names count from one: the row at index 0 is announced as line item 1. Without them a
    // screen reader would have only the emoji to go by.
    edit->setAccessibleName(QStringLiteral("Edit line item %1").arg(index + 1));
    edit->setFixedSize(30, 25);
    edit->setStyleSheet("QPushButton { padding: 0px; }");
    connect(edit, &QPushButton::clicked, this, [this, index] { edit_line_item(index); });
    auto* remove = new QPushButton("🗑️", actions);
    remove->setObjectName("delete_item_button");
    remove->setAccessibleName(QStringLiteral("Delete line item %1").arg(index + 1));
    remove->setFixedSize(30, 25);
    remove->setStyleSheet(gui::button_style("red", "darkred") + "QPushButton { padding: 0px; }");
    connect(remove, &QPushButton::clicked, this, [this, index] { delete_line_item(index); });
    action_layout->addWidget(edit);
    action_layout->addWidget(remove);
    action_layout->addStretch(1);
    layout->addWidget(actions);

    if (item.is_correction) {
        // The note has one to three lines, as the original invoice and the reason are each left
        // out when empty.
        QStringList lines = {"🔴 CORRECTION"};
        if (!item.original_invoice.empty()) {
            lines << "Original: " + qs(item.original_invoice);
        }
        if (!item.correction_reason.empty()) {
            lines << "Reason: " + qs(item.correction_reason);
        }
        auto* info = new QLabel(lines.join('\n'), row);
        info->setObjectName("correction_info");
        info->setFont(gui::font_of(10));
        info->setStyleSheet("color: red;");
        layout->addWidget(info);
    }
    layout->addStretch(1);
    return row;
}

// Opens the dialog on an existing line and replaces that line in place when it is accepted. An
// index outside m_items is ignored without a message, unlike in delete_line_item, which reports
// it.
void InvoiceCreator::edit_line_item(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
        return;
    }
    const core::LineItemDraft line = m_items[static_cast<size_t>(index)];
    // Read afresh, with the line's own records even if they were withdrawn since it was added.
    LineItemChoices choices;
    try {
        choices = LineItemChoices::read(m_db, &line);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to load data: %1").arg(e.what()));
        return;
    }
    // The edited line stays where it was; the row is found again by position when the dialog saves.
    auto* dialog = new LineItemDialog(
        this, LineItemDialog::Rules::ServiceRates, m_db, std::move(choices),
        [this, index](const core::LineItemDraft& item) {
            // The callback runs later than the check at the top, so the position is tested again.
            // With three lines and index 2 being edited, deleting one line leaves a size of 2, and
            // the write is refused instead of going past the end of the vector.
            if (static_cast<size_t>(index) >= m_items.size()) {
                throw std::out_of_range("the line item is no longer on the invoice");
            }
            m_items[static_cast<size_t>(index)] = item;
            update_line_items_display();
            calculate_totals();
        },
        line);
    // The line is compared with the other lines, not with what it said before the edit.
    dialog->set_guard([this, index](QWidget* owner, const core::LineItemDraft& item) {
        LineGuardContext context = _guard_context();
        // Erasing at or beyond the end would be undefined behaviour, so a line that has gone from
        // the invoice meanwhile leaves the context as it is.
        if (static_cast<size_t>(index) < context.lines.size()) {
            context.lines.erase(context.lines.begin() + index);
        }
        return LineGuard::confirm_line(owner, m_db, item, context);
    });
    dialog->show();
}

// Asks first and checks the position afterwards. A bad index is thrown inside the try block, so it
// reaches the user in the same error box as any other failure, with the list unchanged.
void InvoiceCreator::delete_line_item(int index) {
    if (!platform::Dialogs::ask_yes_no(this, "Confirm Delete",
                                       "Are you sure you want to delete this line item?")) {
        return;
    }
    try {
        if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
            throw std::out_of_range("no line item at position " + std::to_string(index));
        }
        m_items.erase(m_items.begin() + index);
        update_line_items_display();
        calculate_totals();
        platform::Dialogs::information(this, "Success", "Line item deleted successfully!");
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to delete line item: %1").arg(e.what()));
    }
}

// Recomputes the totals from m_items alone and shows them. It also clears m_saved, so calling it
// counts as a change to the invoice: a call made after _store would make a stored invoice look
// unsaved again.
void InvoiceCreator::calculate_totals() {
    m_saved = false;
    m_totals = core::compute_totals(m_items);
    m_subtotal_label->setText(money(m_totals.subtotal));
    m_out_of_area_label->setText(money(m_totals.out_of_area_total));
    m_total_label->setText(money(m_totals.total));
}

// Collects all the complaints at once, so the user can fix them in one go; an empty result means
// the form passes. Only m_items is counted, so an invoice with nothing but held lines counts as
// having no lines.
std::vector<QString> InvoiceCreator::validate_invoice_data() const {
    std::vector<QString> errors;
    for (const auto& e : core::validate_invoice_entry(m_items.size(), _has_bill_to(), _has_week_dates(),
                                                      m_invoice_number.toStdString())) {
        errors.push_back(qs(e));
    }
    return errors;
}

// Converts the screen into the records the store takes, without changing the screen. Every failure
// inside, including one from reading the store, leaves as a StoreError with the same prefix, for
// example "Failed to prepare invoice data: Invalid billing entity selected".
std::pair<InvoiceData, std::vector<LineItemData>>
InvoiceCreator::get_invoice_data_for_save(const QString& status) {
    try {
        // Needs a payer picked from the list. A typed name has no id to store, so it is refused
        // here, although draft_invoice accepts it for the preview.
        const BillingEntity* entity = _chosen_billing_entity();
        if (entity == nullptr) {
            throw std::runtime_error("Invalid billing entity selected");
        }
        InvoiceData invoice;
        invoice.invoice_number = m_invoice_number.toStdString();
        // Read again even though _ready_to_save has asked already: the answer may have changed
        // while the user was at the guards or the question, and the id is needed here anyway.
        const std::optional<User> user = m_db->read_current_user();
        if (!user) {
            throw std::runtime_error(NO_CURRENT_USER);
        }
        invoice.user_id = user->id;
        invoice.billing_entity_id = entity->id;
        // The week on the screen, not the week of the moment of saving: after midnight they differ.
        if (m_week_first.empty() || m_week_last.empty()) {
            throw std::runtime_error("no billing week is shown");
        }
        invoice.billing_week_start = m_week_first;
        invoice.billing_week_end = m_week_last;
        // Computed from the same lines that are stored below, so the sums do not depend on
        // m_totals being up to date.
        const core::InvoiceTotals totals = core::compute_totals(m_items);
        invoice.subtotal = totals.subtotal;
        invoice.out_of_area_total = totals.out_of_area_total;
        invoice.total_amount = totals.total;
        invoice.status = status.toStdString();
        invoice.notes = text_or_none(m_notes->toPlainText().trimmed().toStdString());

        // Each line keeps the records picked in its dialog, withdrawn since or not; a record deleted since
        // is named in words.
        const ReferenceLists refs{m_db->get_clients(false), m_db->get_billing_codes(false),
                                  m_db->get_locations(false)};
        std::vector<LineItemData> items;
        for (const auto& draft : m_items) {
            // The first line with a missing record stops the whole save; no invoice is stored with
            // some of its lines left out.
            if (auto missing = missing_record_text(draft, refs)) {
                throw std::runtime_error(*missing);
            }
            LineItemData item;
            // The three ids are optional in the draft but are dereferenced without a further test,
            // so a line must carry all of them by the time it gets here.
            item.client_id = *draft.client_id;
            item.billing_code_id = *draft.billing_code_id;
            item.location_id = *draft.location_id;
            item.service_date = draft.service_date;
            item.service_location = draft.service_location_type;
            item.is_correction = draft.is_correction ? 1 : 0;
            item.hours = draft.hours;
            item.rate = draft.rate;
            item.line_total = draft.line_total;
            item.out_of_area_fee = draft.out_of_area_fee;
            item.notes = text_or_none(draft.service_notes);
            item.service_provided = text_or_none(draft.service_provided);
            item.original_invoice = text_or_none(draft.original_invoice);
            item.correction_reason = text_or_none(draft.correction_reason);
            items.push_back(std::move(item));
        }
        return {std::move(invoice), std::move(items)};
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to prepare invoice data: ") + e.what());
    }
}

void InvoiceCreator::save_as_draft() {
    _save("Draft");
}

// Differs from a draft only in the status stored and the wording of the boxes. E-mailing the
// invoice is the separate job of send_by_email.
void InvoiceCreator::save_and_send() {
    _save("Sent");
}

// Runs the checks from cheap to costly: the form itself, then the current user, then the line
// guards, which may ask the user something. The first that fails ends the save, and a store that
// cannot be read counts as a failure, so true means that all three passed.
bool InvoiceCreator::_ready_to_save(QWidget* owner) {
    const std::vector<QString> errors = validate_invoice_data();
    if (!errors.empty()) {
        QString text = "Please fix the following issues:\n";
        for (const QString& e : errors) {
            text += "\n• " + e;
        }
        platform::Dialogs::error(owner, "Validation Error", text);
        return false;
    }
    // Who the invoice belongs to is asked before anything else; an unreadable answer is no answer.
    try {
        if (!m_db->read_current_user()) {
            platform::Dialogs::warning(owner, "No Current User", NO_CURRENT_USER);
            return false;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(owner, "Save Error", QString::fromUtf8(e.what()));
        return false;
    }
    try {
        return LineGuard::confirm_invoice(owner, m_db, m_items, _guard_context());
    } catch (const std::exception& e) {
        platform::Dialogs::error(owner, "Save Error",
                                 QStringLiteral("Failed to check the invoice's lines:\n\n%1").arg(e.what()));
        return false;
    }
}

// The one step that writes the invoice. Apart from the operation key, members change only after
// create_invoice has returned, so a failure leaves the number, the id and the saved flag as they
// were and the user can try again.
int64_t InvoiceCreator::_store(const QString& status) {
    const auto [invoice, items] = get_invoice_data_for_save(status);
    // The number shown is a preview: the store takes the number at save, and another computer may
    // have saved under the preview meanwhile.
    std::string taken = invoice.invoice_number;
    // A key left over from a failed attempt is used again, so the store can recognise the retry as
    // the same save; a new key on every attempt could store the invoice twice.
    if (m_operation_key.empty()) {
        m_operation_key = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }
    // For a number still in preview, the store gets a place to write the number it really took.
    // Once the number is stored a null pointer is passed instead, so the number stands as given
    // and a second save fails as a duplicate.
    const int64_t id =
        m_db->create_invoice(invoice, items, m_number_stored ? nullptr : &taken, m_operation_key);
    // Cleared only after success, so that the next save gets a key of its own and is not taken for
    // a repeat of this one.
    m_operation_key.clear();
    m_invoice_number = qs(taken);
    m_invoice_number_label->setText("Invoice #: " + m_invoice_number);
    m_number_stored = true;
    m_stored_id = id;
    // What is shown is stored now: leaving the screen loses nothing.
    m_saved = true;
    return id;
}

// The path behind both save buttons: check, ask, store, report, then offer a fresh form. Leaving
// at the checks or at the question stores nothing.
void InvoiceCreator::_save(const QString& status) {
    // Every status other than "Draft" gets the wording of a sent invoice below.
    const bool draft = status == "Draft";
    if (!_ready_to_save(this)) {
        return;
    }
    const QString count = QString::number(m_items.size());
    const QString total = qs(core::format_money(m_totals.total));
    const QString question =
        draft ? QStringLiteral(
                    "Save invoice %1 as Draft?\n\nLine Items: %2\nTotal Amount: %3\nStatus: Draft\n\n"
                    "You can edit this invoice later and change its status.")
                    .arg(m_invoice_number, count, total)
              : QStringLiteral("Save & Send invoice %1?\n\nLine Items: %2\nTotal Amount: %3\nStatus: Sent\n\n"
                               "⚠️ WARNING: Once sent, this invoice cannot be edited!\n"
                               "Only status changes will be allowed.")
                    .arg(m_invoice_number, count, total);
    if (!platform::Dialogs::ask_yes_no(this, draft ? "Save as Draft" : "Save & Send", question, !draft)) {
        return;
    }
    try {
        // Kept because _store overwrites m_invoice_number with the number actually taken. If the
        // preview was 12 and the store took 13, the two differ and the user is told about both.
        const QString preview = m_invoice_number;
        const int64_t id = _store(status);
        // The change of number is tested first, so a renumbered invoice gets that message whether
        // it was saved as a draft or as sent.
        const QString saved =
            m_invoice_number != preview
                ? QStringLiteral("Invoice saved as %1 (%2 was taken by another user meanwhile).")
                      .arg(m_invoice_number, preview)
            : draft
                ? QStringLiteral("Invoice %1 saved as Draft successfully!\n\nInvoice ID: %2\n"
                                 "You can find it in the Invoice History to edit or change status.")
                      .arg(m_invoice_number)
                      .arg(id)
                : QStringLiteral("Invoice %1 saved and marked as Sent!\n\nInvoice ID: %2\nStatus: Sent\n\n"
                                 "The invoice is now locked for editing.\n"
                                 "You can find it in Invoice History to view or change status.")
                      .arg(m_invoice_number)
                      .arg(id);
        platform::Dialogs::information(this, "Success", saved);
        // Answering no leaves the stored invoice on the screen with its number marked as stored;
        // only reset_form starts a new one.
        if (platform::Dialogs::ask_yes_no(this, "Create Another?",
                                          "Would you like to create another invoice?")) {
            reset_form();
        } else {
            platform::Dialogs::information(this, "Complete",
                                           draft ? "Invoice saved successfully!"
                                                 : "Invoice saved and sent successfully!");
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(
            this, "Save Error",
            QStringLiteral("%1\n\n%2")
                .arg(draft ? "Failed to save invoice as draft:" : "Failed to save and send invoice:",
                     QString::fromUtf8(e.what())));
    }
}

// Brings the screen back to an empty invoice: lines and totals first, then the fields, then a new
// number, the week and the dropdown data. Held lines go as well. An exception ends it at the step
// that failed, and the steps before that one stay done.
void InvoiceCreator::reset_form() {
    try {
        m_items.clear();
        m_held.clear();
        // Both vectors must be empty by now, since the list is drawn from them and shows its hint
        // only when neither holds a line.
        update_line_items_display();
        m_totals = {};
        calculate_totals();
        m_bill_to->setCurrentText("Loading...");
        m_week->setCurrentText("Current Week");
        m_notes->clear();
        generate_invoice_number();
        update_week_dates();
        _show_bill_to_placeholder();
        load_dropdown_data();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Reset Error",
                                 QStringLiteral("Failed to reset form: %1").arg(e.what()));
    }
}
