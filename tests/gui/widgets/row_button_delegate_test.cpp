/*
 * Drives a RowButtonDelegate in column 1 of a real table view and checks where its buttons lie,
 * how they are drawn and what they report. Mouse clicks, keys and context menu actions end in the
 * same clicked signal, which carries the index of the buttons' cell and the button's number, and
 * signal spies read it back. QtTest runs init() before and cleanup() after each test function, so
 * each starts with a fresh view, model and two-button delegate. Tests that need a third button or
 * a menu-only action replace that delegate through attach_three().
 */
#include "gui/widgets/row_button_delegate.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using gui::RowButton;
using gui::RowButtonDelegate;

class RowButtonDelegateTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttons_sit_side_by_side_centred();
    void click_reports_row_and_button();
    void press_and_release_on_different_buttons_is_no_click();
    void draws_each_button_in_its_colour();
    void text_from_the_model_and_rows_without_it();
    void keys_reach_the_row_buttons_data();
    void keys_reach_the_row_buttons();
    void row_menu_offers_every_button_shown_data();
    void row_menu_offers_every_button_shown();
    void accessible_text_lists_the_buttons_shown();
    void list_keys_win_over_a_window_shortcut();

private:
    // Gives the middle of a button in viewport coordinates, ready to be used as a click position.
    QPoint centre_of(int row, int button) const;

    QStandardItemModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    // Made by init() as a child of m_view, so it goes with the view. It keeps pointing to this
    // first delegate when a test puts another on the column.
    RowButtonDelegate* m_delegate = nullptr;
};

// Builds a table of 3 rows and 2 columns with the delegate on column 1. The 200 pixel column
// leaves room beside the two 60 pixel buttons, and the 35 pixel rows leave 5 pixels above and
// below their height of 25.
void RowButtonDelegateTest::init() {
    m_model = new QStandardItemModel(3, 2);
    m_view = new QTableView();
    m_view->setModel(m_model);
    m_view->setMouseTracking(true);
    m_delegate = new RowButtonDelegate(
        {{"Edit", QSize(60, 25), "", ""}, {"Delete", QSize(60, 25), "red", "darkred"}}, m_view);
    m_view->setItemDelegateForColumn(1, m_delegate);
    m_view->setColumnWidth(1, 200);
    m_view->verticalHeader()->setDefaultSectionSize(35);
    m_view->resize(500, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

// The view goes first, while its model still exists, and takes along its child delegates,
// including those a test added.
void RowButtonDelegateTest::cleanup() {
    delete m_view;
    delete m_model;
}

// visualRect() gives the cell in viewport coordinates, so what button_rect() derives from it is in
// the same coordinates the mouse events use.
QPoint RowButtonDelegateTest::centre_of(int row, int button) const {
    return m_delegate->button_rect(m_view->visualRect(m_model->index(row, 1)), button).center();
}

void RowButtonDelegateTest::buttons_sit_side_by_side_centred() {
    const QRect cell(100, 10, 200, 35);
    // 60 + 5 + 60 = 125 wide, centred: (200 - 125) / 2 = 37.
    QCOMPARE(m_delegate->button_rect(cell, 0), QRect(137, 15, 60, 25));
    // The second button starts one button and one gap further on, 137 + 60 + 5 = 202. Vertically
    // (35 - 25) / 2 = 5 puts both at 10 + 5 = 15.
    QCOMPARE(m_delegate->button_rect(cell, 1), QRect(202, 15, 60, 25));
    // A number past the last button gives a null rectangle instead of a place.
    QVERIFY(m_delegate->button_rect(cell, 2).isNull());
}

void RowButtonDelegateTest::click_reports_row_and_button() {
    QSignalSpy spy(m_delegate, &RowButtonDelegate::clicked);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre_of(2, 1));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre_of(0, 0));
    // Between the buttons: nothing.
    const QRect cell = m_view->visualRect(m_model->index(1, 1));
    // Two pixels from the cell's left edge lies in the empty space before the first button, which
    // starts about 37 pixels in.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
    QCOMPARE(spy.count(), 2);
    // The signal's first argument is the model index and its second the button number. The clicks
    // went to the last row first, so the spy's order also shows that each click is reported with
    // its own row.
    QCOMPARE(spy.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(spy.at(0).at(1).toInt(), 1);
    QCOMPARE(spy.at(1).at(0).toModelIndex().row(), 0);
    QCOMPARE(spy.at(1).at(1).toInt(), 0);
}

void RowButtonDelegateTest::press_and_release_on_different_buttons_is_no_click() {
    QSignalSpy spy(m_delegate, &RowButtonDelegate::clicked);
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, centre_of(1, 0));
    // Press and release both hit a button of the same row, but not the same one, so neither may be
    // reported.
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, centre_of(1, 1));
    // A right-click on a button must not count as a click either.
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, {}, centre_of(1, 1));
    QCOMPARE(spy.count(), 0);
}

void RowButtonDelegateTest::draws_each_button_in_its_colour() {
    const QImage image = m_view->viewport()->grab().toImage();
    // The offset moves the sample from the middle of the 60 by 25 button to about 4 pixels from
    // its left and 3 from its top edge, so that it meets the fill and not the label.
    const QPoint edit = centre_of(0, 0) + QPoint(-25, -9);
    const QPoint del = centre_of(0, 1) + QPoint(-25, -9);
    QCOMPARE(image.pixelColor(edit), QColor(0x2f, 0x7f, 0xc1));
    QCOMPARE(image.pixelColor(del), QColor("red"));
}

void RowButtonDelegateTest::text_from_the_model_and_rows_without_it() {
    // A third button whose text each row gives itself; row 1 has none.
    auto* delegate =
        new RowButtonDelegate({{"Edit", QSize(60, 25), "", ""},
                               {"", QSize(60, 25), "red", "darkred", "white", 0, false, Qt::UserRole}},
                              m_view);
    // The view now asks this delegate for column 1 instead of the one from init(). Button places
    // must therefore come from it too, which is why the test has its own centre function below and
    // does not use centre_of().
    m_view->setItemDelegateForColumn(1, delegate);
    // Rows 0 and 2 get a text under the role that the third field group names; row 1 is left
    // without one.
    m_model->setData(m_model->index(0, 1), "Activate", Qt::UserRole);
    m_model->setData(m_model->index(2, 1), "Deactivate", Qt::UserRole);
    QCOMPARE(delegate->button_text(m_model->index(0, 1), 1), QString("Activate"));
    QCOMPARE(delegate->button_text(m_model->index(2, 1), 1), QString("Deactivate"));
    QCOMPARE(delegate->button_text(m_model->index(0, 1), 0), QString("Edit"));

    QSignalSpy spy(delegate, &RowButtonDelegate::clicked);
    const auto centre = [&](int row, int button) {
        return delegate->button_rect(m_view->visualRect(m_model->index(row, 1)), button).center();
    };
    // Clicks the place where row 1 would have its second button. As that row gives no text, there
    // is nothing to hit, and only the click on row 2 is counted.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre(1, 1));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre(2, 1));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toModelIndex().row(), 2);

    // Drawn where it has text, left as the cell's background where it has none.
    QTest::qWait(20);
    // Grabbed after a short wait, so that events still queued from the clicks are handled before
    // the colours are read.
    const QImage image = m_view->viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(centre(0, 1) + QPoint(-25, -9)), QColor("red"));
    QVERIFY(image.pixelColor(centre(1, 1) + QPoint(-25, -9)) != QColor("red"));
}

namespace {

// Edit, Delete (the delete button) and a third button whose text each row gives itself (row 1 has none),
// attached to column 1 of the view, plus a menu-only "Archive".
RowButtonDelegate* attach_three(QTableView* view, QStandardItemModel* model) {
    // The list is filled first and the delete button's extra fields are set by name afterwards.
    // The symbol alone gives no name, so "Delete" is set as the one that menu and accessible text
    // use.
    std::vector<RowButton> buttons = {
        {"✏️ Edit", QSize(60, 25), "", ""},
        {"🗑️", QSize(40, 25), "red", "darkred"},
        {"", QSize(80, 25), "gray", "darkgray", "white", 0, false, Qt::UserRole}};
    buttons[1].name = "Delete";
    buttons[1].deletes = true;
    // The view owns the delegate as its parent. The three drawn buttons have the numbers 0 to 2,
    // so the menu-only action added next is reported as 3.
    auto* delegate = new RowButtonDelegate(buttons, view);
    delegate->add_menu_action("Archive");
    delegate->attach(view, 1);
    model->setData(model->index(0, 1), "Activate", Qt::UserRole);
    model->setData(model->index(2, 1), "Deactivate", Qt::UserRole);
    return delegate;
}

// Finds the menu by its object name among the view's children and gives null when there is none.
QMenu* open_menu(QTableView* view) {
    return view->findChild<QMenu*>("row_actions_menu");
}

} // namespace

void RowButtonDelegateTest::keys_reach_the_row_buttons_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected"); // the button reported; -1: none
    // Return and Enter are separate key codes in Qt, so both have a row.
    QTest::newRow("Return runs the first") << 2 << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter runs the first") << 0 << int(Qt::Key_Enter) << 0;
    // Row 1 has no third button, which does not affect the delete button's number 1.
    QTest::newRow("Delete runs the delete button") << 1 << int(Qt::Key_Delete) << 1;
    QTest::newRow("other keys run nothing") << 1 << int(Qt::Key_Space) << -1;
}

void RowButtonDelegateTest::keys_reach_the_row_buttons() {
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, expected);
    // Replaces the two-button delegate from init(), so the spy must listen to the returned one and
    // not to m_delegate.
    RowButtonDelegate* delegate = attach_three(m_view, m_model);
    QSignalSpy spy(delegate, &RowButtonDelegate::clicked);
    // The current cell may be any of the row's: the buttons' cell is what is reported.
    m_view->setCurrentIndex(m_model->index(row, 0));
    m_view->setFocus();
    // The key is sent to the view itself, as a focused list would receive it, not to its viewport.
    QTest::keyClick(m_view, Qt::Key(key));
    if (expected < 0) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    // The current cell was in column 0, yet the index reported is that of the buttons in column 1.
    QCOMPARE(spy.at(0).at(0).toModelIndex(), m_model->index(row, 1));
    QCOMPARE(spy.at(0).at(1).toInt(), expected);
}

void RowButtonDelegateTest::row_menu_offers_every_button_shown_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("texts");
    // The texts expected for row 2, whose third button reads "Deactivate". The menu shows "Edit"
    // without the symbol drawn on the button, and "Archive" comes last although it is not drawn at
    // all.
    const QStringList with_toggle = {"Edit", "Delete", "Deactivate", "Archive"};
    QTest::newRow("Shift+F10") << 2 << "Shift+F10" << with_toggle;
    QTest::newRow("Menu key") << 2 << "Menu" << with_toggle;
    QTest::newRow("right-click") << 2 << "pointer" << with_toggle;
    QTest::newRow("a row without the third button")
        << 1 << "Shift+F10" << QStringList{"Edit", "Delete", "Archive"};
}

void RowButtonDelegateTest::row_menu_offers_every_button_shown() {
    QFETCH(int, row);
    QFETCH(QString, how);
    QFETCH(QStringList, texts);
    RowButtonDelegate* delegate = attach_three(m_view, m_model);
    QSignalSpy spy(delegate, &RowButtonDelegate::clicked);
    m_view->setFocus();
    if (how == "pointer") {
        // Points at column 0, outside the buttons' cell: the menu belongs to the whole row.
        const QPoint at = m_view->visualRect(m_model->index(row, 0)).center();
        // The event is built by hand with both the viewport position and the matching global one,
        // and sendEvent() delivers it before returning.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(m_view->viewport(), &event);
        // The pointer alone chose the row, so the right-click must have made it current.
        QCOMPARE(m_view->currentIndex().row(), row);
    } else {
        // A menu opened by key has no position to go by, so the row has to be made current first.
        m_view->setCurrentIndex(m_model->index(row, 0));
        QTest::keySequence(m_view, QKeySequence(how));
    }
    QMenu* menu = open_menu(m_view);
    QVERIFY(menu != nullptr);
    // Polls for a while instead of checking once, as the menu may become visible only after
    // further events.
    QTRY_VERIFY(menu->isVisible());
    QStringList shown;
    for (const QAction* action : menu->actions()) {
        shown << action->text();
    }
    QCOMPARE(shown, texts);
    // Opening the menu must not itself run a button.
    QCOMPARE(spy.count(), 0);

    // Each action is the button: the last drawn one and the menu-only one report their numbers. An
    // action triggered without a click (assistive technology) closes the menu as a click does.
    menu->actions().at(texts.size() - 2)->trigger();
    // Triggering the action by code must close the menu as well.
    QVERIFY(!menu->isVisible());
    // The actions stay usable after the menu has closed, so "Archive" can be triggered next
    // without opening it again.
    menu->actions().last()->trigger();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toModelIndex(), m_model->index(row, 1));
    // The last action but one differs by row: of 4 texts it is at position 2, "Deactivate", button
    // 2; of the 3 texts in row 1 it is at position 1, "Delete", button 1.
    QCOMPARE(spy.at(0).at(1).toInt(), row == 1 ? 1 : 2);
    // "Archive" reports 3 even in row 1, where it stands third in the menu: the number counts the
    // delegate's buttons, not the actions shown.
    QCOMPARE(spy.at(1).at(1).toInt(), 3);
    menu->close();
}

void RowButtonDelegateTest::accessible_text_lists_the_buttons_shown() {
    RowButtonDelegate* delegate = attach_three(m_view, m_model);
    // "Archive" is absent here, as the text names the buttons drawn in the cell and not the
    // menu-only action.
    QCOMPARE(delegate->actions_text(m_model->index(0, 1)), QString("Edit, Delete, Activate"));
    QCOMPARE(delegate->actions_text(m_model->index(1, 1)), QString("Edit, Delete"));
    QCOMPARE(delegate->actions_text(m_model->index(2, 1)), QString("Edit, Delete, Deactivate"));
    // A name given wins over the shown text; a symbol alone gives no name.
    QCOMPARE(delegate->button_name(m_model->index(0, 1), 1), QString("Delete"));
    // Needs no view, as the name comes from the button's own fields and the index.
    RowButtonDelegate bare({{"🗑️", QSize(30, 25), "red", "darkred"}});
    QCOMPARE(bare.button_name(m_model->index(0, 1), 0), QString());
}

// A window's Delete (the Edit menu's) does not take the key from a list whose row has a delete button.
void RowButtonDelegateTest::list_keys_win_over_a_window_shortcut() {
    RowButtonDelegate* delegate = attach_three(m_view, m_model);
    auto* window_delete = new QAction("Delete", m_view);
    window_delete->setShortcut(QKeySequence::Delete);
    // A shortcut of this kind works anywhere in the action's window, so it competes with the list
    // for the same key press.
    window_delete->setShortcutContext(Qt::WindowShortcut);
    m_view->addAction(window_delete);
    QSignalSpy window_spy(window_delete, &QAction::triggered);
    QSignalSpy spy(delegate, &RowButtonDelegate::clicked);
    m_view->activateWindow();
    // Window shortcuts fire only in the active window. Without this wait the shortcut could stay
    // silent for that reason alone and the test would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(m_view));
    m_view->setCurrentIndex(m_model->index(2, 0));
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_Delete);
    QCOMPARE(spy.count(), 1);
    // The key ran the row's button once and did not also reach the window's action.
    QCOMPARE(window_spy.count(), 0);
    // Without a current row the key is the window's.
    m_view->setCurrentIndex(QModelIndex());
    QTest::keyClick(m_view, Qt::Key_Delete);
    QCOMPARE(spy.count(), 1);
    // The list's count stayed at 1 while the window's rose to 1, so the key is passed on when
    // there is no row to act on.
    QCOMPARE(window_spy.count(), 1);
}

QTEST_MAIN(RowButtonDelegateTest)
#include "row_button_delegate_test.moc"
