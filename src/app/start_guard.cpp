/*
 * Installs a Qt message handler that keeps the first message of the platform plugin and, on a
 * fatal one, prints the reason and exits. The state is global because the handler is a plain
 * function, so guards must not overlap.
 */
#include "app/start_guard.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

QtMessageHandler g_previous = nullptr;
QString g_platform_warning;

void on_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool from_platform = context.category != nullptr && qstrncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        std::cerr << message.toStdString() << std::endl;
        std::cout << "Failed to start application: "
                  << StartGuard::reason(g_platform_warning, message).toStdString() << std::endl;
        // _Exit skips destructors and exit handlers and need not flush C streams, so they are
        // flushed first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // The first is the cause (it names the display); those after it only say that the plugin failed.
    if (from_platform && type >= QtWarningMsg && g_platform_warning.isEmpty()) {
        g_platform_warning = message;
    }
    if (g_previous != nullptr) {
        g_previous(type, context, message);
    }
}

} // namespace

StartGuard::StartGuard() {
    g_platform_warning.clear();
    g_previous = qInstallMessageHandler(on_message);
}

StartGuard::~StartGuard() {
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

// on_message passes the first platform message it kept, despite the parameter's name.
QString StartGuard::reason(const QString& last_platform_warning, const QString& fatal_message) {
    if (!last_platform_warning.isEmpty()) {
        return last_platform_warning;
    }
    return fatal_message.section('\n', 0, 0);
}
