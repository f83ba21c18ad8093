#pragma once

#include "database/models.h"
#include "gui/widgets/screen_commands.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class DatabaseManager;
class QGridLayout;
class QScrollArea;
class QTableWidget;
class QWidget;

// One invoice of the history: its status, who created and last changed it, key figures, notes and status
// history, and the actions that apply to it. It shows the record as the list loaded it and the history its
// owner read, and reads only its payments and the names of the users the record names. Every action but the
// PDF export closes the window first and then asks its owner to act; the window deletes itself when closed.
class InvoiceDetailWindow : public QDialog, public gui::ScreenCommands {
    Q_OBJECT
public:
    // File → Print and File → Export PDF… act on the invoice shown.
    bool serves(gui::Command command) const override;
    void run(gui::Command command) override;

    // `history`: the invoice's status changes, newest first. With a store, the window also reads and shows
    // the invoice's payments, balance and due date, and offers recording and removing payments.
    InvoiceDetailWindow(QWidget* owner, Invoice record, std::vector<StatusChange> history = {},
                        DatabaseManager* db = nullptr);

    const Invoice& record() const { return m_record; }
    // The store's account of the invoice as shown; no value without a store.
    const std::optional<InvoiceAccount>& account() const { return m_account; }

    // Other users' changes arrived: reads the invoice again and, when its revision moved on, shows it as
    // stored now (status, figures, payments, history) with "Changed by {name} at {time}" beside the
    // status, so that every action uses the revision shown. A deleted invoice is said so and its actions
    // are disabled. True when the window changed.
    bool follow_changes();

    // "💵 Record Payment": opens the payment dialog over this window.
    void record_payment();
    // Removes the payment shown in `row` of the Payments table, after a question.
    void remove_payment(int row);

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
    // A payment was recorded or removed: the invoice's status and balance may have changed.
    void payments_changed(int64_t invoice_id);

private:
    // (Re)builds the window's content from the record, history and account.
    void _build_content();
    void _set_actions_enabled(bool enabled);
    void create_header(QGridLayout* layout);
    void create_quick_actions(QGridLayout* layout);
    void create_information(QGridLayout* layout);
    void create_notes(QGridLayout* layout);
    void create_status_history(QGridLayout* layout);
    void create_payments(QGridLayout* layout);
    // Closes the window, then sends `signal` with the record.
    void _close_then(void (InvoiceDetailWindow::*signal)(const Invoice&));
    // The stored user's name; empty when there is none, it is gone or cannot be read.
    std::string _user_name(std::optional<int64_t> user_id) const;

    Invoice m_record;
    std::vector<StatusChange> m_history;
    DatabaseManager* m_db = nullptr;
    std::optional<InvoiceAccount> m_account;
    QTableWidget* m_payments_table = nullptr;
    QScrollArea* m_scroll = nullptr;
    // What another user's change did to the invoice shown; empty until one arrives.
    std::string m_change_note;
};
