/*
 * Builds the invoice history page and carries out its actions on the invoices listed. Invoices
 * come from the database page by page into the list model, which the table shows through the
 * search, status, period and id filters. The first page is read at once and the rest from a
 * zero-interval timer, while changes by other users are read by a second timer into separate
 * buffers and swapped in when complete. A full reload cancels such a background read, and a change
 * that arrives during either read is remembered and followed afterwards. Editing, payments, status
 * changes, emailing and deleting run through dialogs and other windows, whose results lead back to
 * a full reload.
 */
#include "gui/invoices/history/invoice_history_manager.h"

#include "core/csv_writer.h"
#include "core/date.h"
#include "core/errors.h"
#include "core/invoice_file_name.h"
#include "core/invoice_filter.h"
#include "core/money.h"
#include "core/receivables.h"
#include "database/database_manager.h"
#include "gui/invoices/editor/invoice_editor.h"
#include "gui/invoices/history/bulk_status_dialog.h"
#include "gui/invoices/history/invoice_detail_window.h"
#include "gui/invoices/history/invoice_list_model.h"
#include "gui/invoices/history/status_change_dialog.h"
#include "gui/invoices/invoice_email_manager.h"
#include "gui/invoices/invoice_printer.h"
#include "gui/widgets/row_button_delegate.h"
#include "gui/widgets/widget_helpers.h"
#include "pdf/atomic_file.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

// The first entry must stay the one that means no status filter, because status_of compares with
// first(). The other texts are passed to the filter as they are, so they must be spelled like the
// stored statuses.
const QStringList STATUS_CHOICES = {"All Statuses", "Draft", "Sent", "Paid", "Cancelled"};
// A choice added here needs a period at the same place in PERIODS, since period_of uses the
// position found here as an index there.
const QStringList PERIOD_CHOICES = {"All Time", "This Week", "This Month", "Last Month", "Last 3 Months"};
// In the order of PERIOD_CHOICES.
constexpr core::Period PERIODS[] = {core::Period::AllTime, core::Period::ThisWeek, core::Period::ThisMonth,
                                    core::Period::LastMonth, core::Period::Last3Months};

// The status box's text as a filter: every status for the first choice, otherwise the text itself (a
// typed text matches only a status stored exactly so).
std::optional<std::string> status_of(const QString& text) {
    if (text == STATUS_CHOICES.first()) {
        return std::nullopt;
    }
    return text.toStdString();
}

// The period box's text as a period; a typed text that is none of the choices filters nothing.
core::Period period_of(const QString& text) {
    // For example, "Last Month" is found at 3 and gives PERIODS[3], LastMonth. Typed text that is
    // not in the list gives -1, which must not reach the array.
    const qsizetype at = PERIOD_CHOICES.indexOf(text);
    return at < 0 ? core::Period::AllTime : PERIODS[at];
}
// Status is 80 rather than 70 so that a bold "Cancelled" is not cut short.
constexpr int COLUMN_WIDTHS[] = {100, 70, 160, 100, 80, 50, 80, 80, 120};
// Minimum height in pixels of the stack that holds both the table and the empty message, so the
// page does not shrink when the message takes the table's place.
constexpr int LIST_HEIGHT = 400;
// Used both as the table's fixed row height and to work out how many rows fill the screen in
// load_invoices. The two must agree, or the first page could be too short for a tall window.
constexpr int ROW_HEIGHT = 34;
// The first page is at least this long; later pages are read one per turn of the event loop, each short
// enough that typing and scrolling between them stay smooth.
constexpr int64_t FIRST_PAGE_ROWS = 100;
constexpr int64_t LATER_PAGE_ROWS = 4000;

using gui::qs;

// The text holds emoji as UTF-8 bytes, hence fromUtf8. The caller makes the field the label's
// buddy once the field exists.
QLabel* filter_label(QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(gui::font_of(12));
    return label;
}

// Makes an editable box whose typed text is never added to its choices. on_filter_changed relies
// on that, as it tells a real choice from typed text by looking it up in the list.
QComboBox* filter_combo(QWidget* parent, const char* name, const char* accessible,
                        const QStringList& choices) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    gui::name_control(combo, accessible);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(choices);
    combo->setFixedWidth(130);
    return combo;
}

// The font and minimum height are set after make_button returns, so they override whatever it
// chose for them.
QPushButton* bar_button(QWidget* parent, const char* name, const char* text, const char* accessible,
                        const char* color, const char* hover) {
    QPushButton* button = gui::make_button(parent, {name, text, color, hover, accessible});
    button->setFont(gui::font_of(12, true));
    button->setMinimumHeight(35);
    return button;
}

// Gives the creation day in ISO form for the exported list. A missing value gives an empty cell,
// and a value that cannot be read as a day is exported unchanged, so nothing stored is lost from
// the file.
std::string csv_created_day(const std::optional<std::string>& created_at) {
    if (!created_at) {
        return {};
    }
    const auto day = core::created_at_day(*created_at);
    return day ? core::to_iso(*day) : *created_at;
}

} // namespace

// The order matters. The layout must exist before the create functions, which fetch it through
// layout() and append to it, so the order of their calls is the order down the page. The table,
// model, filter boxes and both timers must exist before load_invoices, which uses them all.
InvoiceHistoryManager::InvoiceHistoryManager(QWidget* frame, DatabaseManager* db) : QWidget(frame), m_db(db) {
    setObjectName("invoice_history_manager");
    initialize_email_manager();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    create_header(this);
    create_filter_bar(this);
    m_restriction_bar = new QWidget(this);
    m_restriction_bar->setObjectName("restriction_bar");
    auto* restriction = new QHBoxLayout(m_restriction_bar);
    restriction->setContentsMargins(0, 0, 0, 0);
    m_restriction_label = new QLabel(m_restriction_bar);
    m_restriction_label->setObjectName("restriction_label");
    m_restriction_label->setFont(gui::font_of(11, true));
    auto* show_all = new QPushButton("Show All Invoices", m_restriction_bar);
    show_all->setObjectName("show_all_invoices_button");
    show_all->setAccessibleName("Show All Invoices");
    connect(show_all, &QPushButton::clicked, this, &InvoiceHistoryManager::show_all_invoices);
    restriction->addWidget(m_restriction_label);
    restriction->addStretch(1);
    restriction->addWidget(show_all);
    // Hidden until show_only_invoices limits the list to certain ids; show_all_invoices hides it
    // again.
    m_restriction_bar->hide();
    layout->addWidget(m_restriction_bar);
    create_list(this);
    create_action_bar(this);
    m_page_timer = new QTimer(this);
    // An interval of 0 fires once per turn of the event loop after waiting events are handled, so
    // input gets its turn between two pages.
    m_page_timer->setInterval(0);
    connect(m_page_timer, &QTimer::timeout, this, [this] {
        // Stops when there is nothing left to load, when a page fails, or when the page just read
        // was the last. The first test also protects load_next_page, which needs a position to
        // read from.
        if (!is_loading() || !load_next_page(LATER_PAGE_ROWS) || !is_loading()) {
            m_page_timer->stop();
        }
    });
    m_live_timer = new QTimer(this);
    m_live_timer->setInterval(0);
    connect(m_live_timer, &QTimer::timeout, this, &InvoiceHistoryManager::load_live_page);
    load_invoices();
}

// Defined here, where InvoiceEmailManager is a complete type, as destroying m_email_manager
// requires.
InvoiceHistoryManager::~InvoiceHistoryManager() = default;

void InvoiceHistoryManager::initialize_email_manager() {
    m_email_manager = std::make_unique<InvoiceEmailManager>(m_db);
}

void InvoiceHistoryManager::create_header(QWidget* parent) {
    auto* row = new QHBoxLayout();
    auto* title = new QLabel(QString::fromUtf8("📋 Invoice History & Management"), parent);
    title->setObjectName("history_title");
    title->setFont(gui::font_of(24, true));
    row->addWidget(title);
    row->addStretch(1);
    // These zeros are replaced during construction, when load_invoices calls update_stats.
    m_stats_label = new QLabel("Total: 0 | Draft: 0 | Sent: 0 | Paid: 0", parent);
    m_stats_label->setObjectName("stats_label");
    m_stats_label->setFont(gui::font_of(11));
    m_stats_label->setStyleSheet("color: gray;");
    // Wraps before the title would be cut short.
    m_stats_label->setWordWrap(true);
    m_stats_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_stats_label);
    // The cast holds because the constructor installs a QVBoxLayout before calling this; another
    // kind of layout there would break the other create functions too.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void InvoiceHistoryManager::create_filter_bar(QWidget* parent) {
    auto* row = new QHBoxLayout();
    auto* search_label = filter_label(parent, "🔍 Search:");
    m_search = new QLineEdit(parent);
    m_search->setObjectName("search_entry");
    m_search->setAccessibleName("Search");
    m_search->setPlaceholderText("Invoice #, client name, billing entity...");
    m_search->setFixedWidth(250);
    search_label->setBuddy(m_search);
    // Filters at every change of the text, also when code sets it. The lambda drops the text
    // argument because apply_filters reads all three filter fields itself.
    connect(m_search, &QLineEdit::textChanged, this, [this] { apply_filters(); });
    row->addWidget(search_label);
    row->addWidget(m_search);

    auto* status_label = filter_label(parent, "📊 Status:");
    m_status_filter = filter_combo(parent, "status_filter", "Status", STATUS_CHOICES);
    status_label->setBuddy(m_status_filter);
    // textActivated reports a choice made by the user and not one set by code, so code that
    // changes the box must call apply_filters itself.
    connect(m_status_filter, &QComboBox::textActivated, this, &InvoiceHistoryManager::on_filter_changed);
    row->addSpacing(10);
    row->addWidget(status_label);
    row->addWidget(m_status_filter);

    auto* period_label = filter_label(parent, "📅 Period:");
    m_period_filter = filter_combo(parent, "period_filter", "Period", PERIOD_CHOICES);
    period_label->setBuddy(m_period_filter);
    connect(m_period_filter, &QComboBox::textActivated, this, &InvoiceHistoryManager::on_filter_changed);
    row->addSpacing(10);
    row->addWidget(period_label);
    row->addWidget(m_period_filter);
    row->addStretch(1);

    auto* refresh = new QPushButton(QString::fromUtf8("🔄 Refresh"), parent);
    refresh->setObjectName("refresh_button");
    refresh->setAccessibleName("Refresh");
    connect(refresh, &QPushButton::clicked, this, &InvoiceHistoryManager::refresh_invoices);
    row->addWidget(refresh);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void InvoiceHistoryManager::create_list(QWidget* parent) {
    m_model = new gui::InvoiceListModel(this);
    // The model gets a way to fetch the client names rather than the names, so it decides when the
    // query runs. The lambda captures the database pointer and not the page.
    m_model->set_client_names_source([db = m_db] { return db->get_invoice_client_names(); });
    m_table = new QTableView(parent);
    m_table->setObjectName("invoice_table");
    m_table->setAccessibleName("Invoices");
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the view receive mouse moves with no button held, so that hovering over the drawn
    // buttons can be noticed.
    m_table->setMouseTracking(true);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    // Every row is the same height, so the view never measures rows it does not show.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(false);
    // COLUMN_WIDTHS is indexed by the model's column number, so a column added to the model needs
    // its width there, in the same position.
    for (int column = 0; column < gui::InvoiceListModel::COLUMN_COUNT; ++column) {
        m_table->horizontalHeader()->resizeSection(column, COLUMN_WIDTHS[column]);
    }
    m_open_delegate = new gui::RowButtonDelegate(
        {gui::RowButton{QString::fromUtf8("📂 Open"), QSize(100, 26), "blue", "darkblue"}}, m_table);
    // "Delete" is offered by the row's menu and the Delete key only; it draws no button.
    m_open_delegate->add_menu_action("Delete", true);
    // Return stays the view's: its activated signal opens the row, as it always did.
    m_open_delegate->attach(m_table, gui::InvoiceListModel::Action, false);
    connect(m_open_delegate, &gui::RowButtonDelegate::clicked, this,
            [this](const QModelIndex& index, int button) {
                // Button 0 is Open, the one drawn button. Any other number is taken as the Delete
                // menu action, so a further button or menu action needs a branch of its own here,
                // or it would delete the invoice.
                if (button == 0) {
                    open_row(index.row());
                } else if (index.row() < m_model->rowCount()) {
                    // A copy: the delete reloads the list the reference points into.
                    delete_invoice(Invoice(m_model->invoice_at(index.row())));
                }
            });
    // On platforms where a double click also activates an item, both this and the next connection
    // call open_row. The second call does no harm: open_invoice finds the window already open and
    // just raises it.
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { open_row(index.row()); });
    connect(m_table, &QTableView::activated, this,
            [this](const QModelIndex& index) { open_row(index.row()); });

    m_empty_label = new QLabel(parent);
    m_empty_label->setObjectName("empty_label");
    m_empty_label->setAlignment(Qt::AlignCenter);
    m_empty_label->setFont(gui::font_of(14));
    m_empty_label->setStyleSheet("color: gray;");

    // addWidget makes the stack the parent of the table and the label, and display_invoices relies
    // on this to reach the stack through the table's parent.
    auto* stack = new QStackedWidget(parent);
    stack->setObjectName("list_stack");
    stack->setMinimumHeight(LIST_HEIGHT);
    stack->addWidget(m_table);
    stack->addWidget(m_empty_label);
    static_cast<QVBoxLayout*>(layout())->addWidget(stack, 1);
}

void InvoiceHistoryManager::create_action_bar(QWidget* parent) {
    auto* row = new QHBoxLayout();
    auto* bulk = bar_button(parent, "bulk_status_button", "📊 Bulk Status Update", "Bulk Status Update",
                            "purple", "darkviolet");
    connect(bulk, &QPushButton::clicked, this, &InvoiceHistoryManager::show_bulk_status_dialog);
    auto* export_list =
        bar_button(parent, "export_list_button", "📤 Export List", "Export List", "orange", "darkorange");
    connect(export_list, &QPushButton::clicked, this, &InvoiceHistoryManager::export_invoice_list);
    auto* create = bar_button(parent, "create_invoice_button", "➕ Create New Invoice", "Create New Invoice",
                              "green", "darkgreen");
    connect(create, &QPushButton::clicked, this, &InvoiceHistoryManager::create_new_invoice);
    row->addWidget(bulk);
    row->addWidget(export_list);
    row->addStretch(1);
    row->addWidget(create);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// Starts the list over. The first page is read before this returns, so callers can use its rows at
// once, but the rest arrives later from m_page_timer. Code that needs the whole list must call
// finish_loading first.
void InvoiceHistoryManager::load_invoices() {
    m_page_timer->stop();
    // A fresh read of everything makes one for other users' changes needless.
    m_live_timer->stop();
    m_live_next.reset();
    m_live_invoices.clear();
    m_live_paid.clear();
    m_follow_again = false;
    m_model->begin_load();
    // A default position means the start of the list. It is set before update_stats, so the label
    // says that loading is under way, and before load_next_page, which dereferences it.
    m_next_page.emplace();
    update_stats();
    // Enough rows to fill the tallest window on this screen, so the first paint shows no gap.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With 1040 pixels available this gives 1040 / 34 + 1 = 31 rows, so the minimum of 100
    // decides; from 3400 pixels on, the screen's own figure (101) is the larger. The extra row
    // covers one that is cut off at the bottom, and without a screen the minimum alone counts.
    const int screen_rows = screen == nullptr ? 0 : screen->availableGeometry().height() / ROW_HEIGHT + 1;
    // Room is reserved and the timer started only if the first page was read and more remain. A
    // short list is complete here and costs no count query.
    if (load_next_page(std::max<int64_t>(FIRST_PAGE_ROWS, screen_rows)) && is_loading()) {
        try {
            m_model->reserve(static_cast<size_t>(m_db->count_invoices()));
        } catch (const std::exception& e) {
            // Only the room is missing; the pages still arrive.
            std::cout << "Error counting invoices: " << e.what() << std::endl;
        }
        m_page_timer->start();
    }
    // The boxes keep their texts over a reload, so the same filters are applied again, now with
    // today's date and with any typed text that was still waiting.
    apply_filters();
}

// Reads one page of at most the given rows and appends it to the model. m_next_page must hold a
// position on entry. Returns false when the read fails; the load then ends with the pages already
// appended kept in the list.
bool InvoiceHistoryManager::load_next_page(int64_t rows) {
    InvoicePage page;
    try {
        page = m_db->get_invoice_page(*m_next_page, rows);
    } catch (const std::exception& e) {
        std::cout << "Error loading invoices: " << e.what() << std::endl;
        end_load();
        return false;
    }
    // Without a following position the old one is kept rather than emptied, because an empty
    // m_next_page means that the load is over, and that is for end_load to establish.
    if (!page.next) {
        page.next = *m_next_page;
    }
    m_next_page = page.next;
    m_model->append_page(std::move(page.invoices), page.paid_cents);
    if (page.complete) {
        end_load();
    }
    display_invoices();
    return true;
}

// Ends a load, whether it reached the last page or failed, so the loaded signal does not by itself
// mean that every invoice was read.
void InvoiceHistoryManager::end_load() {
    m_page_timer->stop();
    // Must come before update_stats, which would otherwise still show the loading text, and before
    // follow_changes, which would otherwise only put itself off again.
    m_next_page.reset();
    update_stats();
    // Runs from the event loop, after the current work has finished. With the model as context,
    // the call is dropped if the model is destroyed first.
    QTimer::singleShot(0, m_model, &gui::InvoiceListModel::prepare_keys);
    emit loaded();
    if (m_follow_again) {
        // Cleared before the call, because follow_changes may set it again. However many changes
        // arrived during the load, one new read covers them all.
        m_follow_again = false;
        follow_changes();
    }
}

// Begins a background read of the whole list into m_live_invoices and m_live_paid, leaving the
// shown list alone until the read is complete. During another read it only sets a flag: pages
// already read may predate the change, so a further read has to follow.
void InvoiceHistoryManager::follow_changes() {
    if (is_loading() || is_following()) {
        m_follow_again = true;
        return;
    }
    m_live_next.emplace();
    m_live_invoices.clear();
    m_live_paid.clear();
    m_live_timer->start();
}

// Reads one page of the background list per timer tick. A failure throws away what was gathered,
// since putting in half a list would make the remaining invoices vanish from view.
void InvoiceHistoryManager::load_live_page() {
    if (!is_following()) {
        m_live_timer->stop();
        return;
    }
    InvoicePage page;
    try {
        page = m_db->get_invoice_page(*m_live_next, LATER_PAGE_ROWS);
    } catch (const std::exception& e) {
        // The list shown stays; the next change or Refresh reads it again.
        std::cout << "Error loading invoices: " << e.what() << std::endl;
        m_live_timer->stop();
        m_live_next.reset();
        m_live_invoices.clear();
        m_live_paid.clear();
        return;
    }
    m_live_next = page.next ? page.next : *m_live_next;
    std::move(page.invoices.begin(), page.invoices.end(), std::back_inserter(m_live_invoices));
    m_live_paid.insert(page.paid_cents.begin(), page.paid_cents.end());
    if (page.complete) {
        m_live_timer->stop();
        // Reset before the swap, so the read counts as finished when the changes_loaded signal
        // goes out and when follow_changes is called below.
        m_live_next.reset();
        put_live_list_in_place();
        if (m_follow_again) {
            m_follow_again = false;
            follow_changes();
        }
    }
}

// Swaps in the list read in the background while keeping the selection, current cell and scroll
// position. All of these must be noted before replace_invoices, because row numbers mean something
// else afterwards.
void InvoiceHistoryManager::put_live_list_in_place() {
    // What the user has in view is found again by invoice id, wherever the rows moved.
    std::set<int64_t> selected;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        selected.insert(m_model->invoice_at(index.row()).id);
    }
    // Ids are positive: 0 stands for none.
    const QModelIndex current = m_table->currentIndex();
    const int64_t current_id = current.isValid() ? m_model->invoice_at(current.row()).id : 0;
    const int current_column = current.isValid() ? current.column() : 0;
    const int scrolled = m_table->verticalScrollBar()->value();
    const int top_row = m_table->rowAt(0);
    // A list scrolled to its very top records no invoice, so it stays at the top and newly arrived
    // invoices come into view. If it is scrolled down, the invoice at the top edge is remembered
    // and brought back there.
    const int64_t top_id = scrolled > 0 && top_row >= 0 ? m_model->invoice_at(top_row).id : 0;

    const int64_t changed = m_model->replace_invoices(std::move(m_live_invoices), std::move(m_live_paid));
    // Moving from a container leaves its content unspecified, so both are set to empty for the
    // next read.
    m_live_invoices = {};
    m_live_paid = {};

    QItemSelection selection;
    int new_current = -1;
    int new_top = -1;
    // One pass over the shown rows finds all three. An invoice that is gone or no longer passes
    // the filters is not met, so it drops out of the selection.
    for (int row = 0; row < m_model->shown_count(); ++row) {
        const int64_t id = m_model->invoice_at(row).id;
        if (selected.count(id) > 0) {
            selection.select(m_model->index(row, 0),
                             m_model->index(row, gui::InvoiceListModel::COLUMN_COUNT - 1));
        }
        if (current_id != 0 && id == current_id) {
            new_current = row;
        }
        if (top_id != 0 && id == top_id) {
            new_top = row;
        }
    }
    if (new_current >= 0) {
        // NoUpdate moves the current cell without touching the selection, which is then replaced
        // in one step below. An empty selection there clears the old one.
        m_table->selectionModel()->setCurrentIndex(m_model->index(new_current, current_column),
                                                   QItemSelectionModel::NoUpdate);
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    display_invoices();
    // The scroll bar knows the new length only once the view has laid the rows out.
    m_table->doItemsLayout();
    if (new_top >= 0) {
        m_table->scrollTo(m_model->index(new_top, 0), QAbstractItemView::PositionAtTop);
    } else {
        // Reached when the list was at its top or the remembered invoice is no longer shown. The
        // old value is then the nearest guess, and the scroll bar limits it to the new range.
        m_table->verticalScrollBar()->setValue(scrolled);
    }
    update_stats();
    QTimer::singleShot(0, m_model, &gui::InvoiceListModel::prepare_keys);
    emit changes_loaded(changed);
}

// Reads all remaining pages without returning to the event loop, so the window does not respond
// meanwhile. A failed page ends it, because load_next_page then returns false. It does nothing
// when no load is running.
void InvoiceHistoryManager::finish_loading() {
    while (is_loading() && load_next_page(LATER_PAGE_ROWS)) {
    }
}

void InvoiceHistoryManager::refresh_invoices() {
    load_invoices();
}

// Builds one filter from the three fields and hands it to the model. Today's date is passed along
// because periods such as "This Week" depend on it. The empty message is chosen each time, even
// when rows are shown, so it is right when display_invoices needs it.
void InvoiceHistoryManager::apply_filters() {
    const core::InvoiceFilter filter(m_search->text().toStdString(),
                                     status_of(m_status_filter->currentText()),
                                     period_of(m_period_filter->currentText()));
    m_model->apply_filter(filter, core::today());
    m_empty_label->setText(
        filter.is_narrowing() || m_model->has_id_restriction()
            ? "No invoices match your current filters.\nTry adjusting your search or filter "
              "criteria."
            : "No invoices found.\nCreate your first invoice to get started!");
    display_invoices();
}

void InvoiceHistoryManager::display_invoices() {
    auto* stack = static_cast<QStackedWidget*>(m_table->parentWidget());
    // The cast gives both branches a common type, as a label pointer and a table pointer do not
    // convert to each other.
    stack->setCurrentWidget(m_model->shown_count() == 0 ? static_cast<QWidget*>(m_empty_label) : m_table);
}

void InvoiceHistoryManager::on_filter_changed(const QString& text) {
    // The sender is null when this is called directly rather than by a signal; the filters are
    // then applied without looking at the text.
    auto* combo = qobject_cast<QComboBox*>(sender());
    // A choice from the list filters; typed text waits for the next filtering.
    if (combo != nullptr && combo->findText(text) < 0) {
        return;
    }
    apply_filters();
}

// Counts every invoice loaded, not just those the filters let through. Ten invoices with 4 drafts,
// 3 sent, 2 paid and 1 cancelled give "Total: 10 | Draft: 4 | Sent: 3 | Paid: 2 | Cancelled: 1";
// without a cancelled one the last part is left out. An invoice with a missing or other status
// adds to the total alone.
void InvoiceHistoryManager::update_stats() {
    if (is_loading()) {
        m_stats_label->setText(QString::fromUtf8("Loading…"));
        return;
    }
    int64_t draft = 0;
    int64_t sent = 0;
    int64_t paid = 0;
    int64_t cancelled = 0;
    const auto& all = m_model->invoices();
    for (const Invoice& inv : all) {
        const std::string& status = inv.status ? *inv.status : std::string();
        draft += status == "Draft";
        sent += status == "Sent";
        paid += status == "Paid";
        cancelled += status == "Cancelled";
    }
    QString text = QStringLiteral("Total: %1 | Draft: %2 | Sent: %3 | Paid: %4")
                       .arg(all.size())
                       .arg(draft)
                       .arg(sent)
                       .arg(paid);
    if (cancelled > 0) {
        text += QStringLiteral(" | Cancelled: %1").arg(cancelled);
    }
    m_stats_label->setText(text);
}

const std::vector<Invoice>& InvoiceHistoryManager::invoices_data() const {
    return m_model->invoices();
}

// Copies the shown invoices in the order of the rows, so the result outlives a reload. While a
// load is running it holds matches from the pages read so far.
std::vector<Invoice> InvoiceHistoryManager::filtered_invoices() const {
    std::vector<Invoice> shown;
    shown.reserve(static_cast<size_t>(m_model->shown_count()));
    for (int row = 0; row < m_model->shown_count(); ++row) {
        shown.push_back(m_model->invoice_at(row));
    }
    return shown;
}

void InvoiceHistoryManager::open_row(int row) {
    // Rows come from view signals and may be -1 for an invalid index, so the range is checked
    // before the model is asked.
    if (row < 0 || row >= m_model->shown_count()) {
        return;
    }
    open_invoice(m_model->invoice_at(row));
}

// Picks the modal dialog that is on top, if there is one, so a new message opens over it instead
// of behind it. Otherwise the parent is the page's top-level window.
QWidget* InvoiceHistoryManager::_dialog_parent() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return window();
}

// Allows one detail window at a time. While one is open it is raised, whichever invoice it shows,
// and the record passed in is not used.
void InvoiceHistoryManager::open_invoice(const Invoice& record) {
    if (m_detail_window) {
        m_detail_window->raise();
        return;
    }
    std::vector<StatusChange> history;
    try {
        history = m_db->get_status_history(record.id);
    } catch (const std::exception& e) {
        // The window still shows the invoice; only its history is missing.
        std::cout << "Error loading status history: " << e.what() << std::endl;
    }
    try {
        // The window takes its own copy of the record, so a reference into the list is enough here
        // and a later reload does not affect what it shows.
        auto* detail = new InvoiceDetailWindow(window(), record, std::move(history), m_db);
        connect(detail, &InvoiceDetailWindow::payments_changed, this,
                &InvoiceHistoryManager::on_payments_changed);
        connect(detail, &InvoiceDetailWindow::edit_requested, this, &InvoiceHistoryManager::edit_invoice);
        connect(detail, &InvoiceDetailWindow::change_status_requested, this,
                &InvoiceHistoryManager::change_invoice_status);
        connect(detail, &InvoiceDetailWindow::email_requested, this, &InvoiceHistoryManager::email_invoice);
        connect(detail, &InvoiceDetailWindow::export_requested, this,
                &InvoiceHistoryManager::export_invoice_pdf);
        connect(detail, &InvoiceDetailWindow::print_requested, this, &InvoiceHistoryManager::print_invoice);
        connect(detail, &InvoiceDetailWindow::delete_requested, this, &InvoiceHistoryManager::delete_invoice);
        m_detail_window = detail;
        detail->show();
    } catch (const std::exception& e) {
        std::cout << "Error opening invoice: " << e.what() << std::endl;
    }
}

// Reloads the list and opens the invoice in a new window, so that both show the status and balance
// after the payment.
void InvoiceHistoryManager::on_payments_changed(int64_t invoice_id) {
    if (m_detail_window) {
        // Closed now rather than later: the reopened window must not find the old one still open.
        QPointer<InvoiceDetailWindow> old = m_detail_window;
        m_detail_window = nullptr;
        old->close();
    }
    // Reads again before reopening, as the new window is built from the list's record and the old
    // one predates the payment.
    refresh_invoices();
    // Searches at most twice. With 5000 invoices and a first page of 100, an invoice in that page
    // is found at once; one further down is missed, the remaining pages are read, and the second
    // pass finds it. If that pass misses too, the invoice is gone and no window opens.
    for (bool whole = false;; whole = true) {
        for (const Invoice& inv : m_model->invoices()) {
            if (inv.id == invoice_id) {
                open_invoice(inv);
                return;
            }
        }
        if (whole || !is_loading()) {
            return;
        }
        // An older invoice than the first page holds.
        finish_loading();
    }
}

// Limits the list to the given ids and shows the caption with a button to lift the limit. The
// search, status and period fields keep their values and still apply, so fewer invoices than ids
// may appear.
void InvoiceHistoryManager::show_only_invoices(const std::vector<int64_t>& ids, const QString& caption) {
    m_model->set_id_restriction(std::set<int64_t>(ids.begin(), ids.end()));
    m_restriction_label->setText(caption);
    m_restriction_bar->show();
    apply_filters();
}

void InvoiceHistoryManager::show_all_invoices() {
    // No value lifts the limit; an empty set would still be a restriction, to no ids.
    m_model->set_id_restriction(std::nullopt);
    m_restriction_bar->hide();
    apply_filters();
}

// Preparation can refuse the edit, and then nothing opens. When it reports Reverted, the list is
// reloaded, but after the editor has received the record, because a reload replaces the list that
// the reference may point into.
void InvoiceHistoryManager::edit_invoice(const Invoice& record) {
    const InvoiceEditor::Entry entry = InvoiceEditor::prepare_for_editing(_dialog_parent(), m_db, record);
    if (entry == InvoiceEditor::Entry::Refused) {
        return;
    }
    open_invoice_editor(record);
    if (entry == InvoiceEditor::Entry::Reverted) {
        refresh_invoices();
    }
}

// The list reloads whenever the editor reports a save. The editor is returned so that the caller
// can work with it further.
InvoiceEditor* InvoiceHistoryManager::open_invoice_editor(const Invoice& record) {
    InvoiceEditor* editor = InvoiceEditor::open_invoice_editor(window(), m_db, record);
    connect(editor, &InvoiceEditor::invoice_saved, this, &InvoiceHistoryManager::refresh_invoices);
    return editor;
}

void InvoiceHistoryManager::change_invoice_status(const Invoice& record) {
    // A missing status counts as Draft here, whereas the bulk update and the exported list pass it
    // on as empty text.
    const std::string current = record.status.value_or("Draft");
    if (core::status_transitions(current).empty()) {
        platform::Dialogs::information(
            _dialog_parent(), "No Status Changes",
            QStringLiteral("No status changes are available for invoices with '%1' status.")
                .arg(qs(current)));
        return;
    }
    auto* dialog = new StatusChangeDialog(window(), m_db, record);
    connect(dialog, &StatusChangeDialog::status_changed, this, &InvoiceHistoryManager::refresh_invoices);
    dialog->show();
}

void InvoiceHistoryManager::email_invoice(const Invoice& record) {
    // The revision goes along with the id, so the sender knows which state of the invoice the user
    // was looking at. The list is reloaded only when the call reports true.
    if (m_email_manager->send_invoice(_dialog_parent(), record.id, record.revision)) {
        refresh_invoices();
    }
}

void InvoiceHistoryManager::print_invoice(const Invoice& record) {
    QWidget* parent = _dialog_parent();
    try {
        // Reads the invoice again by id, so the print shows what is stored now, including the line
        // items, rather than the record the caller holds.
        const std::optional<Invoice> invoice = m_db->get_invoice_by_id(record.id);
        if (!invoice) {
            platform::Dialogs::error(parent, "Print Error", "Invoice not found!");
            return;
        }
        const std::optional<BillingEntity> entity =
            m_db->get_billing_entity_by_id(invoice->billing_entity_id);
        if (!entity) {
            platform::Dialogs::error(parent, "Print Error", "Billing entity not found!");
            return;
        }
        InvoicePrinter(m_db).print(parent, *invoice, *entity, invoice->line_items);
    } catch (const std::exception& e) {
        platform::Dialogs::error(parent, "Print Error",
                                 QStringLiteral("Failed to print invoice:\n\n%1").arg(e.what()));
    }
}

void InvoiceHistoryManager::export_invoice_pdf(const Invoice& record) {
    // An invoice without a number still needs a file name to suggest, so "UNKNOWN" takes its place
    // there.
    const std::string number = record.invoice_number.empty() ? "UNKNOWN" : record.invoice_number;
    QWidget* parent = _dialog_parent();
    const std::optional<QString> path =
        platform::Dialogs::save_file(parent, "Export Invoice PDF", "pdf", "PDF files (*.pdf)",
                                     qs(core::invoice_pdf_file_name(number, record.created_at)));
    // No path or an empty one means that no file was chosen, which ends the export without a
    // message.
    if (!path || path->isEmpty()) {
        return;
    }
    try {
        // The message names the path returned by the export and not the chosen one, so it tells
        // where the file really went.
        const QString written = m_email_manager->export_invoice_pdf(record.id, *path);
        platform::Dialogs::information(
            parent, "PDF Exported",
            QStringLiteral("Invoice PDF exported successfully!\n\nSaved to: %1").arg(written));
    } catch (const std::exception& e) {
        platform::Dialogs::error(parent, "Export Error",
                                 QStringLiteral("Failed to export PDF:\n\n%1").arg(e.what()));
    }
}

// Asks first, then deletes the invoice at the revision the record carries. A caller whose record
// is a reference into the list must pass a copy, as run and the row menu do for theirs, because
// the list is reloaded here.
void InvoiceHistoryManager::delete_invoice(const Invoice& record) {
    const QString number = qs(record.invoice_number);
    QWidget* parent = _dialog_parent();
    if (!platform::Dialogs::ask_yes_no(
            parent, "Confirm Delete",
            QStringLiteral("Are you sure you want to delete invoice %1?\n\nThis action cannot be undone.")
                .arg(number),
            true)) {
        return;
    }
    try {
        // False means there was no such invoice, so the list is out of date and is reloaded after
        // the message.
        if (!m_db->delete_invoice(record.id, record.revision)) {
            platform::Dialogs::error(
                parent, "Error",
                QStringLiteral("Invoice %1 was not found. It may have been deleted already.").arg(number));
            refresh_invoices();
            return;
        }
    } catch (const StaleWrite& e) {
        platform::Dialogs::warning(parent, "Changed by Another User", QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        platform::Dialogs::error(parent, "Error", QString::fromUtf8(e.what()));
        return;
    }
    platform::Dialogs::information(parent, "Delete",
                                   QStringLiteral("Invoice %1 has been deleted.").arg(number));
    refresh_invoices();
}

void InvoiceHistoryManager::show_bulk_status_dialog() {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        platform::Dialogs::information(_dialog_parent(), "Bulk Status Update",
                                       "Select one or more invoices in the list first.");
        return;
    }
    // Id, status and revision are copied out of the list now, so the dialog does not depend on
    // rows that a reload may move while it is open.
    std::vector<core::BulkCandidate> selected;
    selected.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex& index : rows) {
        const Invoice& inv = m_model->invoice_at(index.row());
        selected.push_back({inv.id, inv.status.value_or(""), inv.revision});
    }
    auto* dialog = new BulkStatusDialog(window(), m_db, std::move(selected));
    connect(dialog, &BulkStatusDialog::statuses_changed, this, &InvoiceHistoryManager::refresh_invoices);
    dialog->show();
}

void InvoiceHistoryManager::export_invoice_list() {
    // Rows not yet loaded cannot be exported, so the remaining pages are read before the file is
    // chosen.
    finish_loading();
    const core::Date today = core::today();
    // The padding keeps the names sorting by day: month 3 and day 7 become 0307.
    const QString suggested =
        QString::asprintf("invoices_%04d%02d%02d.csv", today.year, today.month, today.day);
    QWidget* parent = _dialog_parent();
    const std::optional<QString> path =
        platform::Dialogs::save_file(parent, "Export Invoice List", "csv", "CSV files (*.csv)", suggested);
    if (!path || path->isEmpty()) {
        return;
    }
    std::vector<std::vector<core::CsvCell>> rows;
    // One more than the rows shown, for the headings.
    rows.reserve(static_cast<size_t>(m_model->shown_count()) + 1);
    // The headings and the cells below are matched by position alone, twelve of each, so a column
    // must be added or moved in both places.
    rows.push_back({{"Invoice Number"},
                    {"Created"},
                    {"Billing Entity"},
                    {"Week Start"},
                    {"Week End"},
                    {"Status"},
                    {"Items"},
                    {"Subtotal"},
                    {"Out-of-Area Fees"},
                    {"Total"},
                    {"Balance"},
                    {"Notes"}});
    // Exports what the table shows, in its order: search, status, period and id restriction all
    // apply.
    for (int row = 0; row < m_model->shown_count(); ++row) {
        const Invoice& inv = m_model->invoice_at(row);
        const std::optional<int64_t> balance = m_model->balance_cents(inv);
        // Missing texts become empty cells and missing amounts count as 0, while a missing balance
        // stays empty so that it cannot be mistaken for a settled invoice.
        rows.push_back(
            {{inv.invoice_number},
             {csv_created_day(inv.created_at)},
             {inv.billing_entity_name.value_or("")},
             {inv.billing_week_start},
             {inv.billing_week_end},
             {inv.status.value_or("")},
             {std::to_string(inv.item_count), false},
             {core::format_fixed(core::round_to_cent(inv.subtotal.value_or(0.0)), 2), false},
             {core::format_fixed(core::round_to_cent(inv.out_of_area_total.value_or(0.0)), 2), false},
             {core::format_fixed(core::round_to_cent(inv.total_amount.value_or(0.0)), 2), false},
             // As the list shows it: empty for an invoice not billed.
             {balance ? core::plain_cents(*balance) : std::string(), false},
             {inv.notes.value_or("")}});
    }
    try {
        // The whole document is built in memory before the file is written, so an error while
        // building it leaves the chosen file untouched.
        pdf::write_file_atomically(path->toStdString(), core::csv_document(rows));
    } catch (const std::exception& e) {
        platform::Dialogs::error(parent, "Export Error",
                                 QStringLiteral("Failed to export list:\n\n%1").arg(e.what()));
        return;
    }
    platform::Dialogs::information(
        parent, "Export List",
        QStringLiteral("Exported %1 invoices to:\n%2").arg(m_model->shown_count()).arg(*path));
}

void InvoiceHistoryManager::create_new_invoice() {
    // The page opens no editor itself; whoever is connected to the signal does.
    emit create_invoice_requested();
}

QAbstractItemView* InvoiceHistoryManager::list_view() const {
    return m_table;
}

bool InvoiceHistoryManager::serves(gui::Command command) const {
    switch (command) {
    case gui::Command::ExportList:
    case gui::Command::Refresh:
        return true;
    case gui::Command::ExportPdf:
        // Exporting a PDF needs one invoice to act on, which is the row of the current cell and
        // not the selection, so it is offered only while there is a current cell.
        return m_table->currentIndex().isValid();
    default:
        return false;
    }
}

void InvoiceHistoryManager::run(gui::Command command) {
    switch (command) {
    case gui::Command::ExportList:
        export_invoice_list();
        break;
    case gui::Command::Refresh:
        refresh_invoices();
        break;
    case gui::Command::ExportPdf:
        // The current row is checked again, since run may be called without asking serves first or
        // after the list has changed.
        if (const QModelIndex current = m_table->currentIndex();
            current.isValid() && current.row() < m_model->rowCount()) {
            // A copy, so the record stays valid if the list is reloaded while the file dialog is
            // open.
            export_invoice_pdf(Invoice(m_model->invoice_at(current.row())));
        }
        break;
    default:
        break;
    }
}
