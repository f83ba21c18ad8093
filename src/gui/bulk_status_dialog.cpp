/*
 * Builds a modal dialog that moves a set of selected invoices to one status, and carries the
 * change out. The constructor lays out a radio button per status and an optional notes box. Saving
 * reads the checked status, asks for confirmation, lets core::plan_bulk_change split the selection
 * into invoices that move and invoices that stay, and passes the moving ones to the database. The
 * outcome is shown before statuses_changed is emitted and the dialog accepts; a failed update
 * leaves it open with its input.
 */
#include "gui/bulk_status_dialog.h"

#include "database/database_manager.h"
#include "gui/widget_helpers.h"
#include "platform/desktop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

BulkStatusDialog::BulkStatusDialog(QWidget* owner, DatabaseManager* db,
                                   std::vector<core::BulkCandidate> selected)
    : QDialog(owner), m_db(db), m_selected(std::move(selected)) {
    setObjectName("bulk_status_dialog");
    // Qt deletes the dialog once it closes, so it must be created with new, and pointers to it go
    // stale after accept or reject.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Bulk Status Update");
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(450, 400);
    gui::center_on_screen(this);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8("📊 Bulk Status Update"), this);
    heading->setFont(gui::font_of(16, true));
    layout->addWidget(heading);
    auto* count = new QLabel(QStringLiteral("Selected invoices: %1").arg(m_selected.size()), this);
    count->setObjectName("bulk_selected_label");
    layout->addWidget(count);

    auto* select = new QLabel("Select New Status:", this);
    select->setFont(gui::font_of(12, true));
    layout->addWidget(select);
    for (const char* status : {"Draft", "Sent", "Paid", "Cancelled"}) {
        auto* radio = new QRadioButton(
            QStringLiteral("%1 %2").arg(QString::fromUtf8(core::status_marker(status)), status), this);
        radio->setObjectName(QStringLiteral("bulk_choice_%1").arg(status));
        // The label also carries a marker, so the plain status is kept as a property for
        // apply_change to read.
        radio->setProperty("status", QString::fromLatin1(status));
        // m_choices is still empty for the first button alone, so Draft starts checked.
        radio->setChecked(m_choices.empty());
        m_choices.push_back(radio);
        layout->addWidget(radio);
    }

    auto* notes_label = new QLabel("Status Change Notes (Optional):", this);
    layout->addWidget(notes_label);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName("bulk_notes");
    m_notes->setAccessibleName("Status Change Notes (Optional)");
    m_notes->setFixedHeight(60);
    m_notes->setTabChangesFocus(true);
    notes_label->setBuddy(m_notes);
    layout->addWidget(m_notes);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton(QString::fromUtf8("💾 Update Status"), this);
    save->setObjectName("bulk_save_button");
    save->setAccessibleName("Update Status");
    save->setStyleSheet(gui::button_style("green", "darkgreen"));
    connect(save, &QPushButton::clicked, this, &BulkStatusDialog::apply_change);
    auto* cancel = new QPushButton(QString::fromUtf8("❌ Cancel"), this);
    cancel->setObjectName("bulk_cancel_button");
    cancel->setAccessibleName("Cancel");
    cancel->setStyleSheet(gui::button_style("red", "darkred"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void BulkStatusDialog::apply_change() {
    QString status;
    // Radio buttons under one parent exclude each other, so at most one of them matches.
    for (QRadioButton* radio : m_choices) {
        if (radio->isChecked()) {
            status = radio->property("status").toString();
        }
    }
    if (status.isEmpty()) {
        return;
    }
    if (!platform::Dialogs::ask_yes_no(
            this, "Bulk Status Update",
            QStringLiteral("Change the status of %1 invoices to '%2'?").arg(m_selected.size()).arg(status))) {
        return;
    }
    const core::BulkPlan plan = core::plan_bulk_change(m_selected, status.toStdString());
    const QString notes = m_notes->toPlainText().trimmed();
    int64_t moved = 0;
    try {
        // With nothing to move the database is not called and moved stays 0, but the message below
        // still lists the unchanged invoices.
        if (!plan.moving.empty()) {
            // Blank notes are passed as no value instead of as an empty text.
            std::optional<std::string> note;
            if (!notes.isEmpty()) {
                note = notes.toStdString();
            }
            moved = m_db->bulk_update_invoice_status(plan.moving, status.toStdString(), note);
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to change status:\n\n%1").arg(e.what()));
        return;
    }
    QString text = QStringLiteral("%1 invoices changed to '%2'.").arg(moved).arg(status);
    // Adds a line per old status: the entry ("Cancelled", 2) with "Paid" chosen gives "2 invoices
    // left unchanged: no change from 'Cancelled' to 'Paid'."
    for (const auto& [from, count] : plan.left_by_status) {
        text += QStringLiteral("\n%1 invoices left unchanged: no change from '%2' to '%3'.")
                    .arg(count)
                    .arg(qs(from), status);
    }
    platform::Dialogs::information(this, "Bulk Status Update", text);
    // Emitted before accept, so directly connected listeners run while the dialog still exists.
    emit statuses_changed();
    accept();
}
