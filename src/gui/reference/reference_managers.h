#pragma once

namespace gui {

// Registers ClientManager, BillingCodesManager, LocationsManager and BillingEntitiesManager in the
// ManagerRegistry under their class names. Calling it again changes nothing.
void register_reference_managers();

} // namespace gui
