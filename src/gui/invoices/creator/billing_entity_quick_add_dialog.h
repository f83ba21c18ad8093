#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class DatabaseManager;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;

// "Add Billing Entity": a payer made in passing from the invoice creator, with a name and an address.
// Return saves, except in the address box, where it starts a new line and Ctrl+Return saves; Escape cancels.
// After the store has written the entity and the success box was shown, `on_added` receives the saved id and
// name; the dialog then closes. A failure of the write or of `on_added` is shown and keeps the dialog open.
// Application-modal, deletes itself.
class BillingEntityQuickAddDialog : public QDialog {
    Q_OBJECT
public:
    using AddedHandler = std::function<void(int64_t id, const QString& name)>;

    BillingEntityQuickAddDialog(QWidget* parent, DatabaseManager* db, AddedHandler on_added);

    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DatabaseManager* m_db;
    AddedHandler m_on_added;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_address = nullptr;
};
