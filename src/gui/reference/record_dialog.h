#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace gui {

// The frame of a reference-data record dialog: the title again as a heading, labelled fields added by the
// manager, and a bar with "💾 SAVE" and "❌ CANCEL". Fixed size, application-modal, centred on the screen,
// deleted once closed. Escape, "❌ CANCEL" and the window's close control all reject it; "💾 SAVE" (and
// Return, where the manager binds it) asks the manager to save through save_requested, and the manager
// accepts the dialog once the record is stored.
class RecordDialog : public QDialog {
    Q_OBJECT
public:
    // `scrolling`: the heading and the fields scroll; the button bar stays at the bottom.
    RecordDialog(QWidget* owner, const QString& title, QSize size, bool scrolling);

    // A 14-point label above a single-line entry of `width` pixels; the label is the entry's buddy and
    // its accessible name.
    QLineEdit* add_line_edit(const QString& label, const QString& name, int width,
                             const QString& placeholder);
    // A 14-point label above a multi-line text box of `size`; Tab leaves the box, Return starts a new line.
    QPlainTextEdit* add_text_box(const QString& label, const QString& name, QSize size);
    // A grey help line under the last field.
    QLabel* add_help_text(const QString& text, int point_size);

    // Return anywhere in the dialog saves (a multi-line box still takes it as a new line).
    void set_return_saves(bool saves) { m_return_saves = saves; }

    // Centres the dialog on the screen, shows it and gives `first` the keyboard focus.
    void open_with_focus(QWidget* first);

signals:
    void save_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* m_fields = nullptr;
    bool m_return_saves = false;
};

} // namespace gui
