/*
 * Runs the list, search and dialogs shared by the reference-data managers, while subclasses supply
 * the records, cells and form fields through virtual methods. fetch_records loads the subclass's
 * records and returns their number; after that a record is known by its position, and a search
 * only picks which positions the table model shows. Whether a dialog updates or adds is decided by
 * m_editing_id, and a successful save, toggle or delete ends in load_records. A subclass must call
 * build() in its own constructor, since the widgets do not exist before that.
 */
#include "gui/reference/manager_window.h"

#include "core/errors.h"
#include "core/logger.h"
#include "gui/reference/manager_table_model.h"
#include "gui/reference/record_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <numeric>

namespace gui {

namespace {

// The X11 colours gray90 and gray75 (QColor knows only the SVG names).
const QColor ROW_REST(0xe5, 0xe5, 0xe5);
const QColor ROW_HOVER(0xbf, 0xbf, 0xbf);

// The role under which a row gives the text of its Activate/Deactivate button.
constexpr int TOGGLE_TEXT_ROLE = Qt::UserRole + 1;

} // namespace

// Only stores its arguments. Virtual calls made here would not reach the subclass, so everything
// that needs them waits for build().
ManagerWindow::ManagerWindow(QWidget* container, DatabaseManager* db, ManagerTexts texts,
                             std::vector<ManagerColumn> columns)
    : QWidget(container), m_db(db), m_texts(std::move(texts)), m_columns(std::move(columns)) {
    setObjectName(m_texts.object_name);
}

ManagerWindow::~ManagerWindow() {
    // A dialog still open belongs to the window, not to the manager; it must not save into a manager
    // that is gone.
    if (m_dialog) {
        // Must come before close(): closing a visible QDialog emits rejected, which would call
        // forget_editing on a manager that is already being destroyed.
        m_dialog->disconnect(this);
        m_dialog->close();
    }
}

// The order is fixed. create_extras may add to the info bar, create_list asks showing_inactive()
// and so needs the checkbox, and load_records fills the model, the view and the count label made
// by the steps before it.
void ManagerWindow::build() {
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(10, 10, 10, 10);
    body->setSpacing(10);
    create_header(body);
    create_info_bar(body);
    create_extras(body);
    create_list(body);
    load_records();
}

void ManagerWindow::create_header(QVBoxLayout* body) {
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(m_texts.title, this);
    title->setObjectName("title_label");
    title->setFont(font_of(28, true));
    // A long title wraps instead of widening the manager past its 1000-pixel window.
    title->setWordWrap(true);
    header->addWidget(title, 1);

    auto* add = new QPushButton(m_texts.add_text, this);
    add->setObjectName("add_button");
    // Drops the first two characters, so "+ Add Location" is announced as "Add Location".
    add->setAccessibleName(m_texts.add_text.mid(2));
    add->setFont(font_of(14, true));
    // The given width, unless the desktop's font needs more for the text: a clipped label helps nobody.
    add->setStyleSheet("QPushButton { padding: 2px 4px; }");
    // The 16 pixels cover the 4-pixel padding on both sides and leave some room. With a given
    // width of 130, a text 120 pixels wide needs 136, and the button becomes 136 wide.
    const int text_width = add->fontMetrics().horizontalAdvance(m_texts.add_text) + 16;
    add->setFixedSize(std::max(m_texts.add_width, text_width), 35);
    connect(add, &QPushButton::clicked, this, &ManagerWindow::show_add_dialog);
    header->addWidget(add);

    m_search = new QLineEdit(this);
    m_search->setObjectName("search_entry");
    m_search->setAccessibleName("Search");
    m_search->setPlaceholderText(m_texts.search_placeholder);
    m_search->setFixedSize(200, 35);
    // textChanged stays silent when a key leaves the text as it was, so eventFilter also looks at
    // key releases here.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &ManagerWindow::apply_search);
    header->addWidget(m_search);
    body->addLayout(header);
}

void ManagerWindow::create_info_bar(QVBoxLayout* body) {
    m_info_bar = new QHBoxLayout;
    m_count_label = new QLabel(this);
    m_count_label->setObjectName("count_label");
    m_count_label->setFont(font_of(14));
    m_info_bar->addWidget(m_count_label);
    m_info_bar->addStretch(1);
    m_show_inactive = new QCheckBox("Show inactive", this);
    m_show_inactive->setObjectName("show_inactive");
    m_show_inactive->setAccessibleName("Show inactive");
    m_show_inactive->setFont(font_of(12));
    connect(m_show_inactive, &QCheckBox::toggled, this, [this] {
        // The checkbox already has its new state when toggled is emitted. The buttons are rebuilt
        // for it first, then the rows are fetched for it.
        reset_row_buttons();
        load_records();
    });
    m_info_bar->addWidget(m_show_inactive);
    body->addLayout(m_info_bar);
}

void ManagerWindow::create_list(QVBoxLayout* body) {
    QStringList headers;
    for (const ManagerColumn& column : m_columns) {
        headers << column.title;
    }
    m_model = new ManagerTableModel(
        headers, [this](int record, int column, int role) { return model_data(record, column, role); }, this);
    // Reads m_delegate at the time of the call, because reset_row_buttons replaces the delegate
    // and a captured pointer would outlive it.
    m_model->set_actions_text([this](const QModelIndex& index) {
        return m_delegate != nullptr ? m_delegate->actions_text(index) : QString();
    });
    if (rows_react_to_pointer()) {
        m_model->set_row_colors(ROW_REST, ROW_HOVER);
    }

    m_list_stack = new QStackedWidget(this);
    m_list_stack->setObjectName("list_stack");
    m_list_stack->setMinimumHeight(400);

    m_view = new QTableView(m_list_stack);
    m_view->setObjectName("records_view");
    // Announces the title without its first word: "📍 Service Locations Management" becomes
    // "Service Locations Management". For a title without a space indexOf gives -1, and mid(0)
    // keeps all of it.
    m_view->setAccessibleName(m_texts.title.mid(m_texts.title.indexOf(' ') + 1));
    m_view->setModel(m_model);
    // Without tracking, move events arrive only while a mouse button is held down, and the row
    // highlight would not follow the pointer.
    m_view->setMouseTracking(true);
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_view->horizontalHeader()->setHighlightSections(false);
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i) {
        m_view->setColumnWidth(i, m_columns[static_cast<size_t>(i)].width);
    }
    // An item view receives its mouse events on the viewport, so a filter on the view itself would
    // miss them.
    m_view->viewport()->installEventFilter(this);
    reset_row_buttons();

    if (rows_react_to_pointer()) {
        // Double-clicks in the last column are left out, since that column holds the row buttons
        // and two quick clicks there must not open an edit as well.
        connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.column() != m_model->columnCount() - 1) {
                edit_row(index.row());
            }
        });
    }

    m_empty_label = new QLabel(m_texts.empty, m_list_stack);
    m_empty_label->setObjectName("empty_label");
    m_empty_label->setFont(font_of(16));
    m_empty_label->setStyleSheet("color: gray;");
    m_empty_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty_label->setContentsMargins(0, 50, 0, 0);

    m_list_stack->addWidget(m_view);
    m_list_stack->addWidget(m_empty_label);
    body->addWidget(m_list_stack, 1);
}

// Stands between the table model and the subclass's cell(): it answers the toggle button's text
// itself and marks inactive records. Active records and the whole last column pass through as the
// subclass gave them.
QVariant ManagerWindow::model_data(int record, int column, int role) const {
    const bool last = column == static_cast<int>(m_columns.size()) - 1;
    if (role == TOGGLE_TEXT_ROLE) {
        return is_active(record) ? QString("Deactivate") : QString("Activate");
    }
    QVariant data = cell(record, column, role);
    if (is_active(record) || last) {
        return data;
    }
    // A withdrawn record reads as such: in italics, and named so for screen readers.
    if (role == Qt::FontRole) {
        // A cell that names no font still has to turn italic, so it starts from the size 12 font.
        QFont font = data.isValid() ? data.value<QFont>() : font_of(12);
        font.setItalic(true);
        return font;
    }
    // Only the first column gets the suffix, so a screen reader going along the row hears it once.
    if (role == Qt::AccessibleTextRole && column == 0) {
        return data.toString() + " (inactive)";
    }
    return data;
}

// False as long as create_info_bar has not made the checkbox.
bool ManagerWindow::showing_inactive() const {
    return m_show_inactive != nullptr && m_show_inactive->isChecked();
}

void ManagerWindow::on_button(int row, int button) {
    // The toggle button comes after however many buttons the subclass has, so its index is
    // remembered by reset_row_buttons. Without a toggle button the index is -1, which no button
    // has.
    if (button == m_toggle_button) {
        toggle_row(row);
    } else {
        on_row_button(row, button);
    }
}

// Writes the opposite of the flag as loaded. A refusal and an exception both leave the list as it
// stands; success reloads it, so the button text and the italics follow the new state.
void ManagerWindow::toggle_row(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const int record = m_model->record_at(row);
    try {
        if (!m_db->set_reference_active(reference_kind(), record_id(record), !is_active(record))) {
            platform::Dialogs::error(this, "Error", m_texts.update_failed);
            return;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QString::fromUtf8(e.what()));
        return;
    }
    load_records();
}

// Builds a fresh delegate whenever the set of buttons may have changed, which is at start-up and
// each time "Show inactive" is switched.
void ManagerWindow::reset_row_buttons() {
    std::vector<RowButton> buttons = row_buttons();
    // The second button deletes (see on_row_button): the Delete key presses it.
    if (buttons.size() > 1 && can_delete()) {
        buttons[1].deletes = true;
        if (buttons[1].name.isEmpty()) {
            buttons[1].name = "Delete";
        }
    }
    m_toggle_button = -1;
    if (showing_inactive()) {
        // Taken before push_back, so the current size is the index the new button will get: 2
        // after an edit and a delete button. Its own text is empty because it differs from row to
        // row; model_data supplies it under TOGGLE_TEXT_ROLE.
        m_toggle_button = static_cast<int>(buttons.size());
        buttons.push_back({"", QSize(80, 30), "gray", "darkgray", "white", 11, true, TOGGLE_TEXT_ROLE});
    }
    auto* delegate = new RowButtonDelegate(buttons, this);
    connect(delegate, &RowButtonDelegate::clicked, this,
            [this](const QModelIndex& index, int button) { on_button(index.row(), button); });
    // Return edits whatever the first button is called; a double-click does so only where rows react to
    // the pointer (the view's activated signal would tie the two together).
    delegate->attach(m_view, static_cast<int>(m_columns.size()) - 1);
    // The old delegate goes only after the new one has been attached, so the view is not left
    // using a deleted object.
    delete m_delegate;
    m_delegate = delegate;
    // Rows are as high as the tallest button plus 10 pixels: buttons 30 high give rows of 40. The
    // starting value of 25 keeps rows at 35 or more.
    int height = 25;
    for (const RowButton& button : buttons) {
        height = std::max(height, button.size.height());
    }
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(height + 10);
    m_view->viewport()->update();
}

// Fetches everything again and shows the full list, dropping any search in force. If fetching
// fails, the method returns before touching the count, the filter or the rows, and the previous
// list stays up.
void ManagerWindow::load_records() {
    int total = 0;
    try {
        total = fetch_records();
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to load %1: %2").arg(m_texts.plural, e.what()));
        return;
    }
    m_loaded = total;
    // The old filter yields positions in the previous records, which may now belong to others or
    // lie past the end.
    m_filter = RecordFilter();
    m_filter_ready = false;
    m_applied_query.reset();
    std::vector<int> all(static_cast<size_t>(total));
    // Unfiltered means every position in order: a total of 3 gives 0, 1, 2.
    std::iota(all.begin(), all.end(), 0);
    show_rows(all, false);
    // Ready before the first keystroke, but after the list has been painted.
    QTimer::singleShot(0, this, [this] { record_filter(); });
}

// The quiet counterpart of load_records for changes reported by the store. It keeps the search,
// the selected record and the scroll position, and it logs a failure instead of interrupting the
// user with a dialog. Changes to other kinds of record are ignored.
void ManagerWindow::follow_changes(const StoreChanges& changes) {
    static const std::pair<ReferenceKind, ChangeArea> AREAS[] = {
        {ReferenceKind::Client, ChangeArea::Clients},
        {ReferenceKind::BillingCode, ChangeArea::BillingCodes},
        {ReferenceKind::Location, ChangeArea::Locations},
        {ReferenceKind::BillingEntity, ChangeArea::BillingEntities},
    };
    const auto area = std::find_if(std::begin(AREAS), std::end(AREAS),
                                   [this](const auto& entry) { return entry.first == reference_kind(); });
    if (area == std::end(AREAS) || !changes.touches(area->second)) {
        return;
    }
    // The selection is remembered by id and before the fetch, because positions can shift: the
    // record in row 2 may come back in row 3 once another has been added above it.
    std::optional<int64_t> selected;
    if (const QModelIndex current = m_view->currentIndex();
        current.isValid() && current.row() < m_model->rowCount()) {
        selected = record_id(m_model->record_at(current.row()));
    }
    const int scrolled = m_view->verticalScrollBar()->value();
    int total = 0;
    try {
        total = fetch_records();
    } catch (const std::exception& e) {
        core::Logger::error(
            QStringLiteral("Failed to load %1: %2").arg(m_texts.plural, e.what()).toStdString());
        return;
    }
    m_loaded = total;
    m_filter = RecordFilter();
    m_filter_ready = false;
    // A query is set only if a search has run since the last load_records. It is matched against
    // the new records; one that normalises to nothing is counted as unfiltered.
    if (m_applied_query) {
        show_rows(record_filter().match(*m_applied_query),
                  !RecordFilter::normalise(*m_applied_query).isEmpty());
    } else {
        std::vector<int> all(static_cast<size_t>(total));
        std::iota(all.begin(), all.end(), 0);
        show_rows(all, false);
    }
    if (selected) {
        // Resetting the model has cleared the selection. If the record is gone or no longer
        // matches the search, nothing is selected.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (record_id(m_model->record_at(row)) == *selected) {
                m_view->setCurrentIndex(m_model->index(row, 0));
                m_view->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                             QItemSelectionModel::Rows);
                break;
            }
        }
    }
    // Laying out the new rows now brings the scroll range up to date; otherwise the saved value
    // could be cut to an outdated range. It is restored last because setCurrentIndex may scroll
    // the view.
    m_view->doItemsLayout();
    m_view->verticalScrollBar()->setValue(scrolled);
}

// Builds the filter on first use after a load and then reuses it. load_records queues a call for
// when the event loop is idle, and a search that comes sooner builds it itself. The returned
// reference shows other contents after the next load.
const RecordFilter& ManagerWindow::record_filter() {
    if (!m_filter_ready) {
        std::vector<QStringList> fields;
        fields.reserve(static_cast<size_t>(m_loaded));
        for (int i = 0; i < m_loaded; ++i) {
            fields.push_back(search_fields(i));
        }
        m_filter = RecordFilter(fields);
        m_filter_ready = true;
    }
    return m_filter;
}

void ManagerWindow::apply_search(const QString& query) {
    // Remembered even when blank: follow_changes repeats it after a fetch, and eventFilter
    // compares it with the entry's text.
    m_applied_query = query;
    show_rows(record_filter().match(query), !RecordFilter::normalise(query).isEmpty());
}

// m_loaded must already hold the new total, as both label texts use it. Three matches among 12
// locations read "Showing 3 of 12 locations", the full list "Total Locations: 12". The empty label
// also appears when a search matches nothing.
void ManagerWindow::show_rows(const std::vector<int>& records, bool filtered) {
    const int shown = static_cast<int>(records.size());
    m_model->set_records(records);
    m_list_stack->setCurrentWidget(shown == 0 ? static_cast<QWidget*>(m_empty_label) : m_view);
    m_count_label->setText(filtered ? m_texts.filtered.arg(shown).arg(m_loaded)
                                    : m_texts.total.arg(m_loaded));
}

bool ManagerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyRelease) {
        // The list follows every change of the text at once; a key after a reload (which shows the whole
        // list although the entry keeps its text) brings the filter back.
        if (!m_applied_query || *m_applied_query != m_search->text()) {
            apply_search(m_search->text());
        }
    } else if (m_view != nullptr && watched == m_view->viewport() && rows_react_to_pointer()) {
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex index = m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // The action buttons take no part in the row's highlight.
            const bool on_row = index.isValid() && index.column() != m_model->columnCount() - 1;
            // Empty space below the rows and the button column both give -1, which clears the
            // highlight.
            m_model->set_hovered_row(on_row ? index.row() : -1);
        } else if (event->type() == QEvent::Leave) {
            // No move event follows once the pointer is outside, so the last row would otherwise
            // stay highlighted.
            m_model->set_hovered_row(-1);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ManagerWindow::run(Command command) {
    if (command == Command::Refresh) {
        load_records();
        if (m_applied_query) {
            apply_search(*m_applied_query);
        }
    }
}

QAbstractItemView* ManagerWindow::list_view() const {
    return m_view;
}

// Fixes the meaning of the first two entries of row_buttons(): 0 edits and 1 deletes. Other
// indexes do nothing here.
void ManagerWindow::on_row_button(int row, int button) {
    if (button == 0) {
        edit_row(row);
    } else if (button == 1) {
        delete_row(row);
    }
}

void ManagerWindow::show_add_dialog() {
    // Without an id save_record adds a record instead of updating one.
    m_editing_id.reset();
    open_dialog(QStringLiteral("Add New %1").arg(m_texts.dialog_noun));
}

// Fetches the record by its id instead of using the listed copy, so the form starts from what is
// stored now. Nothing opens if the record is gone or the fetch fails.
void ManagerWindow::edit_row(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const int64_t id = record_id(m_model->record_at(row));
    try {
        if (!fetch_for_edit(id)) {
            platform::Dialogs::error(this, "Error", m_texts.not_found);
            return;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to load %1 data: %2").arg(m_texts.noun, e.what()));
        return;
    }
    // Set only after a successful fetch, and before open_dialog, because create_fields may ask
    // editing_id() whether to fill in the form.
    m_editing_id = id;
    open_dialog(QStringLiteral("Edit %1").arg(m_texts.dialog_noun));
}

void ManagerWindow::open_dialog(const QString& title) {
    if (m_dialog) {
        // Modal, so only reachable from code: one dialog at a time all the same.
        m_dialog->disconnect(this);
        // The signals are cut first: the old dialog's rejected would call forget_editing and clear
        // the id that edit_row has just set, and the edit would then be saved as a new record.
        m_dialog->close();
    }
    auto* dialog = new RecordDialog(window(), title, m_texts.dialog_size, m_texts.dialog_scrolls);
    m_dialog = dialog;
    connect(dialog, &RecordDialog::save_requested, this, &ManagerWindow::save_record);
    connect(dialog, &QDialog::rejected, this, &ManagerWindow::forget_editing);
    // The subclass adds its fields and returns the one that gets the keyboard focus, for locations
    // the city entry.
    QWidget* first = create_fields(dialog);
    dialog->open_with_focus(first);
}

void ManagerWindow::forget_editing() {
    m_editing_id.reset();
}

// Checks the form, then updates or adds depending on m_editing_id. validate() must come first,
// since a subclass may keep parsed values there for the write, as LocationsManager does with its
// fee. When the check or the write fails, the dialog stays open with the typed text.
void ManagerWindow::save_record() {
    if (!m_dialog) {
        return;
    }
    const QString problem = validate();
    if (!problem.isEmpty()) {
        platform::Dialogs::error(m_dialog, "Error", problem);
        return;
    }
    try {
        const QString name = saved_name();
        if (m_editing_id) {
            if (!update_record(*m_editing_id)) {
                platform::Dialogs::error(m_dialog, "Error", m_texts.update_failed);
                return;
            }
            platform::Dialogs::information(m_dialog, "Success", m_texts.updated.arg(name));
        } else {
            // Asked only when adding. True means the matter is settled, whether by activating,
            // cancelling or an error shown, and no record may be created.
            if (offered_inactive_twin()) {
                return;
            }
            create_record();
            platform::Dialogs::information(m_dialog, "Success", m_texts.added.arg(name));
        }
    } catch (const StaleWrite& e) {
        // The dialog stays open with what was typed.
        platform::Dialogs::warning(m_dialog, "Changed by Another User", QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        platform::Dialogs::error(m_dialog, "Error",
                                 QStringLiteral("Failed to save %1: %2").arg(m_texts.noun, e.what()));
        return;
    }
    // The id and m_dialog are cleared before the dialog closes, so a repeated save request finds
    // no dialog and returns at once.
    m_editing_id.reset();
    RecordDialog* dialog = m_dialog;
    m_dialog = nullptr;
    dialog->disconnect(this);
    dialog->accept();
    load_records();
}

// Looks for an inactive record with the typed name before a new one is added. Returns false if
// save_record should go on and create the record, true if it must stop.
bool ManagerWindow::offered_inactive_twin() {
    const QString name = saved_name();
    const std::optional<ReferenceMatch> twin = m_db->find_reference(reference_kind(), name.toStdString());
    // An active record of the same name is not handled here; create_record goes ahead and the
    // store decides.
    if (!twin || twin->active) {
        return false;
    }
    if (names_may_repeat()) {
        // Another person may share the name: only the user can tell, and either answer keeps what was typed
        // from being lost in someone else's record.
        enum { Activate, AddNew, Cancel };
        // The enum values follow the order of the button texts. Name and noun go through a single
        // arg() call, so a name that itself contains "%2" is not filled in a second time.
        const int answer = platform::Dialogs::ask_choice(
            m_dialog, "Inactive Record",
            QStringLiteral("%1 exists but is inactive.\n\nActivate brings that %2 back as it was stored; "
                           "Add New adds another %2 of the same name with the details typed here.")
                .arg(name, m_texts.noun),
            {"Activate", "Add New", "Cancel"}, Activate, Cancel);
        if (answer == AddNew) {
            return false;
        }
        // Cancel creates nothing and leaves the dialog open with the typed text.
        if (answer != Activate) {
            return true;
        }
    } else if (!platform::Dialogs::ask_yes_no(
                   m_dialog, "Inactive Record",
                   QStringLiteral("%1 exists but is inactive. Activate it instead of adding it again?")
                       .arg(name))) {
        return true;
    }
    // Only the active flag is written. Other details typed in the dialog are dropped when it
    // closes below.
    if (!m_db->set_reference_active(reference_kind(), twin->id, true)) {
        platform::Dialogs::error(m_dialog, "Error", m_texts.update_failed);
        return true;
    }
    platform::Dialogs::information(m_dialog, "Success", QStringLiteral("%1 is active again.").arg(name));
    RecordDialog* dialog = m_dialog;
    // Closes in the same order as save_record. m_editing_id needs no reset, because this runs only
    // while adding, when it is empty.
    m_dialog = nullptr;
    dialog->disconnect(this);
    dialog->accept();
    load_records();
    return true;
}

void ManagerWindow::delete_row(int row) {
    if (!can_delete() || row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const int record = m_model->record_at(row);
    // Id and name are taken before the question and the delete, because the messages afterwards
    // still need them and a reload may put another record at this position.
    const int64_t id = record_id(record);
    const QString name = record_name(record);
    if (!confirm_delete(record)) {
        return;
    }
    try {
        if (!delete_record(id)) {
            platform::Dialogs::error(this, "Error", m_texts.delete_failed);
            return;
        }
    } catch (const StaleWrite& e) {
        platform::Dialogs::warning(this, "Changed by Another User", QString::fromUtf8(e.what()));
        // Shows the record as it is now, so the user can look at the other change before trying
        // again. Other failures leave the list alone.
        load_records();
        return;
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to delete %1: %2").arg(m_texts.noun, e.what()));
        return;
    }
    // The store withdraws a record that invoices use instead of deleting it; say which one happened.
    bool withdrawn = false;
    try {
        // Any value, active or not, means that the record still exists and was therefore
        // withdrawn; a deleted one has none. An error here affects only which message is shown, as
        // the delete call has already succeeded.
        withdrawn = m_db->get_reference_active(reference_kind(), id).has_value();
    } catch (const std::exception&) {
        withdrawn = false;
    }
    if (withdrawn) {
        platform::Dialogs::information(
            this, "Made Inactive",
            QStringLiteral("%1 is used by invoices, so it was made inactive; it can "
                           "be activated again from Show inactive.")
                .arg(name));
    } else {
        platform::Dialogs::information(this, "Success", m_texts.deleted.arg(name));
    }
    load_records();
}

} // namespace gui
