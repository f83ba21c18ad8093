#pragma once

#include "core/invoice_status.h"

#include <QDialog>

#include <string>
#include <vector>

class DatabaseManager;
class QPlainTextEdit;
class QRadioButton;

// Moves the invoices selected in the history to one status in one store statement, with an optional
// note appended to each. Invoices whose status does not allow the move are left as they are and counted
// in the answer. Deletes itself when closed.
class BulkStatusDialog : public QDialog {
    Q_OBJECT
public:
    BulkStatusDialog(QWidget* owner, DatabaseManager* db, std::vector<core::BulkCandidate> selected);

signals:
    // The store took the change; the list should be read again.
    void statuses_changed();

private:
    void apply_change();

    DatabaseManager* m_db;
    std::vector<core::BulkCandidate> m_selected;
    std::vector<QRadioButton*> m_choices;
    QPlainTextEdit* m_notes = nullptr;
    // Made when the dialog opens; each attempt sends it with the status chosen, so that a change sent
    // again after its answer was lost is made once, and another choice is a change of its own.
    std::string m_operation_key;
};
