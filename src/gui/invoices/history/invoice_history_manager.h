#pragma once

#include "database/models.h"
#include "gui/widgets/screen_commands.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class DatabaseManager;
class InvoiceDetailWindow;
class InvoiceEditor;
class InvoiceEmailManager;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace gui {
class InvoiceListModel;
class RowButtonDelegate;
} // namespace gui

// The invoice history: every stored invoice, newest first, narrowed by a search text, a status and a
// period, with counts by status; the starting point for opening, e-mailing, exporting, changing and
// deleting invoices and for the list-wide actions. Built into the frame it is given; records are read
// at construction and on every refresh, and filtering works on them in memory.
class InvoiceHistoryManager : public QWidget, public gui::ScreenCommands {
    Q_OBJECT
public:
    // Builds as a child of `frame`; whoever shows the screen places it.
    InvoiceHistoryManager(QWidget* frame, DatabaseManager* db);
    ~InvoiceHistoryManager() override;

    // Export List, Export PDF (of the current row) and Refresh.
    bool serves(gui::Command command) const override;
    void run(gui::Command command) override;
    QLineEdit* search_field() const override { return m_search; }
    QAbstractItemView* list_view() const override;

    // Reads and shows the newest page (enough rows for any window) now and the rest in pages behind it,
    // one page per turn of the event loop; the statistics wait for the whole list.
    void load_invoices();
    void refresh_invoices();
    // Other users' changes arrived: reads the whole list again in pages while the one shown stays, then
    // puts it in place at once with the filters, the selected invoices and the scroll position kept.
    // Changes that arrive meanwhile are read once the running read is over.
    void follow_changes();
    bool is_following() const { return m_live_next.has_value(); }
    bool is_loading() const { return m_next_page.has_value(); }
    // Reads the rest of the list now (an action on the whole list, or a test that needs it).
    void finish_loading();
    void apply_filters();
    void update_stats();

    // Opens the detail window of `record` and returns at once; a window already open is kept instead.
    void open_invoice(const Invoice& record);
    // Decides by status (reverting Sent and Paid to Draft after two questions) and opens the editor.
    void edit_invoice(const Invoice& record);
    // Opens the editor on the invoice as stored now; a saved edit reloads the list.
    InvoiceEditor* open_invoice_editor(const Invoice& record);
    void change_invoice_status(const Invoice& record);
    void email_invoice(const Invoice& record);
    void export_invoice_pdf(const Invoice& record);
    // Prints the invoice as stored now (see InvoicePrinter).
    void print_invoice(const Invoice& record);
    void delete_invoice(const Invoice& record);
    void show_bulk_status_dialog();
    void export_invoice_list();
    void create_new_invoice();
    // Shows only these invoices (a report's cell), with `caption` above the list and a way back to all.
    void show_only_invoices(const std::vector<int64_t>& ids, const QString& caption);
    void show_all_invoices();

    const std::vector<Invoice>& invoices_data() const;
    // The records the list shows now, in list order.
    std::vector<Invoice> filtered_invoices() const;
    gui::InvoiceListModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }

signals:
    // "➕ Create New Invoice": the main window shows the invoice creator.
    void create_invoice_requested();
    // The whole list has been read (or the read failed), the statistics show it.
    void loaded();
    // A list read for other users' changes is in place; `changed` invoices differ from what was shown.
    void changes_loaded(qint64 changed);

private:
    void initialize_email_manager();
    void create_header(QWidget* parent);
    void create_filter_bar(QWidget* parent);
    void create_list(QWidget* parent);
    void create_action_bar(QWidget* parent);
    void display_invoices();
    // Reads the next page; false when the read failed (the load ends with what it has).
    bool load_next_page(int64_t rows);
    void end_load();
    // Reads the next page of a list read for other users' changes; puts the list in place after the last.
    void load_live_page();
    void put_live_list_in_place();
    void on_filter_changed(const QString& text);
    void open_row(int row);
    // After a payment was recorded or removed: reloads and shows the invoice's window again.
    void on_payments_changed(int64_t invoice_id);
    // Where message boxes of an action go: the window that has the input now.
    QWidget* _dialog_parent();

    DatabaseManager* m_db;
    std::unique_ptr<InvoiceEmailManager> m_email_manager;
    gui::InvoiceListModel* m_model = nullptr;
    gui::RowButtonDelegate* m_open_delegate = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_status_filter = nullptr;
    QComboBox* m_period_filter = nullptr;
    QLabel* m_stats_label = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_empty_label = nullptr;
    QWidget* m_restriction_bar = nullptr;
    QLabel* m_restriction_label = nullptr;
    QPointer<InvoiceDetailWindow> m_detail_window;
    // Where the next page starts while a load is running.
    std::optional<std::optional<InvoicePageKey>> m_next_page;
    QTimer* m_page_timer = nullptr;
    // The list read for other users' changes, while it arrives.
    std::optional<std::optional<InvoicePageKey>> m_live_next;
    std::vector<Invoice> m_live_invoices;
    std::map<int64_t, int64_t> m_live_paid;
    bool m_follow_again = false;
    QTimer* m_live_timer = nullptr;
};
