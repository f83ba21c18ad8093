#pragma once

#include <QSettings>

#include <cstdint>

class DatabaseManager;

namespace gui {

// Who sits at this computer: kept in this computer's own configuration under COMPUTER_USER_KEY, never in
// the shared database, and handed to the store, which names it on what this computer writes.
inline constexpr const char* COMPUTER_USER_KEY = "users/current_user_id";

// Hands the store this computer's choice. While this computer has kept none, a choice that older versions
// kept in the shared settings is taken over, once: from then on this computer's own is used and the shared
// row, left as it is, is not read again. A kept value that is not a whole number (or empty, as after the
// user was deleted) is no choice; the former prints "Error getting current user ID: ...".
void load_computer_user(QSettings& local, DatabaseManager& db);
void load_computer_user(DatabaseManager& db);

// Makes `user_id` this computer's choice, in its configuration and in the store. False when either could
// not take it.
bool choose_computer_user(QSettings& local, DatabaseManager& db, int64_t user_id);
bool choose_computer_user(DatabaseManager& db, int64_t user_id);

// After `user_id` was deleted: this computer keeps no choice of a user who is gone.
void forget_computer_user(QSettings& local, DatabaseManager& db, int64_t user_id);
void forget_computer_user(DatabaseManager& db, int64_t user_id);

} // namespace gui
