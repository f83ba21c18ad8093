/*
 * Creates editable combo boxes whose action runs only for text found among their choices, and form
 * labels that give their input both keyboard focus and an accessible name.
 */
#include "gui/widgets/pick_list.h"

#include "gui/widgets/widget_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace gui {

QComboBox* make_pick_list(QWidget* parent, const QString& object_name, const QStringList& choices,
                          int width) {
    auto* box = new QComboBox(parent);
    box->setObjectName(object_name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    box->setFixedWidth(width);
    box->setFont(font_of(12));
    return box;
}

void on_pick(QComboBox* box, QObject* context, std::function<void(const QString&)> action) {
    // The connection ends when either the box or `context` is destroyed. The match is exact and
    // case-sensitive: with "Paid" in the list, "paid" does not run the action.
    QObject::connect(box, &QComboBox::textActivated, context,
                     [box, action = std::move(action)](const QString& text) {
                         if (box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
                             action(text);
                         }
                     });
}

QLabel* make_field_label(QWidget* parent, const QString& text, QWidget* input) {
    auto* label = new QLabel(text, parent);
    label->setFont(font_of(12));
    label->setBuddy(input);
    // "Name*:" becomes "Name:" and then "Name". Asterisks go first so that a colon followed by one
    // is still found at the end.
    QString name = text;
    name.remove('*');
    if (name.endsWith(':')) {
        name.chop(1);
    }
    name_control(input, name);
    return label;
}

} // namespace gui
