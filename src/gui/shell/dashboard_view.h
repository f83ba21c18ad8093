#pragma once

#include "core/attention.h"

#include <QWidget>

class QPushButton;

#include <cstdint>
#include <vector>

class AttentionList;

// The five numbers the dashboard shows, as the main window last loaded them.
struct DashboardCounts {
    int64_t clients = 0;
    int64_t billing_codes = 0;
    int64_t locations = 0;
    int64_t billing_entities = 0;
    int64_t invoices = 0;
    int64_t outstanding_cents = 0; // open balance of Sent invoices
    int64_t overdue = 0;           // Sent invoices with a balance past their due date
    // The two receivables are read after the window is shown: the cards say "…" until set_receivables.
    bool receivables_pending = false;
};

// The start screen: a title, five count cards of equal width and four quick-action buttons. It only draws;
// the main window reacts to the quick actions through the signals.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    // Builds as a child of `frame`; the host places it.
    DashboardView(QWidget* frame, const DashboardCounts& counts);

    // The five count cards, in place (the numbers of another user's changes).
    void set_counts(const DashboardCounts& counts);
    // The "Needs Attention" list's entries; it starts empty.
    void set_attention(const std::vector<core::AttentionEntry>& entries);
    // The outstanding balance and overdue count of the receivables cards.
    void set_receivables(int64_t outstanding_cents, int64_t overdue);

signals:
    void create_invoice_requested();
    void view_history_requested();
    void add_client_requested();
    void view_settings_requested();
    // An entry of "Needs Attention" was chosen: the invoice's detail window should open.
    void invoice_requested(qint64 invoice_id);
    // "💰 Outstanding" or "⏰ Overdue" was chosen: the main window shows the aging report.
    void aging_report_requested();

private:
    void style_receivable(QPushButton* button, const QString& text, const char* color);
    QWidget* create_card(const QString& object_name, const QString& icon, int64_t count,
                         const QString& label);
    QWidget* create_quick_actions();

    AttentionList* m_attention = nullptr;
    QWidget* create_receivables(const DashboardCounts& counts);
};
