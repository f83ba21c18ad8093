/*
 * Wraps Qt's event delivery in a catch that records the error text and asks the event loop to end
 * with status 1.
 */
#include "app/guarded_application.h"

#include <exception>

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        on_escaped(QString::fromUtf8(e.what()));
    } catch (...) {
        on_escaped("unknown error");
    }
    // After a failure the event is reported as not handled.
    return false;
}

void GuardedApplication::on_escaped(const QString& error) {
    if (!m_escaped_error) {
        m_escaped_error = error;
    }
    // Leaves every running event loop, nested dialogs' included.
    QCoreApplication::exit(1);
}
