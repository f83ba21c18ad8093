#pragma once

#include <QSettings>

namespace platform {

// This computer's own configuration (the desktop's usual config place), never the shared database:
// window placement, which database this copy opens, who sits at this computer. Tests point it elsewhere
// through XDG_CONFIG_HOME.
QSettings local_settings();

} // namespace platform
