#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

class QAction;

// "Keyboard Shortcuts": every action of the window's menus with its keys, read from the actions
// themselves (so the list cannot drift from what the keys do), then the keys every list understands.
class ShortcutsWindow : public QDialog {
    Q_OBJECT
public:
    ShortcutsWindow(QWidget* owner, const QList<QAction*>& actions);

    // The rows shown: a command's text without its mnemonic and its keys as the desktop writes them
    // ("Ctrl+N, Ctrl+2"); actions without keys are listed with an empty text.
    static std::vector<std::pair<QString, QString>> rows_of(const QList<QAction*>& actions);
};
