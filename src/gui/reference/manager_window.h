#pragma once

#include "database/change_feed.h"
#include "database/database_manager.h"
#include "gui/reference/record_dialog.h"
#include "gui/reference/record_filter.h"
#include "gui/widgets/row_button_delegate.h"
#include "gui/widgets/screen_commands.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace gui {

class ManagerTableModel;

// The texts and sizes by which one reference-data manager differs from another. Texts with %1 and %2 take
// numbers or a record's name.
struct ManagerTexts {
    QString object_name; // "client_manager"
    QString title;       // "👥 Client Management"
    QString add_text;    // "+ Add Client"
    int add_width = 120;
    QString search_placeholder; // "🔍 Search clients..."
    QString total;              // "Total Clients: %1"
    QString filtered;           // "Showing %1 of %2 clients"
    QString empty;              // shown instead of an empty list
    QString plural;             // "clients", in "Failed to load clients: "
    QString noun;               // "client", in "Failed to load client data: " and "Failed to save client: "
    QString dialog_noun;        // "Client", in "Add New Client" and "Edit Client"
    QString not_found;          // "Client not found in database"
    QString updated;            // "Client '%1' updated successfully!"
    QString added;              // "Client '%1' added successfully!"
    QString update_failed;      // when the store updated nothing
    QString deleted;            // "Client '%1' has been removed."
    QString delete_failed;      // when the store deleted nothing
    QSize dialog_size;
    bool dialog_scrolls = false;
};

// The revision of the listed record `id`, which a delete from the list sends so that it does not remove a
// record changed since the list was read; no value when it is not listed.
template <typename Record>
std::optional<int64_t> listed_revision(const std::vector<Record>& records, int64_t id) {
    for (const Record& record : records) {
        if (record.id == id) {
            return record.revision;
        }
    }
    return std::nullopt;
}

struct ManagerColumn {
    QString title;
    int width = 100;
};

// One reference-data manager: a header bar with title, add button and search, a count label, the list of
// loaded records (a table model and view; the last column holds the row buttons, drawn by one delegate),
// the record dialog, saving and deleting with their texts. Each manager adds its columns, fields, checks
// and key bindings through the virtual functions below and calls build() at the end of its constructor.
//
// Records are withdrawn rather than lost: "Show inactive" lists withdrawn records too, each row then with
// one more button that activates or deactivates it; a delete that the store turns into a withdrawal says so;
// adding a record whose key only a withdrawn record has asks what is meant: where keys are unique (codes,
// cities) it offers to activate that record instead; where names may repeat (clients, payers) it asks whether
// that record comes back ("Activate"), another of the same name is added ("Add New"), or neither ("Cancel").
//
// It is built as a child of `container`, which its host lays out (see gui::place_in), and lives as long as
// the container. Every store failure is shown in an error box; none ends the screen.
class ManagerWindow : public QWidget, public ScreenCommands {
    Q_OBJECT
public:
    ManagerWindow(QWidget* container, DatabaseManager* db, ManagerTexts texts,
                  std::vector<ManagerColumn> columns);
    ~ManagerWindow() override;

    // Reads the active records again, shows them all and sets the total count; on a store failure shows
    // "Failed to load {plural}: {error}" and keeps what was shown.
    void load_records();
    // Shows the loaded records that match `query` (all when it is blank) and the matching count text.
    void apply_search(const QString& query);

    // Another user's changes arrived: when they touch this manager's records, reads them again and keeps
    // the search, the selected record and the scroll position. A failed read is logged, not shown: the
    // list stays as it was until the next change or Refresh.
    void follow_changes(const StoreChanges& changes);

    void show_add_dialog();
    // Opens the dialog on the record shown in row `row` after reading it again from the store.
    void edit_row(int row);
    // Asks, then deletes the record shown in row `row`; nothing for a manager that deletes nothing.
    void delete_row(int row);
    // Validates the dialog and stores the record (the handler of "💾 SAVE").
    void save_record();
    // Makes the record in row `row` active when it is not, and inactive when it is.
    void toggle_row(int row);
    // Whether "Show inactive" is checked: the list holds withdrawn records too.
    bool showing_inactive() const;

    std::optional<int64_t> editing_id() const { return m_editing_id; }
    int loaded_count() const { return m_loaded; }
    ManagerTableModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    RecordDialog* dialog() const { return m_dialog; }

    // Refresh reads the records again.
    bool serves(Command command) const override { return command == Command::Refresh; }
    void run(Command command) override;
    QLineEdit* search_field() const override { return m_search; }
    QAbstractItemView* list_view() const override;

protected:
    void build();

    DatabaseManager* db() const { return m_db; }
    const ManagerTexts& texts() const { return m_texts; }
    QHBoxLayout* info_bar() const { return m_info_bar; }

    // --- the records ---
    // Reads the records to list into the manager's own list and returns how many there are. Throws on a
    // store failure, leaving the list as it was.
    virtual int fetch_records() = 0;
    virtual QStringList search_fields(int record) const = 0;
    virtual int64_t record_id(int record) const = 0;
    // Data of a record's cell for `role`; the last column's DisplayRole is left to the buttons.
    virtual QVariant cell(int record, int column, int role) const = 0;
    // The table this manager keeps, and whether a loaded record is active (a record without the flag is).
    virtual ReferenceKind reference_kind() const = 0;
    virtual bool is_active(int record) const = 0;
    virtual std::vector<RowButton> row_buttons() const = 0;
    // A click on button `button` of a row; by default the first edits and the second deletes.
    virtual void on_row_button(int row, int button);

    // --- extras ---
    // Adds what stands between the information bar and the list (the notes panel), or beside the count.
    virtual void create_extras(QVBoxLayout* /*body*/) {}

    // --- the dialog ---
    // Reads the record `id` for editing; false when the store has none. Throws on a store failure.
    virtual bool fetch_for_edit(int64_t id) = 0;
    // Adds the fields, filled from the record read by fetch_for_edit while editing_id() is set, and binds
    // their keys. Returns the field that takes the focus first.
    virtual QWidget* create_fields(RecordDialog* dialog) = 0;
    // The text of the first failed check, or an empty text.
    virtual QString validate() = 0;
    // The record's name in the success texts, as the dialog holds it.
    virtual QString saved_name() const = 0;
    virtual bool update_record(int64_t id) = 0;
    virtual void create_record() = 0;

    // --- deleting ---
    virtual bool can_delete() const { return true; }
    // Asks the manager's question; true for yes.
    virtual bool confirm_delete(int /*record*/) { return false; }
    virtual bool delete_record(int64_t /*id*/) { return false; }
    virtual QString record_name(int record) const = 0;

    // Whether two records may carry one name (two clients called "Maria Garcia"); a manager whose key is
    // unique refuses a second record of it.
    virtual bool names_may_repeat() const { return false; }

    // Rows light up under the pointer and a double-click on a row edits it (the billing codes).
    virtual bool rows_react_to_pointer() const { return false; }
    // Draws the row buttons afresh after row_buttons() changed.
    void reset_row_buttons();

private:
    void create_header(QVBoxLayout* body);
    void create_info_bar(QVBoxLayout* body);
    void create_list(QVBoxLayout* body);
    void open_dialog(const QString& title);
    void show_rows(const std::vector<int>& records, bool filtered);
    // The search over the loaded records, built on first use.
    const RecordFilter& record_filter();
    void forget_editing();
    QVariant model_data(int record, int column, int role) const;
    void on_button(int row, int button);
    // Asks about the inactive record that has the key being added; true when the question was asked and
    // settled the save (the record activated, or the dialog kept open), false when there is none or the user
    // chose to add a new record of the same name.
    bool offered_inactive_twin();
    bool eventFilter(QObject* watched, QEvent* event) override;

    DatabaseManager* m_db;
    ManagerTexts m_texts;
    std::vector<ManagerColumn> m_columns;
    std::optional<int64_t> m_editing_id;
    // Built from the loaded records at the first search (or right after the first paint), not before it.
    RecordFilter m_filter;
    bool m_filter_ready = false;
    int m_loaded = 0;
    // The query whose result is shown; no value while the whole list is shown after a load.
    std::optional<QString> m_applied_query;

    QLineEdit* m_search = nullptr;
    QLabel* m_count_label = nullptr;
    QCheckBox* m_show_inactive = nullptr;
    int m_toggle_button = -1; // the index of the Activate/Deactivate button, -1 when not shown
    QHBoxLayout* m_info_bar = nullptr;
    QStackedWidget* m_list_stack = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_empty_label = nullptr;
    ManagerTableModel* m_model = nullptr;
    RowButtonDelegate* m_delegate = nullptr;
    QPointer<RecordDialog> m_dialog;
};

} // namespace gui
