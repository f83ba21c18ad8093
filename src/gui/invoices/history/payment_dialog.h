#pragma once

#include "database/models.h"

#include <QDialog>

#include <cstdint>
#include <string>

class DatabaseManager;
class QComboBox;
class QLabel;
class QLineEdit;

// "💵 Record Payment" for one Sent invoice: the day (today), the kind (Payment, Adjustment or Refund), the
// amount (the open balance), the method, a reference and a note, which is the reason of an adjustment and
// then required. A Paid invoice only takes a refund. Refuses a day in the future, an amount of 0 or less,
// a payment or adjustment above the balance and an adjustment without a reason with a message box and keeps
// the dialog open; a recorded payment is announced by payment_recorded.
// Application-modal, fixed and centred; deletes itself when closed.
class PaymentDialog : public QDialog {
    Q_OBJECT
public:
    PaymentDialog(QWidget* owner, DatabaseManager* db, const Invoice& record, int64_t balance_cents);

    QLineEdit* date_entry() const { return m_date; }
    QLineEdit* amount_entry() const { return m_amount; }
    QComboBox* kind_choice() const { return m_kind; }

    void save_payment();

signals:
    void payment_recorded(int64_t invoice_id);

private:
    DatabaseManager* m_db;
    int64_t m_invoice_id;
    int64_t m_balance_cents;
    // The revision the owner showed: a change by another user since refuses the payment.
    int64_t m_revision;
    // Made when the dialog opens and sent with every attempt: a payment sent again after its answer was
    // lost is recorded once.
    std::string m_operation_key;
    QLineEdit* m_date = nullptr;
    QLineEdit* m_amount = nullptr;
    QComboBox* m_kind = nullptr;
    QLabel* m_note_label = nullptr;
    QComboBox* m_method = nullptr;
    QLineEdit* m_reference = nullptr;
    QLineEdit* m_note = nullptr;
};
