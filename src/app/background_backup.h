#pragma once

#include <QObject>

#include <string>
#include <thread>

// The daily start-up backup, run beside the window on a thread of its own with its own connection, so that
// the window appears and works at once. `finished` arrives on the thread that owns this object.
//
// Closing the program during a backup waits for it: the copy is written under a temporary name and renamed
// only once checked, so waiting is what keeps a half-written temporary file from being left behind.
class BackgroundBackup : public QObject {
    Q_OBJECT

public:
    explicit BackgroundBackup(std::string db_path, QObject* parent = nullptr);
    ~BackgroundBackup() override;
    BackgroundBackup(const BackgroundBackup&) = delete;
    BackgroundBackup& operator=(const BackgroundBackup&) = delete;

    // Starts the backup when none is running; it writes a copy only when one is due.
    void start();
    // Blocks until a started backup has ended.
    void wait();

signals:
    // True when the backup was written or none was due; false after a failure (already printed and logged).
    void finished(bool ok);

private:
    std::string m_db_path;
    std::thread m_thread;
};
