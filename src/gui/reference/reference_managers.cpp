/*
 * Maps each manager kind to its concrete class and constructs it over the given container and
 * store, so callers need only the enum and a QWidget pointer.
 */
#include "gui/reference/reference_managers.h"

#include "gui/reference/billing_codes_manager.h"
#include "gui/reference/billing_entities_manager.h"
#include "gui/reference/client_manager.h"
#include "gui/reference/locations_manager.h"

namespace gui {

QWidget* create_reference_manager(ReferenceManager kind, QWidget* container, DatabaseManager* db) {
    switch (kind) {
    case ReferenceManager::Clients:
        return new ClientManager(container, db);
    case ReferenceManager::BillingCodes:
        return new BillingCodesManager(container, db);
    case ReferenceManager::Locations:
        return new LocationsManager(container, db);
    case ReferenceManager::BillingEntities:
        return new BillingEntitiesManager(container, db);
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new kind is not handled above.
    return nullptr;
}

} // namespace gui
