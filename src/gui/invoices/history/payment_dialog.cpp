/*
 * Shows a modal form for recording money against one invoice and hands the entries to the
 * database. The constructor fixes the invoice's id, balance and revision and a fresh operation
 * key, and none of them is renewed while the dialog is open. Saving checks the fields one after
 * another and stops at the first that fails, leaving the form open with its entries. Only after
 * the database call has succeeded is the invoice id signalled and the dialog closed.
 */
#include "gui/invoices/history/payment_dialog.h"

#include "core/date.h"
#include "core/decimal.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/receivables.h"
#include "database/database_manager.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>

namespace {

using gui::qs;

// Blank or all-space entries become no value, so the payment carries an absent reference or note,
// not an empty one.
std::optional<std::string> text_or_nothing(const QLineEdit* entry) {
    const QString text = entry->text().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

} // namespace

// The record is only read here and need not outlive the call, while db must live as long as the
// dialog is in use. The key is made once per dialog, not per press of Save, so a second try after
// an error goes out under the same key.
PaymentDialog::PaymentDialog(QWidget* owner, DatabaseManager* db, const Invoice& record,
                             int64_t balance_cents)
    : QDialog(owner), m_db(db), m_invoice_id(record.id), m_balance_cents(balance_cents),
      m_revision(record.revision),
      m_operation_key(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {
    setObjectName("payment_dialog");
    // The dialog deletes itself on closing, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Record Payment - %1").arg(qs(record.invoice_number)));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(420, 360);
    gui::center_on_screen(this);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8("💵 Record Payment"), this);
    heading->setFont(gui::font_of(16, true));
    layout->addWidget(heading);
    auto* balance =
        new QLabel(QStringLiteral("Open balance: %1").arg(qs(core::format_cents(balance_cents))), this);
    balance->setObjectName("payment_balance_label");
    layout->addWidget(balance);

    auto* form = new QFormLayout();
    const auto add_entry = [&](const char* name, const char* label, const char* accessible) {
        auto* entry = new QLineEdit(this);
        entry->setObjectName(name);
        entry->setAccessibleName(accessible);
        form->addRow(label, entry);
        return entry;
    };
    m_date = add_entry("payment_date_entry", "Date (YYYY-MM-DD):", "Payment date");
    m_date->setText(qs(core::to_iso(core::today())));
    m_kind = new QComboBox(this);
    m_kind->setObjectName("payment_kind_combo");
    m_kind->setAccessibleName("Payment kind");
    // A Paid invoice owes nothing: the only money left to move is money paid back.
    const bool paid = record.status == std::optional<std::string>("Paid");
    for (const std::string& kind : PAYMENT_KINDS) {
        if (!paid || kind == "Refund") {
            m_kind->addItem(qs(kind));
        }
    }
    form->addRow("Kind:", m_kind);
    m_amount = add_entry("payment_amount_entry", "Amount ($):", "Payment amount");
    // Left empty for a Paid invoice, where the open balance says nothing about how much goes back.
    m_amount->setText(paid ? QString() : qs(core::plain_cents(balance_cents)));
    m_method = new QComboBox(this);
    m_method->setObjectName("payment_method_combo");
    m_method->setAccessibleName("Payment method");
    for (const std::string& method : PAYMENT_METHODS) {
        m_method->addItem(qs(method));
    }
    form->addRow("Method:", m_method);
    m_reference = add_entry("payment_reference_entry", "Reference:", "Check or trace number");
    m_note = add_entry("payment_note_entry", "Note:", "Payment note");
    // Must come after the note's row is added, as addRow makes the label.
    m_note_label = qobject_cast<QLabel*>(form->labelForField(m_note));
    // An adjustment's note is its reason, which it cannot go without.
    connect(m_kind, &QComboBox::currentTextChanged, this, [this](const QString& kind) {
        if (m_note_label != nullptr) {
            m_note_label->setText(kind == "Adjustment" ? "Reason:" : "Note:");
        }
    });
    layout->addLayout(form);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton(QString::fromUtf8("💾 Save Payment"), this);
    save->setObjectName("save_payment_button");
    save->setAccessibleName("Save Payment");
    save->setStyleSheet(gui::button_style("green", "darkgreen"));
    connect(save, &QPushButton::clicked, this, &PaymentDialog::save_payment);
    auto* cancel = new QPushButton(QString::fromUtf8("❌ Cancel"), this);
    cancel->setObjectName("cancel_payment_button");
    cancel->setAccessibleName("Cancel");
    cancel->setStyleSheet(gui::button_style("red", "darkred"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void PaymentDialog::save_payment() {
    const std::string day_text = m_date->text().trimmed().toStdString();
    const auto day = core::parse_iso_date(day_text);
    if (!day) {
        platform::Dialogs::error(this, "Invalid Date", "Enter the payment date as YYYY-MM-DD.");
        return;
    }
    if (*day > core::today()) {
        platform::Dialogs::error(this, "Invalid Date", "The payment date cannot be in the future.");
        return;
    }
    // Text that isn't a number and a number without a value in cents both end as no value: "12.50"
    // becomes 1250 cents, while "abc" is refused with the same message as 0.
    const auto amount = core::parse_decimal(m_amount->text().toStdString());
    const auto cents = amount ? core::cents_of(*amount) : std::nullopt;
    if (!cents || *cents <= 0) {
        platform::Dialogs::error(this, "Invalid Amount", "Enter an amount greater than 0.");
        return;
    }
    // The amount surely has a value here, since cents could not have one otherwise. An entry such
    // as 12.345 is turned down, not saved in whole cents.
    if (!core::hours_within_two_decimals(*amount)) {
        platform::Dialogs::error(this, "Invalid Amount", core::AMOUNT_DECIMALS_ERROR);
        return;
    }
    const QString kind = m_kind->currentText();
    // What a refund can return is the store's to check: it knows the money received.
    if (kind != "Refund" && *cents > m_balance_cents) {
        // With 10000 cents open, 100.00 still passes and 100.01 ends here. The balance is the one
        // given at opening, not a fresh reading.
        platform::Dialogs::error(this, "Invalid Amount",
                                 QStringLiteral("%1 exceeds the balance of %2.")
                                     .arg(kind, qs(core::format_cents(m_balance_cents))));
        return;
    }
    // Trimmed as in text_or_nothing, so a reason of spaces alone, which would be passed on as no
    // note, isn't accepted.
    if (kind == "Adjustment" && m_note->text().trimmed().isEmpty()) {
        platform::Dialogs::error(this, "Reason Needed", "An adjustment needs a reason.");
        return;
    }
    PaymentData data;
    data.payment_date = core::to_iso(*day);
    // Built from the checked cents, not from the typed number: 1250 gives 12.5.
    data.amount = static_cast<double>(*cents) / 100.0;
    data.method = m_method->currentText().toStdString();
    data.reference = text_or_nothing(m_reference);
    data.note = text_or_nothing(m_note);
    data.kind = kind.toStdString();
    try {
        // The revision tells which state of the invoice the dialog was opened on. It stays the
        // same after a StaleWrite, so another try from this dialog sends it again.
        m_db->record_payment(m_invoice_id, data, m_revision, m_operation_key);
    } catch (const StaleWrite& e) {
        platform::Dialogs::warning(this, "Changed by Another User", QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Payment Not Recorded", QString::fromUtf8(e.what()));
        return;
    }
    // Emitted before accept, so directly connected receivers run while the dialog is still open.
    emit payment_recorded(m_invoice_id);
    accept();
}
