#pragma once

#include "database/models.h"

#include <QDialog>

#include <vector>

class DatabaseManager;
class QButtonGroup;
class QPlainTextEdit;
class QRadioButton;

// Moves one invoice to one of the statuses its current status allows, with an optional note that the
// store appends to the invoice's notes. Saving asks first; a refused or failed save leaves the dialog
// open as it was. Deletes itself when closed.
class StatusChangeDialog : public QDialog {
    Q_OBJECT
public:
    // `record` must have at least one allowed change.
    StatusChangeDialog(QWidget* owner, DatabaseManager* db, Invoice record);

signals:
    // The store took the change; the list should be read again.
    void status_changed();

private:
    void save_changes();

    DatabaseManager* m_db;
    Invoice m_record;
    QString m_current_status;
    std::vector<QRadioButton*> m_choices;
    QPlainTextEdit* m_notes = nullptr;
};
