#pragma once

#include "database/invoice_edit.h"
#include "database/models.h"
#include "gui/invoices/line_guard.h"
#include "gui/widgets/screen_commands.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class DatabaseManager;
class EditorItemsModel;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableView;

// Edits one Draft invoice of the history in a window of its own: its billing period, status and notes, and
// its line items through the line-item dialog in its editor mode. Items change only the working list until
// "💾 Save Changes" writes the invoice and all its items in one transaction; "❌ Cancel", Escape and the
// close control drop everything, after "Discard Changes?" when anything was changed.
// The window deletes itself when closed.
class InvoiceEditor : public QDialog, public gui::ScreenCommands {
    Q_OBJECT
public:
    // What edit_invoice did before an editor could open.
    enum class Entry { Refused, Open, Reverted };

    // Decides by the record's status ("Draft" when missing): a Draft opens at once; Sent and Paid are
    // returned to Draft in the store after two questions; anything else gives the "Cannot Edit" warning.
    static Entry prepare_for_editing(QWidget* owner, DatabaseManager* db, const Invoice& record);
    // Re-reads the invoice (the handed record when it cannot be read), then builds and shows its editor.
    static InvoiceEditor* open_invoice_editor(QWidget* owner, DatabaseManager* db, const Invoice& record);

    // `invoice` with its line items, as get_invoice_by_id returns it.
    InvoiceEditor(QWidget* owner, DatabaseManager* db, Invoice invoice);
    ~InvoiceEditor() override;

    const Invoice& current_invoice() const { return m_invoice; }
    const std::vector<EditorItem>& line_items() const { return m_items; }

    void add_line_item();
    void edit_line_item_by_index(int index);
    void delete_line_item_by_index(int index);
    // The line-item dialog: on the item at `index`, or adding when no position is given.
    void show_add_item_dialog(std::optional<int> index);
    void save_invoice_changes();
    // Other users' changes arrived: when the invoice's revision moved on (or it is gone), says "Changed by
    // {name} at {time}" above the form at once and offers "Reload". True when the notice is shown.
    bool follow_changes();
    // "Reload": the invoice as stored now replaces what the window shows, typed changes included.
    void reload_invoice();

    // Save as Draft saves the changes; unsaved work is any change since the window opened.
    bool serves(gui::Command command) const override { return command == gui::Command::SaveDraft; }
    void run(gui::Command command) override;
    bool has_unsaved_work() const override { return m_changed; }
    // Escape: asks "Discard Changes?" first when the editor holds unsaved work; "No" keeps it open.
    void reject() override;

signals:
    // The store took the edited invoice; the list should be read again.
    void invoice_saved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The close control and "❌ Cancel" ask the same question as Escape.
    void closeEvent(QCloseEvent* event) override;

private:
    void create_header(QGridLayout* layout);
    void create_information(QGridLayout* layout);
    void create_line_items(QGridLayout* layout);
    void create_totals(QGridLayout* layout);
    void create_notes(QGridLayout* layout);
    void update_line_items_display();
    // The heading's and the info line's item count and the three totals, from the working list.
    void update_totals();
    void _put_item(std::optional<int> index, EditorItem item);
    // True when nothing unsaved would be lost, or the user agrees to lose it.
    bool _may_discard();
    // The invoice as the guards see it: its period as entered and its lines but the one at `except`.
    LineGuardContext _guard_context(std::optional<int> except) const;

    DatabaseManager* m_db;
    Invoice m_invoice;
    std::vector<EditorItem> m_items;

    QLineEdit* m_week_start = nullptr;
    QLineEdit* m_week_end = nullptr;
    QComboBox* m_status = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QStackedWidget* m_items_area = nullptr;
    QTableView* m_items_view = nullptr;
    EditorItemsModel* m_items_model = nullptr;
    bool m_changed = false;
    QLabel* m_info_line = nullptr;
    QLabel* m_items_heading = nullptr;
    QLabel* m_subtotal_value = nullptr;
    QLabel* m_out_of_area_value = nullptr;
    QLabel* m_total_value = nullptr;
    QWidget* m_change_notice = nullptr;
    QLabel* m_change_text = nullptr;
    // Made when the window opens and sent with each save, so that a save sent again is stored once.
    std::string m_operation_key;
};
