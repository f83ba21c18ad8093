#pragma once

#include "database/models.h"

#include <QDialog>

#include <vector>

class QGridLayout;
class QWidget;

// One invoice of the history: its status, key figures, notes and status history, and the actions that
// apply to it. It shows the record as the list loaded it and the history its owner read, and reads
// nothing. Every action but the PDF export closes the window first and then asks its owner to act; the
// window deletes itself when closed.
class InvoiceDetailWindow : public QDialog {
    Q_OBJECT
public:
    // `history`: the invoice's status changes, newest first.
    InvoiceDetailWindow(QWidget* owner, Invoice record, std::vector<StatusChange> history = {});

    const Invoice& record() const { return m_record; }

public slots:
    // "🖨️ Print": asks the owner to print the invoice; the window stays open under the print dialog.
    void print_invoice();

signals:
    void edit_requested(const Invoice& record);
    void change_status_requested(const Invoice& record);
    void email_requested(const Invoice& record);
    void export_requested(const Invoice& record);
    void print_requested(const Invoice& record);
    void delete_requested(const Invoice& record);

private:
    void create_header(QGridLayout* layout);
    void create_quick_actions(QGridLayout* layout);
    void create_information(QGridLayout* layout);
    void create_notes(QGridLayout* layout);
    void create_status_history(QGridLayout* layout);
    // Closes the window, then sends `signal` with the record.
    void _close_then(void (InvoiceDetailWindow::*signal)(const Invoice&));

    Invoice m_record;
    std::vector<StatusChange> m_history;
};
