#pragma once

#include <functional>

class DatabaseManager;
class QWidget;

namespace gui {

// The reference-data managers the settings screen opens.
enum class ReferenceManager { Clients, BillingCodes, Locations, BillingEntities };

// Builds a manager as a child of `container` (which then owns it) over the store object; the caller
// places it. Whatever the manager's constructor throws passes through.
using ManagerFactory =
    std::function<QWidget*(ReferenceManager kind, QWidget* container, DatabaseManager* db)>;

// The factory of the four real managers.
QWidget* create_reference_manager(ReferenceManager kind, QWidget* container, DatabaseManager* db);

} // namespace gui
