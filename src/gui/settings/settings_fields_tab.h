#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;

// A tab of practice settings: a heading and one row per settings key, its label on the left and its control
// on the right, in the order the rows were added; that order is also the order of loading and saving.
class SettingsFieldsTab : public QWidget {
    Q_OBJECT
public:
    SettingsFieldsTab(QWidget* parent, const QString& heading, int label_width);

    // Each control takes the key as its objectName and the label as its accessible name.
    void add_line_edit(const QString& key, const QString& label, int width, const QString& placeholder = {});
    void add_text_box(const QString& key, const QString& label, int width, int height);
    void add_choice(const QString& key, const QString& label, int width, const QStringList& choices);

    // Every control receives the value of its key, empty text when the key is absent.
    void load(const std::map<std::string, std::string>& settings);
    // Key and value of every control in order: entries and text boxes without surrounding white space (inner
    // line breaks kept), choices exactly as shown.
    std::vector<std::pair<std::string, std::string>> values() const;
    // One key's control receives `value`; false when the tab has no such key.
    bool show_value(const std::string& key, const std::string& value);
    // The label of a key's row as its control's accessible name gives it; empty when the tab has no such key.
    QString label_of(const std::string& key) const;

private:
    void add_row(const QString& label, QWidget* control);

    int m_label_width;
    QGridLayout* m_rows = nullptr;
    std::vector<std::pair<QString, QWidget*>> m_fields;
};
