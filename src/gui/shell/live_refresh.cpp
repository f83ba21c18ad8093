/*
 * Asks the change feed at each tick of a repeating timer and passes on a result that holds
 * something; changes_text turns such a result into one sentence for the status bar.
 */
#include "gui/shell/live_refresh.h"

#include "database/database_manager.h"

#include <QStringList>
#include <QTimer>

namespace gui {

LiveRefresh::LiveRefresh(DatabaseManager* db, QObject* parent)
    : QObject(parent), m_feed(std::make_unique<ChangeFeed>(*db)) {
    setObjectName("live_refresh");
    m_timer = new QTimer(this);
    m_timer->setObjectName("live_refresh_timer");
    m_timer->setInterval(db->is_server() ? SERVER_INTERVAL_MS : FILE_INTERVAL_MS);
    connect(m_timer, &QTimer::timeout, this, &LiveRefresh::poll);
    m_timer->start();
}

LiveRefresh::~LiveRefresh() = default;

void LiveRefresh::poll() {
    const StoreChanges changes = m_feed->poll();
    if (changes.any()) {
        emit changes_arrived(changes);
    }
}

QString changes_text(const StoreChanges& changes) {
    struct Noun {
        ChangeArea area;
        const char* one;
        const char* many;
    };
    static const Noun NOUNS[] = {
        {ChangeArea::Invoices, "invoice", "invoices"},
        {ChangeArea::Clients, "client", "clients"},
        {ChangeArea::BillingCodes, "billing code", "billing codes"},
        {ChangeArea::Locations, "location", "locations"},
        {ChangeArea::BillingEntities, "billing entity", "billing entities"},
        {ChangeArea::Users, "user", "users"},
    };
    QStringList parts;
    for (const Noun& noun : NOUNS) {
        const auto found = changes.areas.find(noun.area);
        // An area listed with a count of 0 is not named. The settings, below, are named without a
        // number, so there being listed is enough.
        if (found != changes.areas.end() && found->second > 0) {
            parts
                << QStringLiteral("%1 %2").arg(found->second).arg(found->second == 1 ? noun.one : noun.many);
        }
    }
    if (changes.areas.count(ChangeArea::Settings) > 0) {
        parts << "the settings";
    }
    if (parts.isEmpty()) {
        return changes.unknown ? QStringLiteral("Data changed by other users") : QString();
    }
    // At least one part exists here, so text[0] is valid. The last part is taken off first to
    // follow the "and": "2 invoices", "1 client" and "the settings" become "2 invoices, 1 client
    // and the settings".
    QString text = parts.takeLast();
    if (!parts.isEmpty()) {
        text = parts.join(", ") + " and " + text;
    }
    text[0] = text[0].toUpper();
    return text + " changed by other users";
}

} // namespace gui
