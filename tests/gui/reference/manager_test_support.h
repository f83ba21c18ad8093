#pragma once

// Shared set-up of the reference-data manager tests: a fresh store, the test seams, a host window the
// manager builds into, and the steps a user takes (row buttons, dialog fields, SAVE).

#include "database/database_manager.h"
#include "gui/reference/manager_table_model.h"
#include "gui/reference/manager_window.h"
#include "gui/reference/record_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class ManagerFixture {
public:
    ManagerFixture() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_desktop = std::make_unique<platform::TestDesktop>();
        db = std::make_unique<DatabaseManager>(m_dir->filePath("varnaby.db").toStdString());
        db->create_tables();
        host = new QWidget;
        host->resize(1000, 700);
    }

    ~ManagerFixture() {
        // Dialogs are top-level children of the host: deleting the host may already delete them.
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            windows << window;
        }
        for (const QPointer<QWidget>& window : windows) {
            delete window.data();
        }
        db.reset();
        m_desktop.reset();
    }

    platform::TestDesktop& desktop() { return *m_desktop; }

    // Builds the manager into the host, shows it and checks its model while the test runs.
    template <typename Manager> Manager* open() {
        auto* manager = new Manager(host, db.get());
        gui::place_in(host, manager);
        host->show();
        if (!QTest::qWaitForWindowExposed(host)) {
            qWarning("host window not exposed");
        }
        new QAbstractItemModelTester(manager->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     manager);
        return manager;
    }

    // A line item that uses the client, code and location, so deleting them withdraws instead of removing.
    void use_in_invoice(int64_t client, int64_t code, int64_t location) {
        const int64_t user = db->create_user("Pat Provider", "", "CM", 30.0);
        const int64_t entity = db->create_billing_entity("County Payer");
        InvoiceData invoice;
        invoice.invoice_number = "VN-" + std::to_string(1000 + (++m_invoices));
        invoice.user_id = user;
        invoice.billing_entity_id = entity;
        invoice.billing_week_start = "2026-01-04";
        invoice.billing_week_end = "2026-01-10";
        LineItemData item;
        item.client_id = client;
        item.billing_code_id = code;
        item.location_id = location;
        item.service_date = "2026-01-05";
        item.rate = 10.0;
        item.line_total = 10.0;
        db->create_invoice(invoice, {item});
    }

    std::unique_ptr<DatabaseManager> db;
    QWidget* host = nullptr;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::TestDesktop> m_desktop;
    int m_invoices = 0;
};

inline QString cell_text(gui::ManagerWindow* manager, int row, int column) {
    return manager->model()->index(row, column).data().toString();
}

inline QStringList column_texts(gui::ManagerWindow* manager, int column) {
    QStringList texts;
    for (int row = 0; row < manager->model()->rowCount(); ++row) {
        texts << cell_text(manager, row, column);
    }
    return texts;
}

inline QString count_text(gui::ManagerWindow* manager) {
    return manager->findChild<QLabel*>("count_label")->text();
}

// Clicks button `button` of row `row` where the delegate draws it.
inline void click_row_button(gui::ManagerWindow* manager, int row, int button) {
    QTableView* view = manager->view();
    const int actions = manager->model()->columnCount() - 1;
    const QModelIndex index = manager->model()->index(row, actions);
    view->scrollTo(index);
    auto* delegate = qobject_cast<gui::RowButtonDelegate*>(view->itemDelegateForColumn(actions));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      delegate->button_rect(view->visualRect(index), button).center());
}

// Types into the search entry the way a user does (key presses and releases).
inline void search_for(gui::ManagerWindow* manager, const QString& text) {
    auto* entry = manager->findChild<QLineEdit*>("search_entry");
    entry->clear();
    QTest::keyClicks(entry, text);
}

inline QLineEdit* entry_of(gui::ManagerWindow* manager, const char* name) {
    return manager->dialog() != nullptr ? manager->dialog()->findChild<QLineEdit*>(name) : nullptr;
}

inline void press_save(gui::ManagerWindow* manager) {
    QTest::mouseClick(manager->dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
}

inline QString last_box_text(platform::TestDesktop& desktop) {
    return desktop.boxes.empty() ? QString() : desktop.boxes.back().text;
}
