#pragma once

#include <QFrame>
#include <QString>

#include <optional>
#include <string>

class DatabaseManager;
class QFormLayout;
class QLabel;
class QPushButton;

// The "🗄️ Database" card of the data management tab: which database this copy uses (a file's path, or a
// server's host, port, database and user, never a password), and the ways to change it from the next start:
// "Connect to a Server…" saves a server's URL in this computer's own configuration, "Use This Computer's
// File" removes it. "Copy This Database to a Server…" copies every row into an empty server database.
class DatabaseCard : public QFrame {
    Q_OBJECT
public:
    // Builds the card as a child of `parent` without placing it; `db` must outlive the card.
    DatabaseCard(QWidget* parent, DatabaseManager* db);

    // Shows the database in use and what the next start will use.
    void update_details();

    // Each opens its dialog or asks its question; the work is done when the user confirms.
    void connect_to_server();
    void use_this_computers_file();
    void copy_to_server();

    // Saves `url` as this computer's database from the next start and says so.
    void save_server(const QString& url);
    // Copies this database into the empty server database at `url` and shows the comparison.
    void copy_into(const QString& url, std::optional<std::string> password);

private:
    void add_detail(const char* name, const QString& label, const QString& value);

    DatabaseManager* m_db;
    QLabel* m_engine = nullptr;
    QFormLayout* m_details = nullptr;
    QLabel* m_next_start = nullptr;
    QPushButton* m_use_file = nullptr;
};
