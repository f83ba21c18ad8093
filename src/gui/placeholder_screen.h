#pragma once

#include <QString>
#include <QWidget>

class DatabaseManager;

// Stands in the main area for a screen that is not available yet: its title and a "coming soon" line.
// Built like every screen, into the content frame it is given.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(QWidget* frame, DatabaseManager* db, const QString& screen_title);
};
