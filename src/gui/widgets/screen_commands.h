#pragma once

class QAbstractItemView;
class QLineEdit;

namespace gui {

// The commands of the window's menus that depend on what is in front. A screen or window serves the ones
// it has; the main window enables each menu entry only while the screen in front serves it, and calls
// run() when it is chosen. A screen that can print answers serves(Print) and prints in run(Print).
enum class Command { SaveDraft, ExportList, ExportPdf, Print, Refresh };

class ScreenCommands {
public:
    virtual ~ScreenCommands() = default;

    virtual bool serves(Command /*command*/) const { return false; }
    virtual void run(Command /*command*/) {}

    // Work that leaving the screen would lose: the window asks "Discard Changes?" first.
    virtual bool has_unsaved_work() const { return false; }
    // The search entry that Find focuses and the list that Delete and Select All act on, if any.
    virtual QLineEdit* search_field() const { return nullptr; }
    virtual QAbstractItemView* list_view() const { return nullptr; }
};

} // namespace gui
