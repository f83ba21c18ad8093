#pragma once

#include <QString>

#include <functional>
#include <map>

class DatabaseManager;
class QObject;
class QWidget;

namespace gui {

// Builds a reference-data manager into `container` (which then owns it) over the store object.
using ManagerFactory = std::function<QObject*(QWidget* container, DatabaseManager* db)>;

// The reference-data managers by class name, so that the settings screen opens a manager from its card
// without knowing every manager's type.
class ManagerRegistry {
public:
    static ManagerRegistry& instance();

    void add(const QString& class_name, ManagerFactory factory);
    bool contains(const QString& class_name) const;
    // Throws std::runtime_error ("No manager named {class_name}") when none is registered under the name;
    // whatever the factory throws passes through.
    QObject* create(const QString& class_name, QWidget* container, DatabaseManager* db) const;

private:
    std::map<QString, ManagerFactory> m_factories;
};

} // namespace gui
