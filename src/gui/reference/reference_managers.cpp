#include "gui/reference/reference_managers.h"

#include "gui/reference/billing_codes_manager.h"
#include "gui/reference/billing_entities_manager.h"
#include "gui/reference/client_manager.h"
#include "gui/reference/locations_manager.h"
#include "gui/shell/manager_registry.h"

namespace gui {

namespace {

template <typename Manager> ManagerFactory factory() {
    return [](QWidget* container, DatabaseManager* db) -> QObject* {
        return new Manager(container, db);
    };
}

} // namespace

void register_reference_managers() {
    ManagerRegistry& registry = ManagerRegistry::instance();
    registry.add("ClientManager", factory<ClientManager>());
    registry.add("BillingCodesManager", factory<BillingCodesManager>());
    registry.add("LocationsManager", factory<LocationsManager>());
    registry.add("BillingEntitiesManager", factory<BillingEntitiesManager>());
}

} // namespace gui
