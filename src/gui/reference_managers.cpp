/*
 * Enters four manager classes in the shared registry under string keys, each with a function that
 * constructs it on demand. No manager is built at registration, and the keys are plain strings
 * that a lookup has to spell identically.
 */
#include "gui/reference_managers.h"

#include "gui/billing_codes_manager.h"
#include "gui/billing_entities_manager.h"
#include "gui/client_manager.h"
#include "gui/locations_manager.h"
#include "gui/manager_registry.h"

namespace gui {

namespace {

// The lambda captures nothing; the template argument alone fixes the class, so each instantiation
// yields a separate factory that can outlive this call.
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
