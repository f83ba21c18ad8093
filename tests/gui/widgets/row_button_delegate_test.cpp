#include "gui/widgets/row_button_delegate.h"

#include <QHeaderView>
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

private:
    QPoint centre_of(int row, int button) const;

    QStandardItemModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    RowButtonDelegate* m_delegate = nullptr;
};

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

void RowButtonDelegateTest::cleanup() {
    delete m_view;
    delete m_model;
}

QPoint RowButtonDelegateTest::centre_of(int row, int button) const {
    return m_delegate->button_rect(m_view->visualRect(m_model->index(row, 1)), button).center();
}

void RowButtonDelegateTest::buttons_sit_side_by_side_centred() {
    const QRect cell(100, 10, 200, 35);
    // 60 + 5 + 60 = 125 wide, centred: (200 - 125) / 2 = 37.
    QCOMPARE(m_delegate->button_rect(cell, 0), QRect(137, 15, 60, 25));
    QCOMPARE(m_delegate->button_rect(cell, 1), QRect(202, 15, 60, 25));
    QVERIFY(m_delegate->button_rect(cell, 2).isNull());
}

void RowButtonDelegateTest::click_reports_row_and_button() {
    QSignalSpy spy(m_delegate, &RowButtonDelegate::clicked);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre_of(2, 1));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre_of(0, 0));
    // Between the buttons: nothing.
    const QRect cell = m_view->visualRect(m_model->index(1, 1));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(spy.at(0).at(1).toInt(), 1);
    QCOMPARE(spy.at(1).at(0).toModelIndex().row(), 0);
    QCOMPARE(spy.at(1).at(1).toInt(), 0);
}

void RowButtonDelegateTest::press_and_release_on_different_buttons_is_no_click() {
    QSignalSpy spy(m_delegate, &RowButtonDelegate::clicked);
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, centre_of(1, 0));
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, centre_of(1, 1));
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, {}, centre_of(1, 1));
    QCOMPARE(spy.count(), 0);
}

void RowButtonDelegateTest::draws_each_button_in_its_colour() {
    const QImage image = m_view->viewport()->grab().toImage();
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
    m_view->setItemDelegateForColumn(1, delegate);
    m_model->setData(m_model->index(0, 1), "Activate", Qt::UserRole);
    m_model->setData(m_model->index(2, 1), "Deactivate", Qt::UserRole);
    QCOMPARE(delegate->button_text(m_model->index(0, 1), 1), QString("Activate"));
    QCOMPARE(delegate->button_text(m_model->index(2, 1), 1), QString("Deactivate"));
    QCOMPARE(delegate->button_text(m_model->index(0, 1), 0), QString("Edit"));

    QSignalSpy spy(delegate, &RowButtonDelegate::clicked);
    const auto centre = [&](int row, int button) {
        return delegate->button_rect(m_view->visualRect(m_model->index(row, 1)), button).center();
    };
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre(1, 1));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre(2, 1));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toModelIndex().row(), 2);

    // Drawn where it has text, left as the cell's background where it has none.
    QTest::qWait(20);
    const QImage image = m_view->viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(centre(0, 1) + QPoint(-25, -9)), QColor("red"));
    QVERIFY(image.pixelColor(centre(1, 1) + QPoint(-25, -9)) != QColor("red"));
}

QTEST_MAIN(RowButtonDelegateTest)
#include "row_button_delegate_test.moc"
