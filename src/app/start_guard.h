#pragma once

#include <QString>

// While alive, a fatal message from Qt (no display, no usable platform plugin) ends the program with the
// usual "Failed to start application: {error}" line and exit status 1, instead of Qt's abort. Qt reports
// such failures only through qFatal, which cannot be caught as an exception. Other messages pass on to
// the handler that was installed before.
class StartGuard {
public:
    StartGuard();
    ~StartGuard();
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;

    // The reason a start failed, from Qt's messages: the platform's first warning when it gave one (it names
    // the display), otherwise the first line of the fatal message.
    static QString reason(const QString& last_platform_warning, const QString& fatal_message);
};
