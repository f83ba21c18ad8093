#pragma once

// Clean-up shared by the screen tests that open whole windows.

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

// Deletes the windows without a parent, chosen before any is deleted: the others (combo box pop-ups,
// owned windows) die with their owner.
inline void delete_parentless_windows() {
    QList<QPointer<QWidget>> owners;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget() == nullptr) {
            owners.append(window);
        }
    }
    for (const QPointer<QWidget>& window : owners) {
        delete window.data();
    }
}
