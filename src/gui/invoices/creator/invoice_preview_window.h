#pragma once

#include "gui/invoices/creator/draft_invoice.h"
#include "gui/widgets/screen_commands.h"

#include <QDialog>
#include <QString>

class DatabaseManager;
class QWidget;

// The head of an invoice being built, as it will face the payer: the practice's name, address and contact
// line, "INVOICE", the number, today's date and the billing period, over a bar of actions. The window
// stores nothing itself: its Email is the creator's to carry out. Application-modal, resizable, deletes
// itself when closed.
class InvoicePreviewWindow : public QDialog, public gui::ScreenCommands {
    Q_OBJECT
public:
    // File → Print and File → Export PDF… act on the invoice previewed.
    bool serves(gui::Command command) const override;
    void run(gui::Command command) override;

    InvoicePreviewWindow(QWidget* parent, DatabaseManager* db, const QString& invoice_number,
                         const QString& billing_period, const QString& billing_entity_name);

    // Fills the white invoice panel from the settings, read afresh; a failure is shown and leaves what was
    // drawn.
    void create_invoice_preview_content(QWidget* panel, const QString& billing_entity_name);
    void create_preview_action_buttons();
    // The invoice that the buttons print, export and e-mail, as the creator holds it (never saved).
    void set_invoice(DraftInvoice invoice);
    const DraftInvoice& invoice() const { return m_invoice; }

signals:
    // "📧 Email" was pressed: the creator e-mails the invoice once it is stored (what goes out is the stored
    // invoice, whose status changes when it is sent).
    void email_requested();

public slots:
    // "🖨️ Print" and "📄 Export PDF" act on the invoice as set, as the detail window's buttons do on a
    // stored one; nothing is stored and no status changes.
    void print_invoice();
    void export_pdf();
    // Asks the creator to e-mail the invoice (email_requested).
    void email_invoice();

private:
    DatabaseManager* m_db;
    QString m_invoice_number;
    QString m_billing_period;
    DraftInvoice m_invoice;
};
