/*
 * Opens this user's settings in Qt's native format.
 */
#include "platform/local_settings.h"

namespace platform {

QSettings local_settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Varnaby", "Varnaby");
}

} // namespace platform
