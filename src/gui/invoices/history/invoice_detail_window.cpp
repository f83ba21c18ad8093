/*
 * Shows one invoice with its payments and status history in a scrolling window, and passes most
 * work on through signals that carry the record. The sections are built from the record, the
 * history, the account and the change note held by the window. A refresh replaces those values
 * first and then rebuilds the whole content, so no label is updated in place. Each section after
 * the header starts at the grid's next free row, which makes the order of the create calls the
 * order on screen. Without a database the record is still shown, but payments, user names and
 * refreshing fall away.
 */
#include "gui/invoices/history/invoice_detail_window.h"

#include "core/attention.h"
#include "core/invoice_display.h"
#include "core/invoice_rules.h"
#include "core/invoice_status.h"
#include "core/money.h"
#include "core/receivables.h"
#include "database/database_manager.h"
#include "gui/invoices/history/payment_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iostream>

namespace {

using gui::qs;

// The accessible name is passed apart from the caption because the caption begins with an emoji.
// The fixed size keeps the buttons of both action rows in line.
QPushButton* action_button(QWidget* parent, const char* name, const char* text, const char* accessible,
                           const char* color, const char* hover) {
    QPushButton* button = gui::make_button(parent, {name, text, color, hover, accessible});
    button->setFixedSize(180, 45);
    button->setFont(gui::font_of(12, true));
    return button;
}

QLabel* section_heading(QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(gui::font_of(16, true));
    return label;
}

} // namespace

InvoiceDetailWindow::InvoiceDetailWindow(QWidget* owner, Invoice record, std::vector<StatusChange> history,
                                         DatabaseManager* db)
    : QDialog(owner, Qt::Window), m_record(std::move(record)), m_history(std::move(history)), m_db(db) {
    // The account has to be read before the content is built, since both the payment buttons and
    // the payments section depend on it. A failed read is logged and the window opens without
    // them.
    if (m_db != nullptr) {
        try {
            m_account = m_db->get_invoice_account(m_record.id);
        } catch (const std::exception& e) {
            std::cout << "Error reading payments: " << e.what() << std::endl;
        }
    }
    setObjectName("invoice_detail_window");
    // Closing also destroys the window, so nobody may keep a pointer to it past that point.
    // _close_then relies on how this deletion is timed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Invoice - %1").arg(qs(m_record.invoice_number)));
    setWindowModality(Qt::ApplicationModal);
    resize(800, 700);
    gui::center_on_screen(this);

    auto* outer = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("detail_scroll");
    // Lets the content follow the width of the window; otherwise it would keep its own size when
    // the window is resized.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Needs m_scroll to exist already, because the content is created as its child and then set
    // into it.
    _build_content();
    outer->addWidget(m_scroll, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    auto* close_button = new QPushButton(QString::fromUtf8("❌ Close"), this);
    close_button->setObjectName("close_button");
    close_button->setAccessibleName("Close");
    close_button->setStyleSheet(gui::button_style("gray", "darkgray"));
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    bottom->addWidget(close_button);
    outer->addLayout(bottom);
}

// Builds every section into a new widget and swaps it in for the old one. The sections create
// their widgets with the window as parent, but adding them to this layout moves them under
// content. That is why deleting the old content removes all of its labels, buttons and tables.
void InvoiceDetailWindow::_build_content() {
    auto* content = new QWidget(m_scroll);
    auto* layout = new QGridLayout(content);
    layout->setVerticalSpacing(12);
    create_header(layout);
    create_quick_actions(layout);
    create_information(layout);
    create_payments(layout);
    create_notes(layout);
    create_status_history(layout);
    // rowCount() is one past the last row in use. Stretching that empty row takes up the spare
    // height and holds the sections together at the top.
    layout->setRowStretch(layout->rowCount(), 1);
    // The window keeps the scroll position a reader had, as far as the new content allows.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // takeWidget() gives ownership back to the caller, so the old content must be deleted here. On
    // the first build it returns null, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Compares the shown record with the stored one and rebuilds the window when they differ. True
// means the content was rebuilt; false means there is no database, the read failed or the revision
// is the same, and the window then stays as it was.
bool InvoiceDetailWindow::follow_changes() {
    if (m_db == nullptr) {
        return false;
    }
    std::optional<Invoice> stored;
    try {
        stored = m_db->get_invoice_by_id(m_record.id);
    } catch (const std::exception& e) {
        std::cout << "Error reading invoice: " << e.what() << std::endl;
        return false;
    }
    if (!stored) {
        // The last known record stays on show, with this note beside its status.
        m_change_note = "Deleted by another user";
        _build_content();
        // Must come after the rebuild, which creates new and enabled buttons.
        _set_actions_enabled(false);
        return true;
    }
    // Any difference counts, not just a higher number: with revision 4 shown, a stored 4 changes
    // nothing and a stored 5 leads to a rebuild.
    if (stored->revision == m_record.revision) {
        return false;
    }
    // Reads the stored invoice before it is moved into m_record below; after the move its fields
    // could no longer be relied on.
    m_change_note =
        core::changed_by_text(_user_name(stored->changed_by_user_id), stored->updated_at.value_or(""));
    m_record = std::move(*stored);
    // The new record is already in place here. If one of these reads fails, that is logged, the
    // value not yet assigned keeps its earlier content, and the rebuild still goes ahead.
    try {
        m_history = m_db->get_status_history(m_record.id);
        m_account = m_db->get_invoice_account(m_record.id);
    } catch (const std::exception& e) {
        std::cout << "Error reading invoice: " << e.what() << std::endl;
    }
    // What the actions send is the record as shown now, revision and all.
    _build_content();
    return true;
}

// Reaches the buttons inside the scrolled content, Remove Payment among them. The Close button
// belongs to the window itself and so stays usable.
void InvoiceDetailWindow::_set_actions_enabled(bool enabled) {
    for (auto* button : m_scroll->widget()->findChildren<QPushButton*>()) {
        button->setEnabled(enabled);
    }
}

// Uses the fixed rows 0 to 2 and therefore has to run before the other sections, which ask for the
// next free row. With an authorship line they start at row 3, without one at row 2.
void InvoiceDetailWindow::create_header(QGridLayout* layout) {
    auto* title = new QLabel(QString::fromUtf8("📋 Invoice %1").arg(qs(m_record.invoice_number)), this);
    title->setObjectName("detail_title");
    title->setFont(gui::font_of(22, true));
    layout->addWidget(title, 0, 0, 1, 2);

    // A record without a status counts as a Draft. The quick actions and the payments section use
    // the same fallback, and the three must agree.
    const std::string status = m_record.status.value_or("Draft");
    auto* status_line = new QLabel(
        QString::fromUtf8("%1 Status: %2").arg(QString::fromUtf8(core::status_marker(status)), qs(status)),
        this);
    status_line->setObjectName("status_line");
    status_line->setFont(gui::font_of(14, true));
    status_line->setStyleSheet(
        QStringLiteral("color: %1;").arg(QString::fromLatin1(core::detail_status_color(status))));
    layout->addWidget(status_line, 1, 0, 1, 1);
    if (!m_change_note.empty()) {
        // Said where the status is read, so that a reader sees at once that the window moved on.
        auto* note = new QLabel(qs(m_change_note), this);
        note->setObjectName("change_note");
        note->setStyleSheet("color: #b35c00;");
        layout->addWidget(note, 1, 1, 1, 1, Qt::AlignRight);
    }

    const std::string authorship =
        core::authorship_text(_user_name(m_record.created_by_user_id), m_record.created_at.value_or(""),
                              _user_name(m_record.changed_by_user_id), m_record.updated_at.value_or(""));
    if (!authorship.empty()) {
        auto* line = new QLabel(qs(authorship), this);
        line->setObjectName("authorship_line");
        // A screen reader reads the name: the line's own words, with what it is as the description.
        line->setAccessibleName(qs(authorship));
        line->setAccessibleDescription("Created and last changed");
        line->setFont(gui::font_of(11));
        line->setStyleSheet("color: gray;");
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(line, 2, 0, 1, 2);
    }
}

// Gives an empty string when there is no id, no database, no such user or the read fails, so that
// a missing name does not keep the header from being built. Each call with an id and a database
// reads the store again.
std::string InvoiceDetailWindow::_user_name(std::optional<int64_t> user_id) const {
    if (!user_id || m_db == nullptr) {
        return "";
    }
    try {
        const std::optional<User> user = m_db->get_user_by_id(*user_id);
        return user ? user->name : std::string();
    } catch (const std::exception& e) {
        std::cout << "Error reading user: " << e.what() << std::endl;
        return "";
    }
}

// Offers the actions that fit the status. Edit, Change Status, Export and Print are present for
// every status, the others under the conditions below. A Sent invoice with an account, for
// example, gets Edit, Change Status, Email and Record Payment in the first row, and no Delete in
// the second.
void InvoiceDetailWindow::create_quick_actions(QGridLayout* layout) {
    const int row = layout->rowCount();
    layout->addWidget(section_heading(this, "⚡ Quick Actions"), row, 0, 1, 2);
    const std::string status = m_record.status.value_or("Draft");

    auto* first = new QHBoxLayout();
    auto* edit = action_button(this, "edit_invoice_button", "✏️ Edit Invoice", "Edit Invoice", "orange",
                               "darkorange");
    // Edit, Change Status, Email and Delete close this window before their signal goes out; the
    // payment, export and print actions leave it open.
    connect(edit, &QPushButton::clicked, this, [this] { _close_then(&InvoiceDetailWindow::edit_requested); });
    first->addWidget(edit);
    auto* change = action_button(this, "change_status_button", "📋 Change Status", "Change Status", "purple",
                                 "darkviolet");
    connect(change, &QPushButton::clicked, this,
            [this] { _close_then(&InvoiceDetailWindow::change_status_requested); });
    first->addWidget(change);
    if (status == "Draft" || status == "Sent" || status == "Paid") {
        auto* email = action_button(this, "email_invoice_button", "📧 Email Invoice", "Email Invoice", "green",
                                    "darkgreen");
        connect(email, &QPushButton::clicked, this,
                [this] { _close_then(&InvoiceDetailWindow::email_requested); });
        first->addWidget(email);
    }
    // Without an account there is no balance to hand to the payment dialog, so the button is left
    // out.
    if (status == "Sent" && m_account) {
        auto* pay = action_button(this, "record_payment_button", "💵 Record Payment", "Record Payment", "teal",
                                  "darkslategray");
        connect(pay, &QPushButton::clicked, this, &InvoiceDetailWindow::record_payment);
        first->addWidget(pay);
    }
    // Money of a Paid invoice can still be paid back, which leaves it owing again.
    if (status == "Paid" && m_account && m_account->paid_cents > 0) {
        auto* refund = action_button(this, "record_refund_button", "↩️ Record Refund", "Record Refund",
                                     "teal", "darkslategray");
        // A refund opens the same dialog as a payment, through the same method.
        connect(refund, &QPushButton::clicked, this, &InvoiceDetailWindow::record_payment);
        first->addWidget(refund);
    }
    first->addStretch(1);
    layout->addLayout(first, row + 1, 0, 1, 2);

    auto* second = new QHBoxLayout();
    auto* export_pdf =
        action_button(this, "export_pdf_button", "📄 Export PDF", "Export PDF", "gray", "darkgray");
    // Export leaves the window open under the save dialog.
    connect(export_pdf, &QPushButton::clicked, this, [this] { emit export_requested(m_record); });
    second->addWidget(export_pdf);
    auto* print = action_button(this, "print_invoice_button", "🖨️ Print", "Print", "#2f7fc1", "#256499");
    connect(print, &QPushButton::clicked, this, &InvoiceDetailWindow::print_invoice);
    second->addWidget(print);
    if (status == "Draft" || status == "Cancelled") {
        auto* remove = action_button(this, "delete_invoice_button", "🗑️ Delete Invoice",
                                     "Delete Invoice", "red", "darkred");
        connect(remove, &QPushButton::clicked, this,
                [this] { _close_then(&InvoiceDetailWindow::delete_requested); });
        second->addWidget(remove);
    }
    second->addStretch(1);
    layout->addLayout(second, row + 2, 0, 1, 2);
}

void InvoiceDetailWindow::create_information(QGridLayout* layout) {
    int row = layout->rowCount();
    layout->addWidget(section_heading(this, "📄 Invoice Information"), row++, 0, 1, 2);
    const Invoice& r = m_record;
    // The names are object names, by which each value label can be found. The item count comes
    // from item_count and not from the size of line_items, since that list may be empty, as the
    // check further down allows for. A missing total is shown as zero.
    const struct {
        const char* name;
        const char* label;
        QString value;
    } rows[] = {
        {"invoice_number_value", "Invoice Number:", qs(r.invoice_number)},
        {"date_created_value", "Date Created:", qs(core::detail_date_text(r.created_at.value_or("")))},
        {"billing_entity_value", "Billing Entity:", qs(r.billing_entity_name.value_or("N/A"))},
        {"billing_period_value",
         "Billing Period:", qs(core::detail_period_text(r.billing_week_start, r.billing_week_end))},
        {"line_items_value", "Line Items:", QStringLiteral("%1 items").arg(r.item_count)},
        {"total_amount_value",
         "Total Amount:", qs(core::format_money(core::round_to_cent(r.total_amount.value_or(0.0))))},
    };
    for (const auto& entry : rows) {
        auto* label = new QLabel(entry.label, this);
        label->setFont(gui::font_of(12, true));
        label->setMinimumWidth(140);
        auto* value = new QLabel(entry.value, this);
        value->setObjectName(entry.name);
        value->setFont(gui::font_of(12));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Ties the caption to its value, so that assistive technology can tell which label
        // describes which text.
        label->setBuddy(value);
        layout->addWidget(label, row, 0);
        layout->addWidget(value, row, 1);
        ++row;
    }
    // An invoice stored before amounts were rounded per line keeps its total; what its rounded lines miss of
    // it is shown, as its document shows it.
    if (!r.line_items.empty()) {
        // Adds up the lines in cents and compares them with the stored total. If the lines round
        // to 99.99 and the kept total is 100.00, the missing 0.01 gets a row of its own; when the
        // two agree, no row is added.
        core::TotalsInCents lines;
        for (const LineItem& item : r.line_items) {
            lines.add_line(item.line_total, item.out_of_area_fee.value_or(0.0));
        }
        const core::DocumentTotals totals = lines.document_totals(r.total_amount);
        if (totals.rounding != 0) {
            auto* label = new QLabel("Rounding:", this);
            label->setFont(gui::font_of(12, true));
            auto* value = new QLabel(qs(core::format_cents(totals.rounding)), this);
            value->setObjectName("rounding_value");
            value->setFont(gui::font_of(12));
            label->setBuddy(value);
            layout->addWidget(label, row, 0);
            layout->addWidget(value, row, 1);
        }
    }
    // Column stretch applies to the whole grid, so the second column takes the spare width in the
    // other sections too.
    layout->setColumnStretch(1, 1);
}

void InvoiceDetailWindow::create_notes(QGridLayout* layout) {
    // Missing and empty notes are treated alike: neither heading nor box is added, and the next
    // section takes their place.
    if (!m_record.notes || m_record.notes->empty()) {
        return;
    }
    const int row = layout->rowCount();
    auto* heading = section_heading(this, "📝 Notes");
    layout->addWidget(heading, row, 0, 1, 2);
    // A plain text box shows the characters as they were typed, where a label could read them as
    // markup.
    auto* notes = new QPlainTextEdit(qs(*m_record.notes), this);
    notes->setObjectName("notes_text");
    notes->setAccessibleName("Notes");
    notes->setReadOnly(true);
    notes->setFixedHeight(120);
    layout->addWidget(notes, row + 1, 0, 1, 2);
}

void InvoiceDetailWindow::create_status_history(QGridLayout* layout) {
    if (m_history.empty()) {
        return;
    }
    const int row = layout->rowCount();
    auto* heading = section_heading(this, "Status history");
    heading->setObjectName("status_history_heading");
    layout->addWidget(heading, row, 0, 1, 2);
    auto* list = new QTreeWidget(this);
    list->setObjectName("status_history_list");
    list->setAccessibleName("Status history");
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHeaderLabels({"When (UTC)", "Change", "Note", "By"});
    for (const StatusChange& change : m_history) {
        // A change without an earlier status shows the new one alone, as in "→ Draft", the others
        // both, as in "Draft → Sent". Both texts go into a single arg() call, so a "%1" inside a
        // status would not be replaced in a second pass.
        const QString move = change.from_status ? QString::fromUtf8("%1 → %2").arg(qs(*change.from_status),
                                                                                   qs(change.to_status))
                                                : QString::fromUtf8("→ %1").arg(qs(change.to_status));
        auto* item = new QTreeWidgetItem(list, {qs(change.changed_at), move, qs(change.note.value_or("")),
                                                qs(change.user_name.value_or(""))});
        // A note of several lines shows whole in its tooltip.
        item->setToolTip(2, qs(change.note.value_or("")));
    }
    // Runs after the rows are added because the widths are taken from their contents. The last
    // column is left out, as a tree view stretches it over the remaining width by default.
    for (int column = 0; column < list->columnCount() - 1; ++column) {
        list->resizeColumnToContents(column);
    }
    list->setFixedHeight(120);
    heading->setBuddy(list);
    layout->addWidget(list, row + 1, 0, 1, 2);
}

// Has to name the same commands that run() handles; run() does nothing for the rest, so change the
// two together.
bool InvoiceDetailWindow::serves(gui::Command command) const {
    return command == gui::Command::Print || command == gui::Command::ExportPdf;
}

void InvoiceDetailWindow::run(gui::Command command) {
    if (command == gui::Command::Print) {
        print_invoice();
    } else if (command == gui::Command::ExportPdf) {
        emit export_requested(m_record);
    }
}

// Shared by the Print button and the Print command, so both send the record as it is held now.
void InvoiceDetailWindow::print_invoice() {
    emit print_requested(m_record);
}

// Shows due date, payments and balance of the account, and adds nothing when no account could be
// read. The row counter is carried by hand because several of the parts are optional.
void InvoiceDetailWindow::create_payments(QGridLayout* layout) {
    if (!m_account) {
        return;
    }
    const InvoiceAccount& account = *m_account;
    const std::string status = m_record.status.value_or("Draft");
    int row = layout->rowCount();
    layout->addWidget(section_heading(this, "💵 Payments"), row++, 0, 1, 2);
    if (account.due_date) {
        auto* due = new QLabel(QStringLiteral("Due: %1").arg(qs(*account.due_date)), this);
        due->setObjectName("due_label");
        due->setFont(gui::font_of(12));
        layout->addWidget(due, row, 0);
        const auto due_day = core::parse_iso_date(*account.due_date);
        // A due date that cannot be parsed counts as zero days late, so it is still shown as text
        // but gives no overdue notice.
        const long long late = due_day ? core::days_past_due(*due_day, core::today()) : 0;
        // All three conditions are needed: an invoice that is settled, or no longer Sent, is not
        // called overdue however old its due date is.
        if (status == "Sent" && account.balance_cents() > 0 && late > 0) {
            auto* overdue = new QLabel(gui::qs(core::overdue_text(late)), this);
            overdue->setObjectName("overdue_label");
            overdue->setFont(gui::font_of(12, true));
            overdue->setStyleSheet("color: red;");
            layout->addWidget(overdue, row, 1);
        }
        // The overdue notice shares the row of the due date, so one step is enough with or without
        // it.
        ++row;
        // Which terms the due date follows, so that a payer's unreadable terms do not pass unnoticed.
        auto* terms = new QLabel(qs(account.terms_used), this);
        terms->setObjectName("terms_used_label");
        terms->setFont(gui::font_of(12));
        terms->setWordWrap(true);
        layout->addWidget(terms, row++, 0, 1, 2);
    }
    if (!account.payments.empty()) {
        // Table row r shows payments[r], and remove_payment uses the row as that index. Sorting is
        // off by default and must stay off, or the wrong payment would be removed.
        m_payments_table = new QTableWidget(static_cast<int>(account.payments.size()), 5, this);
        m_payments_table->setObjectName("payments_table");
        m_payments_table->setAccessibleName("Payments");
        m_payments_table->setHorizontalHeaderLabels({"Date", "Amount", "Method", "Reference", "Kind"});
        m_payments_table->verticalHeader()->hide();
        m_payments_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_payments_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_payments_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_payments_table->horizontalHeader()->setStretchLastSection(true);
        for (int r = 0; r < static_cast<int>(account.payments.size()); ++r) {
            const Payment& p = account.payments[static_cast<size_t>(r)];
            // The order here must match the header labels, and the number of texts, headers and
            // columns must stay equal.
            const QString texts[] = {qs(p.payment_date), qs(core::format_money(p.amount)), qs(p.method),
                                     qs(p.reference.value_or("")), qs(p.kind)};
            for (int c = 0; c < 5; ++c) {
                m_payments_table->setItem(r, c, new QTableWidgetItem(texts[c]));
            }
        }
        // Allows 30 for the header and 30 for each payment, up to 160: two payments give 90, four
        // give 150, and five would need 180 and are held at 160, after which the table scrolls.
        m_payments_table->setFixedHeight(std::min(160, 30 + 30 * static_cast<int>(account.payments.size())));
        layout->addWidget(m_payments_table, row++, 0, 1, 2);
        // The payments of a cancelled invoice stay listed, but no button to remove them is
        // offered.
        if (status != "Cancelled") {
            auto* remove = new QPushButton(QString::fromUtf8("🗑️ Remove Payment"), this);
            remove->setObjectName("remove_payment_button");
            remove->setAccessibleName("Remove Payment");
            connect(remove, &QPushButton::clicked, this, [this] {
                const auto rows = m_payments_table->selectionModel()->selectedRows();
                if (rows.isEmpty()) {
                    platform::Dialogs::information(this, "Remove Payment",
                                                   "Select a payment in the list first.");
                    return;
                }
                // Single selection allows one row at most, so the first is the one meant.
                remove_payment(rows.front().row());
            });
            layout->addWidget(remove, row++, 0, 1, 1, Qt::AlignLeft);
        }
    } else {
        auto* none = new QLabel("No payments recorded.", this);
        none->setObjectName("no_payments_label");
        none->setStyleSheet("color: gray;");
        layout->addWidget(none, row++, 0, 1, 2);
    }
    auto* balance =
        new QLabel(QStringLiteral("Balance: %1").arg(qs(core::balance_text(account.balance_cents()))), this);
    balance->setObjectName("balance_label");
    balance->setFont(gui::font_of(12, true));
    layout->addWidget(balance, row, 0, 1, 2);
}

// Serves both Record Payment and Record Refund. The dialog gets the balance as shown now, and its
// signal is passed straight on as payments_changed. m_account itself is not changed here, and
// show() returns at once while the dialog is still open.
void InvoiceDetailWindow::record_payment() {
    if (!m_account || m_db == nullptr) {
        return;
    }
    auto* dialog = new PaymentDialog(this, m_db, m_record, m_account->balance_cents());
    connect(dialog, &PaymentDialog::payment_recorded, this, &InvoiceDetailWindow::payments_changed);
    dialog->show();
}

void InvoiceDetailWindow::remove_payment(int row) {
    // The row comes from the table, so it is checked against the account before it is used as an
    // index.
    if (!m_account || m_db == nullptr || row < 0 || row >= static_cast<int>(m_account->payments.size())) {
        return;
    }
    // Copied, so that the question and the deletion concern the same payment even if m_account is
    // replaced while the question is open.
    const Payment payment = m_account->payments[static_cast<size_t>(row)];
    if (!platform::Dialogs::ask_yes_no(
            this, "Remove Payment",
            QStringLiteral("Remove the payment of %1 from %2?")
                .arg(qs(core::format_money(payment.amount)), qs(payment.payment_date)),
            true)) {
        return;
    }
    // On failure the error is shown and payments_changed is not sent, so listeners hear only of
    // payments that were really removed.
    try {
        m_db->delete_payment(payment.id);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QString::fromUtf8(e.what()));
        return;
    }
    emit payments_changed(m_record.id);
}

// Takes any signal of this window that carries an invoice, so the four closing actions share one
// order of steps.
void InvoiceDetailWindow::_close_then(void (InvoiceDetailWindow::*signal)(const Invoice&)) {
    // The record is copied: the next dialog runs while this window is already on its way out.
    const Invoice record = m_record;
    // With delete-on-close, Qt posts the deletion for later instead of running it inside close(),
    // so the signal can still be sent from this object. Nothing after this line should depend on
    // the window staying open.
    close();
    emit(this->*signal)(record);
}
