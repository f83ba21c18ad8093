/*
 * Checks the shared widget helpers by their visible results: the position a window gets when
 * centred on the primary screen, the palette the light theme sets for the application, and the
 * fill of a button with its own style.
 */
#include "gui/widgets/widget_helpers.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

class WidgetHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void centres_on_screen_rounding_halves_down_data();
    void centres_on_screen_rounding_halves_down();
    void light_theme_with_blue_accent();
};

void WidgetHelpersTest::centres_on_screen_rounding_halves_down_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("even") << QSize(300, 200);
    QTest::newRow("odd") << QSize(301, 201);
    QTest::newRow("larger than the screen") << QSize(2000, 1500);
}

// Both halves are cut to whole pixels before the subtraction. A width of 301 on a screen of 1920
// gives 960 - 150 = 810, where halving the difference would give 809. A window larger than the
// screen gets a negative position.
void WidgetHelpersTest::centres_on_screen_rounding_halves_down() {
    QFETCH(QSize, size);
    QWidget window;
    window.setFixedSize(size);
    gui::center_on_screen(&window);
    const QRect screen = QApplication::primaryScreen()->geometry();
    QCOMPARE(window.pos(),
             QPoint(screen.width() / 2 - size.width() / 2, screen.height() / 2 - size.height() / 2));
}

void WidgetHelpersTest::light_theme_with_blue_accent() {
    // The palette belongs to the application and not to one widget, so it stays in force after
    // this function.
    gui::apply_light_theme();
    const QPalette palette = QApplication::palette();
    // Lightness runs from 0 to 255, so this asks for a clearly light window and, below, clearly
    // dark text.
    QVERIFY(palette.color(QPalette::Window).lightness() > 200);
    QVERIFY(palette.color(QPalette::WindowText).lightness() < 60);
    const QColor highlight = palette.color(QPalette::Highlight);
    QVERIFY(highlight.blue() > highlight.red() && highlight.blue() > highlight.green());

    // A colour a screen sets on one button wins over the theme's blue.
    QPushButton button("💾 Save");
    button.setStyleSheet(gui::button_style("green", "darkgreen"));
    // A fixed size puts the sample point (4, 15) near the left edge at half height.
    button.resize(120, 30);
    const QImage image = button.grab().toImage(); // sampled beside the text, inside the rounded corners
    QCOMPARE(image.pixelColor(4, 15), QColor("green"));
}

QTEST_MAIN(WidgetHelpersTest)
#include "widget_helpers_test.moc"
