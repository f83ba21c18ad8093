/*
 * Lets the user change a whole invoice in one window and writes it back in a single update. The
 * invoice as read is kept beside a working list of its lines; dialogs and buttons change only that
 * list, and every change to it ends in a redraw of the table and the sums. Saving first puts the
 * lines to the guard, then builds the update from the fields and the list and sends it with the
 * revision that was read. A flag records unsaved changes and decides whether closing asks first.
 * An invoice that is not a draft has to be reverted to one before the editor is opened.
 */
#include "gui/invoices/editor/invoice_editor.h"

#include "core/errors.h"
#include "core/invoice_display.h"
#include "core/invoice_status.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "gui/invoices/editor/editor_items_model.h"
#include "gui/invoices/line_item_dialog.h"
#include "gui/widgets/row_button_delegate.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QUuid>
#include <QVBoxLayout>

#include <iostream>

using platform::Dialogs;

namespace {

using gui::qs;

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

QLabel* section_heading(QWidget* parent, const char* text) {
    auto* label = new QLabel(u8(text), parent);
    label->setFont(gui::font_of(16, true));
    return label;
}

QLabel* field_label(QWidget* parent, const char* text) {
    auto* label = new QLabel(u8(text), parent);
    label->setFont(gui::font_of(12, true));
    label->setFixedWidth(150);
    return label;
}

// The date pattern is a hint shown while the entry is empty; the entry itself accepts other text.
QLineEdit* period_entry(QWidget* parent, const char* name, const char* accessible, const std::string& text) {
    auto* entry = new QLineEdit(qs(text), parent);
    entry->setObjectName(name);
    entry->setAccessibleName(accessible);
    entry->setPlaceholderText("YYYY-MM-DD");
    entry->setFixedWidth(120);
    return entry;
}

// The position of the delete button in the list given to the row delegate in create_line_items.
// The click handler and the double-click test both depend on it, so reordering the buttons means
// changing this too.
constexpr int DELETE_BUTTON = 1;

} // namespace

// Decides whether an invoice may be edited, and talks to the user where needed. A draft opens at
// once; a sent or paid one needs no payments, two confirmations and a successful change of status;
// anything else is refused. After Reverted, the caller's record still carries the old status,
// which is why open_invoice_editor reads the invoice again.
InvoiceEditor::Entry InvoiceEditor::prepare_for_editing(QWidget* owner, DatabaseManager* db,
                                                        const Invoice& record) {
    // An invoice stored without a status counts as a draft, here and in the editor's fields.
    const std::string status = record.status.value_or("Draft");
    const QString number = qs(record.invoice_number);
    if (status == "Draft") {
        return Entry::Open;
    }
    // Catches every status but the three known ones, so an unfamiliar text is refused just as a
    // cancelled invoice is.
    if (status != "Sent" && status != "Paid") {
        Dialogs::warning(
            owner, "Cannot Edit",
            QStringLiteral("Cannot edit invoice %1 with status '%2'.\n\nCancelled invoices cannot "
                           "be modified.")
                .arg(number, qs(status)));
        return Entry::Refused;
    }
    // Payments stay covered by what the invoice bills: one that has any is not reopened (the store holds to
    // the same rule).
    try {
        // One cent paid is enough to refuse; an account at zero goes on to the questions.
        if (const int64_t paid = db->get_invoice_account(record.id).paid_cents; paid > 0) {
            Dialogs::warning(
                owner, "Cannot Edit",
                QString::fromStdString(core::payments_block_edit_text(record.invoice_number, paid)));
            return Entry::Refused;
        }
    } catch (const std::exception& e) {
        // The revert below meets the same rule in the store and reports its own failure.
        std::cout << "Error reading payments before editing: " << e.what() << std::endl;
    }
    // Declining either question leaves the invoice untouched, since the status is written only
    // after both.
    if (!Dialogs::ask_yes_no(
            owner, "Edit Sent/Paid Invoice",
            u8("Invoice %1 has status '%2'.\n\nWhat would you like to do?\n\n• Click 'Yes' to "
               "revert to Draft for full editing\n• Click 'No' to cancel\n\nNote: Reverting to "
               "Draft allows full editing and re-sending.")
                .arg(number, qs(status)))) {
        return Entry::Refused;
    }
    if (!Dialogs::ask_yes_no(
            owner, "Revert to Draft",
            u8("Revert invoice %1 to Draft status?\n\nThis will:\n• Change status from '%2' to "
               "'Draft'\n• Allow full editing of all invoice details\n• Enable re-sending when "
               "ready\n• Add a note about the status change\n\nContinue?")
                .arg(number, qs(status)))) {
        return Entry::Refused;
    }
    // The revision of the record the user was shown goes along with the write, so a status changed
    // by someone else in the meantime is not overwritten.
    try {
        // No row changed means the invoice is gone: there is nothing left to edit.
        if (!db->update_invoice_status(record.id, "Draft",
                                       "Status reverted from '" + status + "' to 'Draft' for editing",
                                       record.revision)) {
            throw StoreError("Invoice " + record.invoice_number + " no longer exists.");
        }
    } catch (const StaleWrite& e) {
        // A conflict with another user is told apart from a failure of the store, and the editor
        // is not opened on the outdated record.
        Dialogs::warning(owner, "Changed by Another User", u8(e.what()));
        return Entry::Refused;
    } catch (const std::exception& e) {
        Dialogs::error(owner, "Database Error",
                       QStringLiteral("Failed to update invoice status:\n\n%1").arg(u8(e.what())));
        return Entry::Refused;
    }
    return Entry::Reverted;
}

// Shows the window and returns at once, without waiting for it to close. The editor deletes itself
// on closing, so the returned pointer must not be used after that.
InvoiceEditor* InvoiceEditor::open_invoice_editor(QWidget* owner, DatabaseManager* db,
                                                  const Invoice& record) {
    // The caller's record is the fallback: if the read fails or finds nothing, the editor opens on
    // what was passed in. Saving then still depends on the revision in that record.
    Invoice invoice = record;
    try {
        if (auto read = db->get_invoice_by_id(record.id)) {
            invoice = std::move(*read);
        }
    } catch (const std::exception& e) {
        std::cout << "Error loading invoice for editing: " << e.what() << std::endl;
    }
    auto* editor = new InvoiceEditor(owner, db, std::move(invoice));
    editor->show();
    return editor;
}

// Builds the window top to bottom from the invoice it is given and reads nothing from the store.
// The operation key is made once here, so every save attempt from this window carries the same
// one.
InvoiceEditor::InvoiceEditor(QWidget* owner, DatabaseManager* db, Invoice invoice)
    : QDialog(owner, Qt::Window), m_db(db), m_invoice(std::move(invoice)),
      m_operation_key(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {
    setObjectName("invoice_editor");
    setAttribute(Qt::WA_DeleteOnClose);
    const QString number = m_invoice.invoice_number.empty() ? "Unknown" : qs(m_invoice.invoice_number);
    setWindowTitle(QStringLiteral("Edit Invoice - %1").arg(number));
    setWindowModality(Qt::ApplicationModal);
    resize(1000, 800);
    gui::center_on_screen(this);

    // Filled before the sections are built, because create_line_items hands this list to the model
    // and counts it for the heading.
    for (const auto& item : m_invoice.line_items) {
        m_items.push_back(EditorItem::from_stored(item));
    }

    auto* outer = new QVBoxLayout(this);
    // Another user's change to this invoice is said here at once, before more is typed over it.
    m_change_notice = new QWidget(this);
    // Stays hidden until follow_changes finds a difference. It sits outside the scroll area, so it
    // is seen wherever the form is scrolled to.
    m_change_notice->setObjectName("change_notice");
    auto* notice_row = new QHBoxLayout(m_change_notice);
    notice_row->setContentsMargins(0, 0, 0, 0);
    m_change_text = new QLabel(m_change_notice);
    m_change_text->setObjectName("change_notice_text");
    m_change_text->setStyleSheet("color: #b35c00; font-weight: bold;");
    notice_row->addWidget(m_change_text, 1);
    auto* reload = new QPushButton("Reload", m_change_notice);
    reload->setObjectName("reload_button");
    reload->setAutoDefault(false);
    connect(reload, &QPushButton::clicked, this, &InvoiceEditor::reload_invoice);
    notice_row->addWidget(reload);
    m_change_notice->hide();
    outer->addWidget(m_change_notice);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("editor_scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QGridLayout(content);
    layout->setVerticalSpacing(10);
    layout->setContentsMargins(6, 6, 6, 6);
    // The order matters: each later section starts at the grid's current row count, so swapping
    // calls moves sections. The header takes rows 0 to 2, the information 3 to 7, the line items 8
    // and 9, the totals 10 to 13 and the notes 14 and 15.
    create_header(layout);
    create_information(layout);
    create_line_items(layout);
    create_totals(layout);
    // The call made while the line items were built came before the amount labels existed; this
    // one fills them for the first time.
    update_totals();
    create_notes(layout);
    // The empty row after the notes, row 16, takes up spare height, so the sections stay together
    // at the top.
    layout->setRowStretch(layout->rowCount(), 1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout();
    auto* save = new QPushButton(u8("💾 Save Changes"), this);
    save->setObjectName("save_changes_button");
    save->setAccessibleName("Save Changes");
    save->setStyleSheet(gui::button_style("green", "darkgreen"));
    connect(save, &QPushButton::clicked, this, &InvoiceEditor::save_invoice_changes);
    // Return is bound to nothing here: a key press in the period entries must not save.
    save->setAutoDefault(false);
    bottom->addWidget(save);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(u8("❌ Cancel"), this);
    cancel->setObjectName("cancel_button");
    cancel->setAccessibleName("Cancel");
    cancel->setStyleSheet(gui::button_style("red", "darkred"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    cancel->setAutoDefault(false);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);

    // Connected only now, so that filling the fields counts as no change.
    const auto changed = [this] {
        m_changed = true;
    };
    connect(m_week_start, &QLineEdit::textChanged, this, changed);
    connect(m_week_end, &QLineEdit::textChanged, this, changed);
    connect(m_status, &QComboBox::currentIndexChanged, this, changed);
    connect(m_notes, &QPlainTextEdit::textChanged, this, changed);
}

// Compares the stored revision with the one being edited and shows the notice when they differ or
// the invoice is gone. Returns true only when it showed the notice. A failed read counts as no
// news, and neither the fields nor the working list are touched.
bool InvoiceEditor::follow_changes() {
    std::optional<Invoice> stored;
    try {
        stored = m_db->get_invoice_by_id(m_invoice.id);
    } catch (const std::exception& e) {
        std::cout << "Error reading invoice: " << e.what() << std::endl;
        return false;
    }
    if (stored && stored->revision == m_invoice.revision) {
        return false;
    }
    // The name is a nicety: if there is no user id, no such user or the read fails, it stays empty
    // and the notice is shown all the same.
    std::string name;
    if (stored && stored->changed_by_user_id) {
        try {
            if (const auto user = m_db->get_user_by_id(*stored->changed_by_user_id)) {
                name = user->name;
            }
        } catch (const std::exception& e) {
            std::cout << "Error reading user: " << e.what() << std::endl;
        }
    }
    m_change_text->setText(stored ? qs(core::changed_by_text(name, stored->updated_at.value_or("")))
                                  : QStringLiteral("Deleted by another user"));
    // A deleted invoice has nothing to load, so the button is greyed out while the text explains
    // why.
    m_change_notice->findChild<QPushButton*>("reload_button")->setEnabled(stored.has_value());
    m_change_notice->show();
    return true;
}

// Replaces everything typed in this window with the stored invoice, without asking. It also takes
// over the stored revision, which is what lets a save go through again after a colleague's change.
void InvoiceEditor::reload_invoice() {
    std::optional<Invoice> stored;
    try {
        stored = m_db->get_invoice_by_id(m_invoice.id);
    } catch (const std::exception& e) {
        Dialogs::error(this, "Database Error",
                       QStringLiteral("Failed to load invoice:\n\n%1").arg(u8(e.what())));
        return;
    }
    // The invoice was deleted after the notice appeared: the window keeps what it shows.
    if (!stored) {
        return;
    }
    // The invoice and the list are replaced before any widget is filled, since the displays below
    // read from both. The list must be complete when update_line_items_display resets the model,
    // or the table would show a partial one.
    m_invoice = std::move(*stored);
    m_items.clear();
    for (const auto& item : m_invoice.line_items) {
        m_items.push_back(EditorItem::from_stored(item));
    }
    m_week_start->setText(qs(m_invoice.billing_week_start));
    m_week_end->setText(qs(m_invoice.billing_week_end));
    m_status->setCurrentText(qs(m_invoice.status.value_or("Draft")));
    m_notes->setPlainText(qs(m_invoice.notes.value_or("")));
    update_line_items_display();
    update_totals();
    m_change_notice->hide();
    // What is shown is what is stored: nothing of this window's is left unsaved.
    m_changed = false;
}

// Commands other than SaveDraft do nothing here.
void InvoiceEditor::run(gui::Command command) {
    if (command == gui::Command::SaveDraft) {
        save_invoice_changes();
    }
}

// Members such as the working list are destroyed before QObject deletes the child widgets, so the
// model would be left pointing at a dead list. With nullptr it reports no rows.
InvoiceEditor::~InvoiceEditor() {
    // The list view outlives the working list by a moment while the children are destroyed.
    m_items_model->set_items(nullptr);
}

// Uses fixed grid rows, so it has to be the first section built. The info line stays empty here,
// as it includes the item count; update_totals writes it and keeps it current.
void InvoiceEditor::create_header(QGridLayout* layout) {
    auto* title = new QLabel(u8("✏️ Edit Invoice %1").arg(qs(m_invoice.invoice_number)), this);
    title->setObjectName("editor_title");
    title->setFont(gui::font_of(24, true));
    layout->addWidget(title, 0, 0, 1, 2);

    auto* mode = new QLabel(
        QStringLiteral("Mode: Full Edit | Status: %1").arg(qs(m_invoice.status.value_or("Draft"))), this);
    mode->setObjectName("mode_line");
    mode->setFont(gui::font_of(14));
    mode->setStyleSheet("color: green;");
    layout->addWidget(mode, 1, 0, 1, 2);

    const QString id = m_invoice.id > 0 ? QString::number(m_invoice.id) : QStringLiteral("N/A");
    auto* info = new QLabel(this);
    m_info_line = info;
    info->setObjectName("info_line");
    info->setFont(gui::font_of(11));
    info->setStyleSheet("color: gray;");
    layout->addWidget(info, 2, 0, 1, 2);
}

// Builds the editable period and status next to the number and the billing entity, which are plain
// labels and cannot be changed here. The three input widgets are kept as members because saving
// reads them directly.
void InvoiceEditor::create_information(QGridLayout* layout) {
    int row = layout->rowCount();
    layout->addWidget(section_heading(this, "📄 Invoice Information"), row++, 0, 1, 2);

    auto* number = new QLabel(qs(m_invoice.invoice_number), this);
    number->setObjectName("invoice_number_value");
    number->setFont(gui::font_of(12, true));
    number->setStyleSheet("color: blue;");
    layout->addWidget(field_label(this, "Invoice Number:"), row, 0);
    layout->addWidget(number, row++, 1);

    auto* entity = new QLabel(qs(m_invoice.billing_entity_name.value_or("Unknown Entity")), this);
    entity->setObjectName("billing_entity_value");
    entity->setFont(gui::font_of(12));
    entity->setStyleSheet("color: darkgreen;");
    layout->addWidget(field_label(this, "Billing Entity:"), row, 0);
    layout->addWidget(entity, row++, 1);

    auto* period_label = field_label(this, "Billing Period:");
    m_week_start =
        period_entry(this, "billing_week_start_entry", "Billing period start", m_invoice.billing_week_start);
    m_week_end =
        period_entry(this, "billing_week_end_entry", "Billing period end", m_invoice.billing_week_end);
    period_label->setBuddy(m_week_start);
    auto* period = new QHBoxLayout();
    period->addWidget(m_week_start);
    period->addWidget(new QLabel("to", this));
    period->addWidget(m_week_end);
    period->addStretch(1);
    layout->addWidget(period_label, row, 0);
    layout->addLayout(period, row++, 1);

    auto* status_label = field_label(this, "Status:");
    m_status = new QComboBox(this);
    m_status->setObjectName("status_box");
    // Being editable, the box can show a stored status that is not among the four listed. Saving
    // takes the text as it stands, and NoInsert keeps typed text from joining the list.
    m_status->setEditable(true);
    gui::name_control(m_status, "Status");
    m_status->setInsertPolicy(QComboBox::NoInsert);
    m_status->addItems({"Draft", "Sent", "Paid", "Cancelled"});
    m_status->setCurrentText(qs(m_invoice.status.value_or("Draft")));
    m_status->setFixedWidth(150);
    status_label->setBuddy(m_status);
    layout->addWidget(status_label, row, 0);
    layout->addWidget(m_status, row++, 1, Qt::AlignLeft);
}

// Builds a stack of two pages, a hint at index 0 and the table at index 1;
// update_line_items_display picks one by number, so they must be added in this order.
void InvoiceEditor::create_line_items(QGridLayout* layout) {
    const int row = layout->rowCount();
    auto* heading_row = new QHBoxLayout();
    // The count follows every add and delete (update_line_items_display).
    auto* heading = new QLabel(this);
    m_items_heading = heading;
    heading->setObjectName("line_items_heading");
    heading->setFont(gui::font_of(16, true));
    heading_row->addWidget(heading);
    heading_row->addStretch(1);
    auto* add = new QPushButton(u8("➕ Add Item"), this);
    add->setObjectName("add_item_button");
    add->setAccessibleName("Add Item");
    add->setStyleSheet(gui::button_style("green", "darkgreen"));
    connect(add, &QPushButton::clicked, this, &InvoiceEditor::add_line_item);
    add->setAutoDefault(false);
    heading_row->addWidget(add);
    layout->addLayout(heading_row, row, 0, 1, 2);

    m_items_area = new QStackedWidget(this);
    m_items_area->setObjectName("line_items_area");
    m_items_area->setFixedHeight(200);
    auto* empty =
        new QLabel(QStringLiteral("No line items. Click 'Add Item' to add services."), m_items_area);
    empty->setObjectName("empty_items_label");
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(gui::font_of(12));
    empty->setStyleSheet("color: gray;");
    m_items_area->addWidget(empty);

    m_items_model = new EditorItemsModel(this);
    // The model reads the member list itself, so after each change to it the model has to be
    // reloaded; update_line_items_display does that.
    m_items_model->set_items(&m_items);
    m_items_view = new QTableView(m_items_area);
    m_items_view->setObjectName("line_items_view");
    m_items_view->setAccessibleName("Line items");
    m_items_view->setModel(m_items_model);
    // Without tracking, the view's entered signal comes only while a mouse button is held, and the
    // row colour would not follow the pointer.
    m_items_view->setMouseTracking(true);
    m_items_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_items_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_items_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_items_view->verticalHeader()->hide();
    m_items_view->verticalHeader()->setDefaultSectionSize(32);
    for (int column = 0; column < EditorItemsModel::ColumnCount; ++column) {
        m_items_view->setColumnWidth(column, EditorItemsModel::column_width(column));
    }
    // Widens the actions column to the edge of the view. With the horizontal scroll bar switched
    // off, a column pushed past that edge could not be scrolled to by the bar.
    m_items_view->horizontalHeader()->setStretchLastSection(true);
    m_items_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_items_view->horizontalHeader()->setMinimumSectionSize(30);
    // The place in this list is the number the clicked signal reports: 0 edits and 1,
    // DELETE_BUTTON, deletes.
    auto* actions = new gui::RowButtonDelegate(
        {{u8("✏️"), QSize(30, 25), "blue", "blue", "white", 0, false, 0, "Edit"},
         {u8("🗑️"), QSize(30, 25), "red", "darkred", "white", 0, false, 0, "Delete", true}},
        m_items_view);
    // Return, Delete and the row's menu reach both; the pointer's "✏️" is a marker, a double-click edits.
    actions->attach(m_items_view, EditorItemsModel::Actions);
    m_items_model->set_actions_text(
        [actions](const QModelIndex& index) { return actions->actions_text(index); });
    connect(actions, &gui::RowButtonDelegate::clicked, this, [this](const QModelIndex& index, int button) {
        if (button == DELETE_BUTTON) {
            delete_line_item_by_index(index.row());
        } else {
            edit_line_item_by_index(index.row());
        }
    });
    // This signal tells of entering a cell but not of leaving the table; the event filter below
    // clears the colour on Leave.
    connect(m_items_view, &QTableView::entered, this,
            [this](const QModelIndex& index) { m_items_model->set_hovered_row(index.row()); });
    // Mouse events of an item view arrive at its viewport, so a filter on the view itself would
    // not see the double-clicks.
    m_items_view->viewport()->installEventFilter(this);
    m_items_area->addWidget(m_items_view);
    layout->addWidget(m_items_area, row + 1, 0, 1, 2);
    // Sets the heading count and the visible page. It needs the heading, the stack and the model,
    // so it comes last.
    update_line_items_display();
}

// Creates the three amount labels without text and stores each through the pointer in its table
// row. Until this has run, m_total_value is null, and update_totals takes that to mean there are
// no labels yet.
void InvoiceEditor::create_totals(QGridLayout* layout) {
    int row = layout->rowCount();
    layout->addWidget(section_heading(this, "💰 Totals"), row++, 0, 1, 2);
    // The amounts saving would write: the sums of the working list, recomputed on every change.
    struct TotalRow {
        const char* label;
        const char* name;
        QLabel** value;
    };
    const TotalRow rows[] = {{"Subtotal:", "subtotal_value", &m_subtotal_value},
                             {"Out of Area Fees:", "out_of_area_value", &m_out_of_area_value},
                             {"TOTAL AMOUNT:", "total_value", &m_total_value}};
    for (const TotalRow& r : rows) {
        // Compares the text, not the pointers, as two equal literals need not share an address.
        const bool grand = std::string_view(r.name) == "total_value";
        auto* label = new QLabel(u8(r.label), this);
        label->setFont(gui::font_of(grand ? 16 : 12, true));
        label->setFixedWidth(200);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        *r.value = value;
        value->setObjectName(r.name);
        value->setFont(gui::font_of(grand ? 16 : 12, true));
        if (grand) {
            value->setStyleSheet("color: green;");
        }
        layout->addWidget(label, row, 0);
        layout->addWidget(value, row++, 1);
    }
}

void InvoiceEditor::create_notes(QGridLayout* layout) {
    int row = layout->rowCount();
    layout->addWidget(section_heading(this, "📝 Notes"), row++, 0, 1, 2);
    m_notes = new QPlainTextEdit(qs(m_invoice.notes.value_or("")), this);
    m_notes->setObjectName("notes_box");
    m_notes->setAccessibleName("Notes");
    m_notes->setFixedHeight(100);
    layout->addWidget(m_notes, row, 0, 1, 2);
}

// The one call needed after the working list changes: it resets the model, shows the hint or the
// table, and rewrites the count and the sums. Skipping it would leave the view with a row count
// that no longer fits the list.
void InvoiceEditor::update_line_items_display() {
    m_items_model->reload();
    m_items_area->setCurrentIndex(m_items.empty() ? 0 : 1);
    update_totals();
}

// Also runs halfway through construction, from create_line_items. By then the info line and the
// heading exist but the amounts do not, so the counts are written first and the function may stop
// there.
void InvoiceEditor::update_totals() {
    const QString count = QString::number(m_items.size());
    const QString id = m_invoice.id > 0 ? QString::number(m_invoice.id) : QStringLiteral("N/A");
    if (m_info_line != nullptr) {
        m_info_line->setText(QStringLiteral("Invoice ID: %1 | Entity: %2 | Items: %3")
                                 .arg(id, qs(m_invoice.billing_entity_name.value_or("N/A")), count));
    }
    m_items_heading->setText(u8("📋 Line Items (%1 items)").arg(count));
    // Before the totals section is built there is nothing to write into.
    if (m_total_value == nullptr) {
        return;
    }
    // Summed afresh from the list each time, so no running total can drift after an edit or a
    // delete.
    const EditorTotals totals = editor_totals(m_items);
    m_subtotal_value->setText(qs(core::format_money(totals.subtotal)));
    m_out_of_area_value->setText(qs(core::format_money(totals.out_of_area_total)));
    m_total_value->setText(qs(core::format_money(totals.total_amount)));
}

// With nothing changed, the answer is yes and no question appears. The flag is left alone; the
// callers clear it once they go ahead.
bool InvoiceEditor::_may_discard() {
    return !m_changed ||
           Dialogs::ask_yes_no(this, "Discard Changes?", "You have unsaved changes. Discard them?", true);
}

void InvoiceEditor::reject() {
    // QDialog's Escape ends the dialog without a close event: the question is asked here.
    if (_may_discard()) {
        // Cleared before the base class ends the dialog, so a close event that follows finds
        // nothing to ask about.
        m_changed = false;
        QDialog::reject();
    }
}

// Covers the Cancel button, the window's own close button and the close after a save. Ignoring the
// event keeps the window open with everything typed.
void InvoiceEditor::closeEvent(QCloseEvent* event) {
    if (!_may_discard()) {
        event->ignore();
        return;
    }
    // QDialog's close handler calls reject(), which asks again while the flag is set; clearing it
    // first means the user answers once.
    m_changed = false;
    QDialog::closeEvent(event);
}

// Handles leaving the table and double-clicking in it, and passes all else on. Returning true ends
// the event here, while false lets the view go on with it.
bool InvoiceEditor::eventFilter(QObject* watched, QEvent* event) {
    if (m_items_view == nullptr || watched != m_items_view->viewport()) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Leave) {
        m_items_model->set_hovered_row(-1);
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = m_items_view->indexAt(pos);
        // The other mouse buttons and the empty space below the last row are left to the view.
        if (mouse->button() != Qt::LeftButton || !index.isValid()) {
            return false;
        }
        // A double-click on "🗑️" stays the delete button's; anywhere else on the row edits it.
        auto* actions = qobject_cast<gui::RowButtonDelegate*>(m_items_view->itemDelegateForIndex(index));
        if (actions != nullptr &&
            actions->button_rect(m_items_view->visualRect(index), DELETE_BUTTON).contains(pos)) {
            return false;
        }
        edit_line_item_by_index(index.row());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void InvoiceEditor::add_line_item() {
    show_add_item_dialog(std::nullopt);
}

// The index is a position in the working list, from 0 to its size less one. With three items, 2 is
// accepted and 3 gives the error message.
void InvoiceEditor::edit_line_item_by_index(int index) {
    if (index < 0 || index >= static_cast<int>(m_items.size())) {
        Dialogs::error(this, "Error", QStringLiteral("Invalid line item index: %1").arg(index));
        return;
    }
    try {
        show_add_item_dialog(index);
    } catch (const std::exception& e) {
        Dialogs::error(this, "Error", QStringLiteral("Failed to edit line item:\n\n%1").arg(u8(e.what())));
    }
}

void InvoiceEditor::delete_line_item_by_index(int index) {
    if (index < 0 || index >= static_cast<int>(m_items.size())) {
        Dialogs::error(this, "Error", QStringLiteral("Invalid line item index: %1").arg(index));
        return;
    }
    try {
        const core::LineItemDraft& item = m_items[static_cast<size_t>(index)].draft;
        // Both texts are taken from the item before it is erased, as the reference to it is no
        // good afterwards.
        const QString client = item.client_name.empty() ? "Unknown" : qs(item.client_name);
        const QString date = item.service_date.empty() ? "Unknown" : qs(item.service_date);
        if (!Dialogs::ask_yes_no(
                this, "Delete Line Item",
                QStringLiteral("Delete line item for %1 on %2?\n\nThis action cannot be undone.")
                    .arg(client, date),
                true)) {
            return;
        }
        // Removed from the working list only; the stored invoice keeps the line until the changes
        // are saved. Later items move up one, so positions noted earlier no longer fit.
        m_items.erase(m_items.begin() + index);
        m_changed = true;
        update_line_items_display();
    } catch (const std::exception& e) {
        Dialogs::error(this, "Error", QStringLiteral("Failed to delete line item:\n\n%1").arg(u8(e.what())));
    }
}

// Receives the item dialog's result. With an index it replaces that item in place, without one it
// appends: in a list of three, index 2 replaces the last item and no index makes a fourth. A
// position outside the list throws from at() and changes nothing.
void InvoiceEditor::_put_item(std::optional<int> index, EditorItem item) {
    if (index) {
        m_items.at(static_cast<size_t>(*index)) = std::move(item);
    } else {
        m_items.push_back(std::move(item));
    }
    m_changed = true;
    update_line_items_display();
}

LineGuardContext InvoiceEditor::_guard_context(std::optional<int> except) const {
    LineGuardContext context;
    context.invoice_number = m_invoice.invoice_number;
    context.week_start = m_week_start->text().trimmed().toStdString();
    context.week_end = m_week_end->text().trimmed().toStdString();
    context.invoice_id = m_invoice.id;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!except || static_cast<size_t>(*except) != i) {
            context.lines.push_back(m_items[i].draft);
        }
    }
    return context;
}

// Runs in a fixed order: guard, build, write, message, signal, close. Each failure returns before
// the next step, leaving the window open with its changes still marked unsaved.
void InvoiceEditor::save_invoice_changes() {
    const EditorFields fields{m_week_start->text().toStdString(), m_week_end->text().toStdString(),
                              m_status->currentText().toStdString(), m_notes->toPlainText().toStdString()};
    try {
        std::vector<core::LineItemDraft> lines;
        for (const auto& item : m_items) {
            lines.push_back(item.draft);
        }
        // Checks the invoice as a whole, so no line is left out of the context. A refusal ends the
        // save quietly, before anything is written.
        if (!LineGuard::confirm_invoice(this, m_db, lines, _guard_context(std::nullopt))) {
            return;
        }
    } catch (const std::exception& e) {
        Dialogs::error(this, "Save Error", QStringLiteral("Failed to save changes:\n\n%1").arg(u8(e.what())));
        return;
    }
    try {
        // Items the dialog made keep the ids it recorded; the records are read only to see that they are
        // still there (withdrawn ones count). Unchanged items keep their ids as read.
        ReferenceLists refs;
        // If every item came from the store, the three lists are not needed and stay empty, which
        // saves the reads.
        if (std::any_of(m_items.begin(), m_items.end(), [](const EditorItem& i) { return !i.stored; })) {
            refs = ReferenceLists{m_db->get_clients(false), m_db->get_billing_codes(false),
                                  m_db->get_locations(false)};
        }
        const InvoiceUpdate update = build_invoice_update(m_invoice, fields, m_items, refs);
        // Written only over the revision this editor opened; a colleague's change since is refused, and the
        // editor stays open with what was typed.
        // The key is this window's: a save sent again after its answer was lost is stored once.
        m_db->update_invoice(m_invoice.id, update.invoice, update.items, m_invoice.revision, m_operation_key);
    } catch (const StaleWrite& e) {
        Dialogs::warning(this, "Changed by Another User", u8(e.what()));
        return;
    } catch (const std::exception& e) {
        Dialogs::error(this, "Save Error", QStringLiteral("Failed to save changes:\n\n%1").arg(u8(e.what())));
        return;
    }
    Dialogs::information(
        this, "Changes Saved",
        QStringLiteral("Invoice %1 has been updated successfully!").arg(qs(m_invoice.invoice_number)));
    // Sent after the write has succeeded and before the window closes, so receivers can read the
    // new state while the editor still exists.
    emit invoice_saved();
    // Saved: nothing is left to discard.
    m_changed = false;
    // The flag was cleared just above, so closing asks nothing, and the window then deletes
    // itself.
    close();
}

// Opens the item dialog for a new line, or for an existing one when an index is given, and returns
// while it is still open. The result arrives later through the callback, so nothing in the working
// list changes if the dialog is cancelled.
void InvoiceEditor::show_add_item_dialog(std::optional<int> index) {
    std::optional<core::LineItemDraft> preset;
    // The dialog works on a copy; the item in the list stays as it is until _put_item replaces it.
    if (index) {
        preset = m_items.at(static_cast<size_t>(*index)).draft;
    }
    // The choices are read afresh each time, so names added meanwhile in the managers are offered; an
    // edited line's own withdrawn records are offered too.
    LineItemChoices choices;
    try {
        // A failed read stops here, before a dialog is created that would have no choices to
        // offer.
        choices = LineItemChoices::read(m_db, preset ? &*preset : nullptr);
    } catch (const std::exception& e) {
        Dialogs::error(this, "Error", QStringLiteral("Failed to load data: %1").arg(u8(e.what())));
        return;
    }
    auto* dialog = new LineItemDialog(
        this, LineItemDialog::Rules::CodeRates, m_db, std::move(choices),
        [this, index](const core::LineItemDraft& draft) { _put_item(index, EditorItem::from_draft(draft)); },
        std::move(preset));
    // The context is built when the guard is called, not when the dialog opens, so it reflects the
    // period and the lines at that moment.
    dialog->set_guard([this, index](QWidget* owner, const core::LineItemDraft& draft) {
        return LineGuard::confirm_line(owner, m_db, draft, _guard_context(index));
    });
    dialog->show();
}
