/*
 * Fills the given frame with a title and a grey notice line, pushed to the top by a stretch below
 * them.
 */
#include "gui/placeholder_screen.h"

#include "gui/widget_helpers.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(QWidget* frame, DatabaseManager* /*db*/, const QString& screen_title)
    : QWidget(frame) {
    setObjectName("placeholder_screen");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(screen_title, this);
    title->setObjectName("screen_title");
    title->setFont(gui::font_of(24, true));
    auto* note = new QLabel(screen_title + " coming soon.", this);
    note->setObjectName("coming_soon_label");
    note->setFont(gui::font_of(14));
    note->setStyleSheet("color: gray;");
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch(1);
    // Without a grid layout in the frame the cast gives null, and the screen stays a child that no
    // layout places.
    if (auto* grid = qobject_cast<QGridLayout*>(frame->layout())) {
        grid->addWidget(this, 0, 0);
    }
}
