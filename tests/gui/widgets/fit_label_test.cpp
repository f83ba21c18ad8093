/*
 * Checks that a FitLabel takes its font size from the width it is given, comparing it with
 * QFontMetrics measurements of the same text made here. One test runs over data rows of texts and
 * width shares and looks for the largest size that fits; the other changes the text of a hidden
 * label and looks at the size once it is shown again. Both show the window first and read the size
 * the label settled on through its font().
 */
#include "gui/widgets/fit_label.h"

#include <QFontMetrics>
#include <QtTest>

namespace {

// Works on a copy of the font, so the caller's nominal font keeps its own size while several sizes
// are measured from it.
int advance(const QFont& font, int size, const QString& text) {
    QFont sized = font;
    sized.setPointSize(size);
    return QFontMetrics(sized).horizontalAdvance(text);
}

} // namespace

class FitLabelTest : public QObject {
    Q_OBJECT

private slots:
    void draws_the_largest_size_that_fits_data();
    void draws_the_largest_size_that_fits();
    void text_set_while_hidden_is_fitted_when_shown();
};

void FitLabelTest::draws_the_largest_size_that_fits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("share"); // of the width the text needs at the nominal size
    for (const char* text : {"Billing Entities", "1234567", "💰 Outstanding: $1,234,567.89"}) {
        for (const double share : {1.2, 1.0, 0.97, 0.8, 0.55, 0.3, 0.05}) {
            // Text and share together make each row name distinct: 3 texts by 7 shares give 21
            // rows.
            const QString name = QString::fromUtf8(text) + QString(" at %1").arg(share);
            QTest::newRow(name.toUtf8().constData()) << QString::fromUtf8(text) << share;
        }
    }
}

// Whatever the width, the size drawn is the nominal one when the text fits, otherwise one at which it fits
// while one point more would not, and never below the smallest size.
void FitLabelTest::draws_the_largest_size_that_fits() {
    QFETCH(QString, text);
    QFETCH(double, share);
    QWidget window;
    QFont nominal = window.font();
    nominal.setPointSize(20);
    auto* label = new FitLabel(text, nominal, &window);
    // Without margins the label's whole width is open to the text, so it can be compared directly
    // with the measured advance.
    label->setContentsMargins(0, 0, 0, 0);
    // The cast cuts off the fraction: a need of 150 at share 0.97 gives 145.5 and so 145. Share
    // 1.0 gives exactly the needed width, the boundary at which the nominal size must still be
    // kept.
    const int width = static_cast<int>(advance(nominal, 20, text) * share);
    label->setGeometry(0, 0, width, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const int size = label->font().pointSize();
    // The measured widths decide which rule applies, not the share.
    if (advance(nominal, 20, text) <= width) {
        QCOMPARE(size, 20);
        return;
    }
    QVERIFY(size < 20);
    QVERIFY(size >= FitLabel::MIN_POINT_SIZE);
    // At the smallest size the text may still be too wide, as a share of 0.05 can make it, so the
    // fit is required only above that size.
    if (size > FitLabel::MIN_POINT_SIZE) {
        QVERIFY2(advance(nominal, size, text) <= width, qPrintable(QString("size %1").arg(size)));
    }
    QVERIFY2(advance(nominal, size + 1, text) > width, qPrintable(QString("size %1").arg(size)));
}

void FitLabelTest::text_set_while_hidden_is_fitted_when_shown() {
    QWidget window;
    QFont nominal = window.font();
    nominal.setPointSize(20);
    auto* label = new FitLabel("0", nominal, &window);
    label->setContentsMargins(0, 0, 0, 0);
    label->setGeometry(0, 0, 120, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A single digit fits 120 pixels at 20 points. This fixes the starting size, so a smaller one
    // later can come only from the longer text.
    QCOMPARE(label->font().pointSize(), 20);

    label->hide();
    const QString longer = "1,234,567,890";
    label->set_fitted_text(longer);
    label->show();
    QVERIFY(label->font().pointSize() < 20);
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(longer) <= 120);
}

QTEST_MAIN(FitLabelTest)
#include "fit_label_test.moc"
