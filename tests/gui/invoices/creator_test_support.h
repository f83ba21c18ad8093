#pragma once

// Shared pieces of the invoice creator's screen tests: a store on a temporary file, a fixed "today",
// picks and typing as a user makes them, and lookups of the open dialogs.

#include "core/clock.h"
#include "database/database_manager.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace creator_test {

// Wednesday, 6 March 2024: its Sunday week runs from the 3rd to the 9th.
inline core::LocalDateTime fixed_now() {
    return core::LocalDateTime{2024, 3, 6, 10, 30, 0, 0};
}

// A store on a fresh file with "today" pinned, and message boxes recorded instead of shown.
struct Env {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<platform::TestDesktop> desktop;
    std::unique_ptr<DatabaseManager> db;

    void open() {
        dir = std::make_unique<QTemporaryDir>();
        desktop = std::make_unique<platform::TestDesktop>();
        core::set_now_override(fixed_now);
        db = std::make_unique<DatabaseManager>(dir->filePath("varnaby.db").toStdString());
        db->create_tables();
    }

    void close() {
        // Only windows without an owner: popups of combo boxes and dialogs die with their owners.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->parentWidget() == nullptr) {
                windows.emplace_back(w);
            }
        }
        for (const auto& w : windows) {
            delete w.data();
        }
        db.reset();
        desktop.reset();
        core::set_now_override({});
        dir.reset();
    }

    // The last box shown, as "title: text".
    QString last_box() const {
        if (desktop->boxes.empty()) {
            return "(no box)";
        }
        return desktop->boxes.back().title + ": " + desktop->boxes.back().text;
    }
};

// A pick from the box's list, as the user makes it with the pointer.
inline void pick(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable("no choice " + text));
    box->setCurrentIndex(index);
    emit box->textActivated(text);
}

// Text typed into an editable box, replacing what it showed; no pick happens.
inline void type_into(QComboBox* box, const QString& text) {
    box->lineEdit()->selectAll();
    box->lineEdit()->del();
    QTest::keyClicks(box->lineEdit(), text);
}

inline void type_into(QLineEdit* entry, const QString& text) {
    entry->selectAll();
    entry->del();
    QTest::keyClicks(entry, text);
}

// The visible top-level window with this object name, or nullptr.
template <typename T = QWidget> T* open_window(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            return qobject_cast<T*>(w);
        }
    }
    return nullptr;
}

template <typename T> T* child(QWidget* parent, const QString& name) {
    T* found = parent == nullptr ? nullptr : parent->findChild<T*>(name);
    if (found == nullptr) {
        qWarning("no child %s", qPrintable(name));
    }
    return found;
}

inline QString label_text(QWidget* parent, const QString& name) {
    auto* label = child<QLabel>(parent, name);
    return label == nullptr ? "(missing)" : label->text();
}

} // namespace creator_test
