/*
 * Asks for one target status and an optional note, then sends the planned moves of the selected
 * invoices to the store in one call. Choice, plan, question, store call and answer follow each
 * other in apply_change. A return before the end of it leaves the dialog open with what was
 * entered, so that another status can be tried.
 */
#include "gui/invoices/history/bulk_status_dialog.h"

#include "database/database_manager.h"
#include "gui/invoices/history/status_dialog_parts.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>
#include <unordered_set>

namespace {

using gui::qs;

} // namespace

BulkStatusDialog::BulkStatusDialog(QWidget* owner, DatabaseManager* db,
                                   std::vector<core::BulkCandidate> selected)
    : QDialog(owner), m_db(db), m_selected(std::move(selected)),
      m_operation_key(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {
    auto* layout = gui::status_dialog::begin(this, "bulk_status_dialog", "Bulk Status Update",
                                             QString::fromUtf8("📊 Bulk Status Update"));
    auto* count = new QLabel(QStringLiteral("Selected invoices: %1").arg(m_selected.size()), this);
    count->setObjectName("bulk_selected_label");
    layout->addWidget(count);

    m_choices =
        gui::status_dialog::add_choices(this, layout, {"Draft", "Sent", "Paid", "Cancelled"}, "bulk_choice_");
    m_notes = gui::status_dialog::add_notes(this, layout, "bulk_notes");
    QPushButton* save = gui::status_dialog::add_buttons(this, layout, "Update Status", "bulk_save_button",
                                                        "bulk_cancel_button");
    connect(save, &QPushButton::clicked, this, &BulkStatusDialog::apply_change);
}

void BulkStatusDialog::apply_change() {
    const QString status = gui::status_dialog::checked_status(m_choices);
    if (status.isEmpty()) {
        return;
    }
    // The plan comes first, so that the question says what a Yes will do.
    const core::BulkPlan plan = core::plan_bulk_change(m_selected, status.toStdString());
    const core::BulkQuestion question = core::bulk_question(plan, status.toStdString());
    // Here the text is an answer and no question: it is shown, nothing is written and the dialog
    // stays open.
    if (!question.ask) {
        platform::Dialogs::information(this, "Bulk Status Update", qs(question.text));
        return;
    }
    if (!platform::Dialogs::ask_yes_no(this, "Bulk Status Update", qs(question.text))) {
        return;
    }
    BulkStatusResult result;
    try {
        if (!plan.moving.empty()) {
            // Each invoice is written only over the revision the list showed.
            const std::unordered_set<int64_t> planned(plan.moving.begin(), plan.moving.end());
            std::vector<InvoiceRevision> moving;
            // The plan names ids alone, while the revisions stand in m_selected, so the two are
            // joined here. With 3, 5 and 8 selected and 3 and 8 planned, two pairs go to the
            // store, in the order of the selection.
            for (const core::BulkCandidate& candidate : m_selected) {
                if (planned.count(candidate.id) > 0) {
                    moving.push_back({candidate.id, candidate.revision});
                }
            }
            const std::optional<std::string> note = gui::status_dialog::note_of(m_notes);
            result = m_db->bulk_update_invoice_status_as_read(moving, status.toStdString(), note,
                                                              m_operation_key + " " + status.toStdString());
        }
    } catch (const std::exception& e) {
        // The dialog keeps its operation key after a failure, so pressing the button again with
        // the same status repeats the same request.
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to change status:\n\n%1").arg(e.what()));
        return;
    }
    // Without a store call, result still has its initial values here, and the text is built from
    // those.
    platform::Dialogs::information(
        this, "Bulk Status Update",
        qs(core::bulk_result_text(result.changed, plan, status.toStdString(), result.stale, result.refused)));
    // Sent whatever the counts were, so the list is read again even when invoices turned out stale
    // or refused.
    emit statuses_changed();
    accept();
}
