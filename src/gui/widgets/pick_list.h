#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QObject;
class QWidget;

// Editable combo boxes used as pick lists: typed text is kept as it is and never added to the choices,
// and only a pick of one of the choices runs the box's action (typing and Return do not).
namespace gui {

QComboBox* make_pick_list(QWidget* parent, const QString& object_name, const QStringList& choices, int width);

// Runs `action` with the picked text whenever the user picks one of the box's choices.
void on_pick(QComboBox* box, QObject* context, std::function<void(const QString&)> action);

// A form label "text" that names `input` for assistive technology and moves the focus to it.
QLabel* make_field_label(QWidget* parent, const QString& text, QWidget* input);

} // namespace gui
