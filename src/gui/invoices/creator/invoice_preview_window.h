#pragma once

#include <QDialog>
#include <QString>

class DatabaseManager;
class QWidget;

// The head of an invoice being built, as it will face the payer: the practice's name, address and contact
// line, "INVOICE", the number, today's date and the billing period, over a bar of actions. Nothing is
// stored. Application-modal, resizable, deletes itself when closed.
class InvoicePreviewWindow : public QDialog {
    Q_OBJECT
public:
    InvoicePreviewWindow(QWidget* parent, DatabaseManager* db, const QString& invoice_number,
                         const QString& billing_period, const QString& billing_entity_name);

    // Fills the white invoice panel from the settings, read afresh; a failure is shown and leaves what was
    // drawn.
    void create_invoice_preview_content(QWidget* panel, const QString& billing_entity_name);
    void create_preview_action_buttons();
    void print_invoice();
    void export_pdf();
    void email_invoice();

private:
    DatabaseManager* m_db;
    QString m_invoice_number;
    QString m_billing_period;
};
