/*
 * Fills a read-only, two-column table once, in the constructor, from the actions handed in.
 * rows_of() turns the actions into pairs of text and keys, the constant list rows are appended
 * after them, and each pair becomes one table row. Shortcuts changed while the dialog is open do
 * not show until it is built again.
 */
#include "gui/shell/shortcuts_window.h"

#include "gui/widgets/widget_helpers.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Keys that no menu holds: the row actions of every list.
const std::pair<const char*, const char*> LIST_KEYS[] = {
    {"In a list: the row's first action (Edit, Open)", "Return"},
    {"In a list: delete the row", "Del"},
    {"In a list: menu of the row's actions", "Menu, Shift+F10"},
};

} // namespace

ShortcutsWindow::ShortcutsWindow(QWidget* owner, const QList<QAction*>& actions) : QDialog(owner) {
    setObjectName("shortcuts_window");
    setWindowTitle("Keyboard Shortcuts");
    // Closing deletes the dialog, so it must be created with new, and a pointer kept to it dangles
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(520, 560);

    auto* layout = new QVBoxLayout(this);
    auto* table = new QTableWidget(this);
    table->setObjectName("shortcuts_table");
    table->setAccessibleName("Keyboard shortcuts");
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({"Command", "Keys"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto rows = rows_of(actions);
    for (const auto& [text, keys] : LIST_KEYS) {
        rows.emplace_back(text, keys);
    }
    // The rows must exist before the loop: setItem() does not add rows. The table owns the items
    // it is given.
    table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(rows[static_cast<size_t>(row)].first));
        table->setItem(row, 1, new QTableWidgetItem(rows[static_cast<size_t>(row)].second));
    }
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName("shortcuts_buttons");
    buttons->button(QDialogButtonBox::Close)->setObjectName("close_button");
    buttons->button(QDialogButtonBox::Close)->setAccessibleName("Close");
    // Close has the reject role, so the box emits rejected() for it, not accepted().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    gui::center_on_screen(this);
}

std::vector<std::pair<QString, QString>> ShortcutsWindow::rows_of(const QList<QAction*>& actions) {
    std::vector<std::pair<QString, QString>> rows;
    for (const QAction* action : actions) {
        // Separators and actions without text would give rows with no command to name.
        if (action->isSeparator() || action->text().isEmpty()) {
            continue;
        }
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) {
            keys << key.toString(QKeySequence::NativeText);
        }
        QString text = action->text();
        // Removes an ampersand unless another follows it, so "&New" becomes "New", and in "A && B"
        // only the second goes, leaving the "A & B" that a menu displays.
        text.remove(QRegularExpression("&(?!&)"));
        rows.emplace_back(text, keys.join(", "));
    }
    return rows;
}
