/*
 * Keeps one process-wide map from class name to factory, built on the first call of instance(),
 * and has create() look a name up and run the factory stored under it.
 */
#include "gui/shell/manager_registry.h"

#include <stdexcept>

namespace gui {

ManagerRegistry& ManagerRegistry::instance() {
    static ManagerRegistry registry;
    return registry;
}

void ManagerRegistry::add(const QString& class_name, ManagerFactory factory) {
    // Adding a name a second time replaces its earlier factory.
    m_factories[class_name] = std::move(factory);
}

bool ManagerRegistry::contains(const QString& class_name) const {
    return m_factories.count(class_name) != 0;
}

QObject* ManagerRegistry::create(const QString& class_name, QWidget* container, DatabaseManager* db) const {
    const auto it = m_factories.find(class_name);
    if (it == m_factories.end()) {
        throw std::runtime_error("No manager named " + class_name.toStdString());
    }
    return it->second(container, db);
}

} // namespace gui
