/*
 * Builds a settings form row by row and moves values between its controls and string maps. Adding
 * a field creates the control, lays it out through add_row() and appends it to m_fields, the one
 * list that loading, saving and lookup walk. The controls are held as plain QWidget pointers, so
 * reading and writing find the real kind with qobject_cast. A new kind of control therefore needs
 * a branch in both set_control_text() and values().
 */
#include "gui/settings/settings_fields_tab.h"

#include "gui/widgets/widget_helpers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

SettingsFieldsTab::SettingsFieldsTab(QWidget* parent, const QString& heading, int label_width)
    : QWidget(parent), m_label_width(label_width) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(heading, this);
    title->setObjectName("section_heading");
    title->setFont(gui::font_of(18, true));
    layout->addWidget(title);
    m_rows = new QGridLayout;
    m_rows->setHorizontalSpacing(10);
    m_rows->setVerticalSpacing(10);
    // Column 2 holds nothing and takes the spare width, which keeps labels and controls together
    // on the left.
    m_rows->setColumnStretch(2, 1);
    layout->addLayout(m_rows);
    layout->addStretch(1);
}

void SettingsFieldsTab::add_row(const QString& label, QWidget* control) {
    // An empty QGridLayout already reports one row, so the first field lands in row 1 and row 0
    // stays empty.
    const int row = m_rows->rowCount();
    auto* text = new QLabel(label, this);
    text->setFixedWidth(m_label_width);
    text->setFont(gui::font_of(12));
    text->setBuddy(control);
    // label_of() reads this accessible name back, so messages that name a field depend on it.
    gui::name_control(control, label);
    m_rows->addWidget(text, row, 0, Qt::AlignLeft | Qt::AlignTop);
    m_rows->addWidget(control, row, 1, Qt::AlignLeft);
}

void SettingsFieldsTab::add_line_edit(const QString& key, const QString& label, int width,
                                      const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(key);
    edit->setFixedWidth(width);
    edit->setPlaceholderText(placeholder);
    add_row(label, edit);
    m_fields.emplace_back(key, edit);
}

void SettingsFieldsTab::add_text_box(const QString& key, const QString& label, int width, int height) {
    auto* box = new QPlainTextEdit(this);
    box->setObjectName(key);
    box->setFixedSize(width, height);
    // Tab moves on to the next field, as in every other entry of the form.
    box->setTabChangesFocus(true);
    add_row(label, box);
    m_fields.emplace_back(key, box);
}

void SettingsFieldsTab::add_choice(const QString& key, const QString& label, int width,
                                   const QStringList& choices) {
    auto* box = new QComboBox(this);
    box->setObjectName(key);
    // The choices are suggestions: other text can be typed, and a stored value outside the list
    // can still be shown. NoInsert keeps typed text from joining the list on Enter.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    box->setFixedWidth(width);
    add_row(label, box);
    m_fields.emplace_back(key, box);
}

namespace {

void set_control_text(QWidget* control, const QString& value) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
        box->setPlainText(value);
    } else if (auto* choice = qobject_cast<QComboBox*>(control)) {
        choice->setEditText(value);
    }
}

} // namespace

void SettingsFieldsTab::load(const std::map<std::string, std::string>& settings) {
    for (const auto& [key, control] : m_fields) {
        const auto it = settings.find(key.toStdString());
        // A key missing from the map clears its control, so nothing from an earlier load or
        // unsaved typing stays behind.
        set_control_text(control, it == settings.end() ? QString() : QString::fromStdString(it->second));
    }
}

bool SettingsFieldsTab::show_value(const std::string& key, const std::string& value) {
    for (const auto& [field, control] : m_fields) {
        // The first match ends the search, so a key added twice would have only its first control
        // updated.
        if (field.toStdString() == key) {
            set_control_text(control, QString::fromStdString(value));
            return true;
        }
    }
    return false;
}

QString SettingsFieldsTab::label_of(const std::string& key) const {
    for (const auto& [field, control] : m_fields) {
        if (field.toStdString() == key) {
            return control->accessibleName();
        }
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> SettingsFieldsTab::values() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, control] : m_fields) {
        QString value;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            value = edit->text().trimmed();
        } else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
            value = box->toPlainText().trimmed();
        } else if (auto* choice = qobject_cast<QComboBox*>(control)) {
            // Gives the text in the edit field, whether it was picked or typed, so the caller has
            // to check it.
            value = choice->currentText();
        }
        out.emplace_back(key.toStdString(), value.toStdString());
    }
    return out;
}
