#pragma once

#include <QApplication>
#include <QString>

#include <optional>

// The application object. A C++ exception must not unwind through Qt's event dispatch, so any failure that
// escapes an event handler is caught here, remembered, and ends the event loop; the caller reports it.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The first failure that escaped the event loop, if any.
    const std::optional<QString>& escaped_error() const { return m_escaped_error; }
    // Forgets a reported failure, so that a later event loop is judged on its own.
    void clear_escaped_error() { m_escaped_error.reset(); }

private:
    void on_escaped(const QString& error);

    std::optional<QString> m_escaped_error;
};
