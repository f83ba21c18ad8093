/*
 * Collects a company name and an optional address and stores them as a new billing entity. The
 * constructor builds the form; the save button, Return and Ctrl+Return in the address box all lead
 * to the same save method, while the cancel button goes to reject. Saving checks the name, writes
 * the entity, shows the success box and passes the new id and name to the handler given at
 * construction. The dialog closes after all of that has succeeded.
 */
#include "gui/invoices/creator/billing_entity_quick_add_dialog.h"

#include "database/database_manager.h"
#include "gui/widgets/pick_list.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

BillingEntityQuickAddDialog::BillingEntityQuickAddDialog(QWidget* parent, DatabaseManager* db,
                                                         AddedHandler on_added)
    : QDialog(parent), m_db(db), m_on_added(std::move(on_added)) {
    setObjectName("quick_add_dialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Add Billing Entity");
    setFixedSize(450, 350);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* heading = new QLabel("Add New Billing Entity", this);
    heading->setFont(gui::font_of(20, true));
    layout->addWidget(heading);

    m_name = new QLineEdit(this);
    m_name->setObjectName("quick_add_name_entry");
    m_name->setPlaceholderText("Enter company name");
    m_name->setFixedWidth(380);
    layout->addWidget(gui::make_field_label(this, "Company Name*:", m_name));
    layout->addWidget(m_name);

    // The sample lines are a placeholder: an address left untouched is stored empty, never as the sample.
    m_address = new QPlainTextEdit(this);
    m_address->setPlaceholderText("Street Address\nCity, State ZIP");
    m_address->setObjectName("quick_add_address_text");
    m_address->setFixedSize(380, 100);
    m_address->setTabChangesFocus(true);
    // A text box consumes Return itself, so keyPressEvent would not see the key; the filter looks
    // at it first.
    m_address->installEventFilter(this);
    layout->addWidget(gui::make_field_label(this, "Address:", m_address));
    layout->addWidget(m_address);
    layout->addStretch(1);

    auto* bar = new QHBoxLayout;
    auto* save_button = new QPushButton("💾 SAVE", this);
    save_button->setObjectName("quick_add_save_button");
    save_button->setStyleSheet(gui::button_style("green", "darkgreen"));
    auto* cancel = new QPushButton("❌ CANCEL", this);
    cancel->setObjectName("quick_add_cancel_button");
    cancel->setStyleSheet(gui::button_style("red", "darkred"));
    for (QPushButton* button : {save_button, cancel}) {
        // A focused auto-default button takes Return as its own click, so Return on Cancel would
        // close the dialog. With the property off, the key travels on to keyPressEvent.
        button->setAutoDefault(false);
        button->setMinimumHeight(35);
    }
    connect(save_button, &QPushButton::clicked, this, &BillingEntityQuickAddDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(save_button);
    bar->addStretch(1);
    bar->addWidget(cancel);
    layout->addLayout(bar);

    gui::center_on_screen(this);
    m_name->setFocus();
}

// Return saves wherever the focus is, a button included.
void BillingEntityQuickAddDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    // The remaining keys keep their usual meaning, among them Escape, on which QDialog rejects.
    QDialog::keyPressEvent(event);
}

// In the address box Return starts a new line, as an address has several; Ctrl+Return saves.
bool BillingEntityQuickAddDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier) != 0) {
            save();
            // True stops the event here, so the text box does not handle the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BillingEntityQuickAddDialog::save() {
    const QString name = m_name->text().trimmed();
    const QString address = m_address->toPlainText().trimmed();
    // The name was trimmed above, so one made of spaces is refused like an empty one.
    if (name.isEmpty()) {
        platform::Dialogs::error(this, "Error", "Company name is required!");
        return;
    }
    try {
        // All seven arguments are text, so a swapped pair would still compile: the name comes
        // first, the address fifth and the payment terms "Net 30" last.
        const int64_t id =
            m_db->create_billing_entity(name.toStdString(), "", "", "", address.toStdString(), "", "Net 30");
        platform::Dialogs::information(this, "Success",
                                       QStringLiteral("Billing entity '%1' added successfully!").arg(name));
        // A handler has to be given at construction: calling an empty std::function throws
        // std::bad_function_call, which would land in the error box below.
        m_on_added(id, name);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to save billing entity: %1").arg(e.what()));
        return;
    }
    accept();
}
