/*
 * Keeps the current user's id in step between this computer's settings and the store. Loading goes
 * from settings to store, choosing writes both or reports failure, and forgetting clears whichever
 * of them holds the deleted user. The overloads without a settings argument open the platform's
 * local settings and pass them on.
 */
#include "gui/settings/computer_user.h"

#include "database/database_manager.h"
#include "platform/local_settings.h"

#include <iostream>
#include <optional>

namespace gui {

namespace {

// The kept choice: no value when none is kept, it is empty or it is not a whole number (with a console
// line).
std::optional<int64_t> kept_choice(const QSettings& local) {
    // A key that is absent also reads as empty text. Spaces around a number are dropped, so " 12 "
    // gives 12, while "12a" is reported and ignored.
    const QString text = local.value(COMPUTER_USER_KEY).toString().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok);
    if (!ok) {
        std::cout << "Error getting current user ID: current_user_id is not a whole number: '"
                  << text.toStdString() << "'" << std::endl;
        return std::nullopt;
    }
    return static_cast<int64_t>(id);
}

} // namespace

void load_computer_user(QSettings& local, DatabaseManager& db) {
    // Tests for the key, not its value: a choice emptied by forget_computer_user still counts as
    // kept, so the shared one is not taken over again.
    if (!local.contains(COMPUTER_USER_KEY)) {
        if (const std::optional<int64_t> shared = db.get_shared_current_user_id()) {
            local.setValue(COMPUTER_USER_KEY, QString::number(*shared));
            local.sync();
        }
    }
    const std::optional<int64_t> id = kept_choice(local);
    if (id) {
        db.set_current_user_id(*id);
    } else {
        db.clear_current_user();
    }
}

void load_computer_user(DatabaseManager& db) {
    QSettings local = platform::local_settings();
    load_computer_user(local, db);
}

bool choose_computer_user(QSettings& local, DatabaseManager& db, int64_t user_id) {
    const std::optional<int64_t> before = db.get_current_user_id();
    // The store goes first because it can refuse the id; the settings are then left untouched.
    if (!db.set_current_user_id(user_id)) {
        return false;
    }
    local.setValue(COMPUTER_USER_KEY, QString::number(user_id));
    // Writes at once, so that status() below reflects this change.
    local.sync();
    if (local.status() != QSettings::NoError) {
        // The next start would not know the choice: it is not taken now either.
        std::cout << "Error setting current user ID: this computer's configuration cannot be written"
                  << std::endl;
        if (before) {
            db.set_current_user_id(*before);
        } else {
            db.clear_current_user();
        }
        return false;
    }
    return true;
}

bool choose_computer_user(DatabaseManager& db, int64_t user_id) {
    QSettings local = platform::local_settings();
    return choose_computer_user(local, db, user_id);
}

void forget_computer_user(QSettings& local, DatabaseManager& db, int64_t user_id) {
    if (kept_choice(local) == user_id) {
        // Emptied rather than removed, since load_computer_user looks for the key's presence.
        local.setValue(COMPUTER_USER_KEY, QString());
        local.sync();
    }
    if (db.get_current_user_id() == user_id) {
        db.clear_current_user();
    }
}

void forget_computer_user(DatabaseManager& db, int64_t user_id) {
    QSettings local = platform::local_settings();
    forget_computer_user(local, db, user_id);
}

} // namespace gui
