#pragma once

#include "database/change_feed.h"

#include <QObject>
#include <QString>

#include <memory>

class DatabaseManager;
class QTimer;

namespace gui {

// Looks at the store's change feed on a short timer and announces what other copies of the program
// committed, so that the screens can follow without a click. A server's notes are read as they arrive;
// a shared file is asked once a second.
class LiveRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int SERVER_INTERVAL_MS = 250;
    static constexpr int FILE_INTERVAL_MS = 1000;

    // `db` must outlive the object. Starts looking at once.
    LiveRefresh(DatabaseManager* db, QObject* parent = nullptr);
    ~LiveRefresh() override;

    // Looks now (the timer's work); emits changes_arrived when something came.
    void poll();

signals:
    void changes_arrived(const StoreChanges& changes);

private:
    std::unique_ptr<ChangeFeed> m_feed;
    QTimer* m_timer = nullptr;
};

// What the status bar says about changes that arrived: "2 invoices changed by other users", "1 invoice
// and 1 client changed by other users", "Data changed by other users" when what is not known; empty when
// nothing did.
QString changes_text(const StoreChanges& changes);

} // namespace gui
