#pragma once

#include <QSettings>

namespace platform {

// This computer's own configuration (the desktop's usual config place), never the shared database:
// window placement, which database this copy opens, who sits at this computer. Tests point it elsewhere
// through XDG_CONFIG_HOME.
QSettings local_settings();

// The server database this computer opens when neither --database nor VARNABY_DATABASE_URL names one: a
// libpq URL, never with a password. No value means the data folder's file.
inline constexpr const char* DATABASE_URL_KEY = "database/url";

} // namespace platform
