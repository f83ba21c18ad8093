/*
 * Builds the screen on which a new invoice is put together, and runs its preview and e-mail steps.
 * The constructor creates the sections, links the tab order, then loads the pick lists and takes
 * an invoice number; the last two write into widgets that the sections create. The chosen payer
 * and week are read back from the widgets by small helpers. m_saved, m_stored_id and
 * m_invoice_number tie the form to its stored invoice, and send_by_email uses them to decide
 * whether to save first, refuse or send.
 */
#include "gui/invoices/creator/invoice_creator.h"

#include "core/choice_labels.h"
#include "core/clock.h"
#include "core/date.h"
#include "core/invoice_rules.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "gui/invoices/creator/billing_entity_quick_add_dialog.h"
#include "gui/invoices/creator/invoice_preview_window.h"
#include "gui/invoices/invoice_email_manager.h"
#include "gui/widgets/pick_list.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <iostream>

namespace {

QLabel* section_title(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(gui::font_of(16, true));
    return label;
}

QLabel* gray_label(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet("color: gray;");
    return label;
}

// A line of company details wraps inside its panel, as on the PDF, instead of widening the whole screen:
// a long legal name or address must not push the buttons out of the window. A word too long for the panel
// is cut at its edge rather than widening it.
void wrap_lines(QLabel* label) {
    label->setWordWrap(true);
    // An explicit minimum replaces the label's own minimum size hint, which would otherwise hold
    // the panel at the width of the longest word.
    label->setMinimumWidth(1);
}

} // namespace

// Empties a layout, nested layouts included, and leaves the layout itself in place so that the
// caller can fill it again.
void InvoiceCreator::_clear_layout(QLayout* layout) {
    // Taking index 0 each time works because the remaining items move up; takeAt returns null once
    // the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden and unparented at once, so that lookups by name no longer find it; deleted later because
            // a row's own button may be the sender of the click that redraws the list.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            _clear_layout(child);
        }
        // takeAt hands the item over to the caller, so it is freed here. A nested layout is itself
        // the item, which is why it is emptied before this line.
        delete item;
    }
}

InvoiceCreator::InvoiceCreator(QWidget* frame, DatabaseManager* db) : QWidget(frame), m_db(db) {
    setObjectName("invoice_creator");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("creator_scroll");
    // Lets the content follow the width of the window; otherwise it would keep its own size inside
    // the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The wheel and the scroll bar move the page; Tab goes from input to input.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    create_header(layout);
    create_invoice_settings(layout);
    create_line_items_section(layout);
    create_totals_section(layout);
    create_action_bar(layout);
    layout->addStretch(1);
    // Set after the content has its layout: Qt does not show a layout that is added to the widget
    // after this call.
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Looks the inputs up by object name, so the sections must already exist.
    set_tab_order();

    load_dropdown_data();
    generate_invoice_number();
}

void InvoiceCreator::set_tab_order() {
    // These strings must match the names given with setObjectName; renaming a widget there without
    // changing it here drops it from the chain.
    const char* const order[] = {
        "add_billing_entity_button", "bill_to_combo",           "week_combo",     "notes_text",
        "add_line_item_button",      "repeat_last_week_button", "preview_button", "save_draft_button",
        "save_send_button"};
    QWidget* previous = nullptr;
    for (const char* name : order) {
        auto* widget = findChild<QWidget*>(name);
        // A name that is not found breaks two links: without "week_combo", neither the step from
        // "bill_to_combo" to it nor the step from it to "notes_text" is set, and the chain resumes
        // at "notes_text".
        if (previous != nullptr && widget != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void InvoiceCreator::create_header(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    auto* title = new QLabel("📄 Create New Invoice", this);
    title->setObjectName("creator_title");
    title->setFont(gui::font_of(24, true));
    // This text stands until generate_invoice_number puts the real number in at the end of
    // construction.
    m_invoice_number_label = new QLabel("Invoice #: Loading...", this);
    m_invoice_number_label->setObjectName("invoice_number_label");
    m_invoice_number_label->setFont(gui::font_of(14, true));
    m_invoice_number_label->setStyleSheet("color: blue; border: 1px solid #9bb5d6; border-radius: 4px; "
                                          "padding: 6px 12px; background-color: white;");
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_invoice_number_label);
    layout->addLayout(row);
}

void InvoiceCreator::create_invoice_settings(QVBoxLayout* layout) {
    auto* section = new QFrame(this);
    section->setObjectName("invoice_settings_section");
    auto* section_layout = new QVBoxLayout(section);
    section_layout->addWidget(section_title(section, "Invoice Settings"));
    auto* columns = new QHBoxLayout;
    section_layout->addLayout(columns);

    // Left column: Bill From, Bill To.
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Bill From:", section));
    auto* bill_from = new QFrame(section);
    bill_from->setObjectName("bill_from_panel");
    bill_from->setFrameShape(QFrame::StyledPanel);
    auto* from_layout = new QVBoxLayout(bill_from);
    m_company_name_label = new QLabel("Company Name", bill_from);
    m_company_name_label->setObjectName("company_name_label");
    m_company_name_label->setFont(gui::font_of(13, true));
    m_company_address_label = new QLabel("Company Address", bill_from);
    m_company_address_label->setObjectName("company_address_label");
    m_company_contact_label = new QLabel("Phone • Email", bill_from);
    m_company_contact_label->setObjectName("company_contact_label");
    for (QLabel* label : {m_company_name_label, m_company_address_label, m_company_contact_label}) {
        wrap_lines(label);
    }
    from_layout->addWidget(m_company_name_label);
    from_layout->addWidget(m_company_address_label);
    from_layout->addWidget(m_company_contact_label);
    left->addWidget(bill_from);

    // "Loading..." is one of the texts that _has_bill_to treats as no choice, so changing it here
    // means changing it there.
    m_bill_to = gui::make_pick_list(section, "bill_to_combo", {"Loading..."}, 300);
    gui::on_pick(m_bill_to, this, [this](const QString& name) { on_billing_entity_changed(name); });
    auto* bill_to_row = new QHBoxLayout;
    bill_to_row->addWidget(gui::make_field_label(section, "Bill To:", m_bill_to));
    bill_to_row->addStretch(1);
    auto* add_new = new QPushButton("+ Add New", section);
    add_new->setObjectName("add_billing_entity_button");
    add_new->setAccessibleName("Add New Billing Entity");
    add_new->setFont(gui::font_of(11));
    connect(add_new, &QPushButton::clicked, this, &InvoiceCreator::show_add_billing_entity_dialog);
    bill_to_row->addWidget(add_new);
    left->addLayout(bill_to_row);
    left->addWidget(m_bill_to);
    m_bill_to_panel = new QFrame(section);
    m_bill_to_panel->setObjectName("bill_to_panel");
    m_bill_to_panel->setFrameShape(QFrame::StyledPanel);
    // Constructed with the panel as parent, the layout installs itself on the panel. It must exist
    // before the placeholder is shown, because that goes through m_bill_to_panel->layout().
    new QVBoxLayout(m_bill_to_panel);
    left->addWidget(m_bill_to_panel);
    _show_bill_to_placeholder();
    columns->addLayout(left, 1);

    // Right column: billing week, notes.
    auto* right = new QVBoxLayout;
    m_week = gui::make_pick_list(section, "week_combo", {"Previous Week", "Current Week", "Next Week"}, 150);
    // Set before the handler is attached, since that handler writes to m_week_dates, which is
    // created a few lines further down.
    m_week->setCurrentText("Current Week");
    gui::on_pick(m_week, this, [this](const QString& s) { on_week_changed(s); });
    right->addWidget(gui::make_field_label(section, "Billing Week*:", m_week));
    auto* week_row = new QHBoxLayout;
    m_week_dates = gray_label(section, "week_dates_label", QString());
    week_row->addWidget(m_week);
    week_row->addWidget(m_week_dates);
    week_row->addStretch(1);
    right->addLayout(week_row);
    m_notes = new QPlainTextEdit(section);
    m_notes->setObjectName("notes_text");
    m_notes->setFixedSize(300, 120);
    m_notes->setTabChangesFocus(true);
    // An edit of the notes marks the form as changed, which makes send_by_email refuse an invoice
    // that is already stored.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_saved = false; });
    right->addWidget(gui::make_field_label(section, "Invoice Notes:", m_notes));
    right->addWidget(m_notes);
    right->addStretch(1);
    columns->addLayout(right, 1);

    layout->addWidget(section);
    // These two fill labels created above, so they come last.
    load_company_info();
    update_week_dates();
}

void InvoiceCreator::create_action_bar(QVBoxLayout* layout) {
    auto* bar = new QHBoxLayout;
    // Pairs each button's look with the method it runs. In the label of the last button "&&" shows
    // as a single ampersand, because Qt reads one alone as the mark of a shortcut letter.
    const struct {
        gui::ColouredButton look;
        void (InvoiceCreator::*action)();
    } buttons[] = {
        {{"preview_button", "👁️ Preview Invoice", "#2f7fc1", "#256499"},
         &InvoiceCreator::preview_invoice},
        {{"save_draft_button", "💾 Save as Draft", "gray", "darkgray"}, &InvoiceCreator::save_as_draft},
        {{"save_send_button", "📧 Save && Send", "green", "darkgreen"}, &InvoiceCreator::save_and_send},
    };
    for (const auto& b : buttons) {
        QPushButton* button = gui::make_button(this, b.look);
        button->setFixedSize(150, 40);
        connect(button, &QPushButton::clicked, this, b.action);
        bar->addWidget(button);
        // The stretch after the preview button pushes the two save buttons to the right edge.
        if (b.action == &InvoiceCreator::preview_invoice) {
            bar->addStretch(1);
        }
    }
    layout->addLayout(bar);
}

void InvoiceCreator::generate_invoice_number() {
    // Read outside the try because the fallback number needs the prefix as well; a failure of this
    // call reaches the caller.
    const std::string prefix = m_db->get_invoice_number_prefix();
    try {
        m_invoice_number =
            QString::fromStdString(core::format_invoice_number(prefix, m_db->get_next_invoice_number()));
    } catch (const std::exception&) {
        // A number from the clock keeps the screen usable; the store's uniqueness still guards the save.
        const core::LocalDateTime now = core::now_local();
        // The LL suffix makes the sum 64 bits wide: 30000 days already come to 2,592,000,000
        // seconds, more than a 32-bit int can hold.
        const long long seconds = core::days_from_civil({now.year, now.month, now.day}) * 86400LL +
                                  now.hour * 3600LL + now.minute * 60LL + now.second;
        // Keeps the last four digits, so 1700012345 seconds give 2345. The value comes round again
        // after 10000 seconds, a little under three hours.
        m_invoice_number = QString::fromStdString(core::format_invoice_number(prefix, seconds % 10000));
    }
    m_invoice_number_label->setText("Invoice #: " + m_invoice_number);
    // A new number belongs to no stored invoice yet. If the old id stayed, send_by_email would
    // take the form for the earlier invoice and not save this one.
    m_number_stored = false;
    m_stored_id.reset();
}

void InvoiceCreator::load_dropdown_data() {
    try {
        // The lists are assigned in turn, so a failure leaves the later ones as they were, and the
        // box below is rebuilt from whatever m_billing_entities then holds.
        m_clients = m_db->get_clients();
        m_billing_codes = m_db->get_billing_codes();
        m_locations = m_db->get_locations();
        m_billing_entities = m_db->get_billing_entities();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to load data: %1").arg(e.what()));
    }
    // Two payers of one name show apart; each choice carries its payer's id.
    std::vector<core::ChoiceRecord> records;
    for (const auto& entity : m_billing_entities) {
        records.push_back(
            {entity.id, entity.name, {entity.email.value_or(""), entity.phone.value_or("")}, true});
    }
    QStringList names;
    for (const auto& label : core::choice_labels(records)) {
        names << QString::fromStdString(label);
    }
    if (names.isEmpty()) {
        names << "No billing entities found";
    }
    // The shown text stays as it is: only a pick or typing changes it.
    const QString shown = m_bill_to->currentText();
    // Clearing the box can lose its current text, which is why that text was copied before and is
    // put back after the refill.
    m_bill_to->clear();
    m_bill_to->addItems(names);
    // Item i is tied to entity i, so core::choice_labels has to return its labels in the order of
    // the records. The "No billing entities found" entry gets no id, and _billing_entity_of
    // therefore returns null for it.
    for (size_t i = 0; i < m_billing_entities.size(); ++i) {
        m_bill_to->setItemData(static_cast<int>(i), QVariant::fromValue<qlonglong>(m_billing_entities[i].id));
    }
    m_bill_to->setCurrentText(shown);
}

void InvoiceCreator::load_company_info() {
    try {
        const auto settings = m_db->get_all_settings();
        // A missing key gives an empty text, so an absent setting and a blank one lead to the same
        // fallback below.
        const auto value = [&settings](const char* key) {
            const auto it = settings.find(key);
            return it == settings.end() ? QString() : QString::fromStdString(it->second);
        };
        const QString name = value("company_name");
        const QString address = value("company_address");
        m_company_name_label->setText(name.isEmpty() ? "Your Company Name" : name);
        m_company_address_label->setText(address.isEmpty() ? "Company Address" : address);
        QStringList contact;
        for (const char* key : {"company_phone", "company_email"}) {
            if (!value(key).isEmpty()) {
                contact << value(key);
            }
        }
        // The bullet appears between phone and e-mail only when both are set; a single one stands
        // alone, and with neither the sample text returns.
        m_company_contact_label->setText(contact.isEmpty() ? "Phone • Email" : contact.join(" • "));
    } catch (const std::exception& e) {
        // A failure is logged without a box, and labels not yet reached keep the text they had.
        std::cout << "Error loading company info: " << e.what() << std::endl;
    }
}

void InvoiceCreator::_show_bill_to_placeholder() {
    _clear_layout(m_bill_to_panel->layout());
    m_bill_to_panel->layout()->addWidget(
        gray_label(m_bill_to_panel, "bill_to_placeholder", "Select a billing entity"));
}

// The result points into m_billing_entities and goes stale once load_dropdown_data reloads that
// list, so it must not be kept across a reload.
const BillingEntity* InvoiceCreator::_billing_entity_of(const QString& choice) const {
    // Goes by the shown text, exact and with case, instead of by the current index, so typed text
    // that equals no item gives -1 and no entity.
    const int index = m_bill_to->findText(choice, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QVariant id = index < 0 ? QVariant() : m_bill_to->itemData(index);
    // Covers both a text that is not in the list and an entry without an id, such as "Loading...".
    if (!id.isValid()) {
        return nullptr;
    }
    for (const auto& entity : m_billing_entities) {
        if (entity.id == id.toLongLong()) {
            return &entity;
        }
    }
    return nullptr;
}

const BillingEntity* InvoiceCreator::_chosen_billing_entity() const {
    return _billing_entity_of(m_bill_to->currentText());
}

void InvoiceCreator::on_billing_entity_changed(const QString& name) {
    const BillingEntity* found = _billing_entity_of(name);
    // Without this, the name and address of the previous payer would remain beside a text that
    // matches nobody.
    if (found == nullptr) {
        _show_bill_to_placeholder();
        return;
    }
    QLayout* panel = m_bill_to_panel->layout();
    _clear_layout(panel);
    auto* title = new QLabel(QString::fromStdString(found->name), m_bill_to_panel);
    title->setObjectName("bill_to_name");
    title->setFont(gui::font_of(12, true));
    wrap_lines(title);
    panel->addWidget(title);
    // A missing address and one of blanks alone both end up empty here and show "No address on
    // file".
    const QString address = QString::fromStdString(found->address.value_or("")).trimmed();
    if (address.isEmpty()) {
        panel->addWidget(gray_label(m_bill_to_panel, "bill_to_no_address", "No address on file"));
        return;
    }
    // Blank lines are dropped and each line is trimmed: "1 High Street", an empty line and
    // "Oldtown" give two labels.
    for (const QString& line : address.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            auto* label = new QLabel(line.trimmed(), m_bill_to_panel);
            label->setObjectName("bill_to_address_line");
            wrap_lines(label);
            panel->addWidget(label);
        }
    }
    panel->addWidget(new QLabel(QString(), m_bill_to_panel));
}

// Opens the dialog without waiting for it. The handler runs later, once the entity is stored; the
// dialog is a child of this screen and deletes itself on closing, so no pointer to it is kept.
void InvoiceCreator::show_add_billing_entity_dialog() {
    auto* dialog = new BillingEntityQuickAddDialog(this, m_db, [this](int64_t id, const QString&) {
        // The reload must come first, as the new id is not in the box before it.
        load_dropdown_data();
        // Wrapped as qlonglong, the type load_dropdown_data stores, so that the values compare
        // equal. If the reload failed the id is not found and the earlier choice stays.
        const int index = m_bill_to->findData(QVariant::fromValue<qlonglong>(id));
        if (index >= 0) {
            m_bill_to->setCurrentIndex(index);
            // Called directly, so the address panel is redrawn without relying on the pick handler
            // to report a change made in code.
            on_billing_entity_changed(m_bill_to->itemText(index));
        }
    });
    dialog->show();
}

void InvoiceCreator::on_week_changed(const QString& /*selection*/) {
    update_week_dates();
}

void InvoiceCreator::update_week_dates() {
    try {
        const auto [first, last] = m_db->get_week_range(core::week_offset_of(_week_choice()));
        m_week_first = first;
        m_week_last = last;
        m_week_dates->setText(QString::fromStdString(first + " to " + last));
    } catch (const std::exception& e) {
        std::cout << "Error updating week dates: " << e.what() << std::endl;
        // Clears both dates so that those of the previously chosen week are not taken for the
        // current choice.
        m_week_first.clear();
        m_week_last.clear();
        // _has_week_dates recognises a failed lookup by the word "Error", so this text has to
        // contain it.
        m_week_dates->setText("Error loading dates");
    }
}

void InvoiceCreator::preview_invoice() {
    if (m_items.empty()) {
        platform::Dialogs::warning(this, "No Line Items",
                                   "Please add at least one line item before previewing the invoice.");
        return;
    }
    const QString bill_to = m_bill_to->currentText();
    if (!_has_bill_to()) {
        platform::Dialogs::warning(this, "No Billing Entity",
                                   "Please select a billing entity before previewing the invoice.");
        return;
    }
    try {
        // Built before the window is created, so a failure here shows the error box and leaves no
        // empty window behind.
        DraftInvoice draft = draft_invoice();
        auto* window = new InvoicePreviewWindow(this, m_db, m_invoice_number, m_week_dates->text(), bill_to);
        window->set_invoice(std::move(draft));
        // With this screen as the context object, the connection ends when either side is
        // destroyed. The window is passed along to own the boxes that send_by_email shows.
        connect(window, &InvoicePreviewWindow::email_requested, this,
                [this, window] { send_by_email(window); });
        window->show();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Preview Error",
                                 QStringLiteral("Failed to create invoice preview: %1").arg(e.what()));
    }
}

// Takes one of three ways: a stored, unchanged invoice is sent at once; a stored one with later
// edits is refused; one not stored yet is checked, confirmed, saved as Draft and then sent.
// Declining or a failed save ends it before anything is mailed.
void InvoiceCreator::send_by_email(QWidget* owner) {
    if (m_stored_id && !m_saved) {
        platform::Dialogs::warning(
            owner, "Email Invoice",
            QStringLiteral("Invoice %1 was saved before the latest changes, and the e-mail carries the saved "
                           "invoice. Open it in Invoice History to change it and e-mail it from there.")
                .arg(m_invoice_number));
        return;
    }
    if (!m_stored_id) {
        if (!_ready_to_save(owner)) {
            return;
        }
        // The call of arg with several texts fills %1 to %3 in one pass, so a percent sign with a
        // digit inside the invoice number is not taken for a place marker.
        const QString question =
            QStringLiteral("Invoice %1 is e-mailed as it is saved. Save it as Draft now and e-mail it?\n\n"
                           "Line Items: %2\nTotal Amount: %3\n\nIt is marked as Sent once your mail "
                           "program has it, and can then no longer be edited.")
                .arg(m_invoice_number, QString::number(m_items.size()),
                     QString::fromStdString(core::format_money(m_totals.total)));
        if (!platform::Dialogs::ask_yes_no(owner, "Save and Email", question, true)) {
            return;
        }
        // Storing can change m_invoice_number, so the number the user agreed to is kept for the
        // comparison below.
        const QString preview = m_invoice_number;
        try {
            // Has to leave m_stored_id set, because the send at the end dereferences it without
            // another check.
            _store("Draft");
        } catch (const std::exception& e) {
            platform::Dialogs::error(
                owner, "Save Error",
                QStringLiteral("Failed to save invoice as draft:\n\n%1").arg(QString::fromUtf8(e.what())));
            return;
        }
        if (m_invoice_number != preview) {
            platform::Dialogs::information(
                owner, "Success",
                QStringLiteral("Invoice saved as %1 (%2 was taken by another user meanwhile).")
                    .arg(m_invoice_number, preview));
        }
    }
    // Saved and checked a moment ago: the guards asked then.
    InvoiceEmailManager(m_db).send_invoice(owner, *m_stored_id, std::nullopt, false);
}

core::WeekChoice InvoiceCreator::_week_choice() const {
    // Compared with the exact texts given to the pick list in create_invoice_settings; a changed
    // entry there would fall through to the current week.
    const QString text = m_week->currentText();
    if (text == "Previous Week") {
        return core::WeekChoice::Previous;
    }
    // A text typed into the box that is none of the choices counts as the current week.
    return text == "Next Week" ? core::WeekChoice::Next : core::WeekChoice::Current;
}

// Rules out an empty box and the two status texts, nothing more. Typed text that matches no entity
// passes too, so code that needs the record must still check _chosen_billing_entity for null.
bool InvoiceCreator::_has_bill_to() const {
    const QString text = m_bill_to->currentText();
    return !text.isEmpty() && text != "Loading..." && text != "No billing entities found";
}

bool InvoiceCreator::_has_week_dates() const {
    const QString text = m_week_dates->text();
    return !text.isEmpty() && !text.contains("Error");
}

// Must name the same commands as run, which ignores any it does not know.
bool InvoiceCreator::serves(gui::Command command) const {
    return command == gui::Command::SaveDraft;
}

void InvoiceCreator::run(gui::Command command) {
    if (command == gui::Command::SaveDraft) {
        save_as_draft();
    }
}

// Line items or notes with more than blanks count as work; a picked payer or week alone does not.
// The null check covers a call made before the notes box is created.
bool InvoiceCreator::has_unsaved_work() const {
    return !m_saved &&
           (!m_items.empty() || (m_notes != nullptr && !m_notes->toPlainText().trimmed().isEmpty()));
}
