#pragma once

#include "core/attention.h"

#include <QFrame>

#include <cstdint>
#include <string_view>
#include <vector>

class DatabaseManager;
class QVBoxLayout;

// The dashboard's "Needs Attention" list: one button per invoice that needs the biller, each opening that
// invoice; "Nothing needs attention." when there is none. The first FIRST_SHOWN entries are made at once,
// the rest behind a "Show N More" button.
class AttentionList : public QFrame {
    Q_OBJECT
public:
    explicit AttentionList(QWidget* parent);

    // What needs attention today, every kind in its order: the stale Drafts read from `db`, then the late
    // ones among `open` under `terms` (read once by the caller, who also makes the money cards of them). A
    // store failure is written to the log and leaves the Drafts out: the dashboard is not worth failing for.
    static std::vector<core::AttentionEntry>
    read(DatabaseManager* db, const std::vector<core::OpenInvoice>& open, std::string_view terms);

    void set_entries(const std::vector<core::AttentionEntry>& entries);
    int entry_count() const { return m_count; }

signals:
    void invoice_requested(qint64 invoice_id);

private:
    // Entries shown at once; a button offers the rest.
    static constexpr size_t FIRST_SHOWN = 50;
    void add_entry_buttons(size_t from, size_t to);

    QVBoxLayout* m_rows = nullptr;
    std::vector<core::AttentionEntry> m_entries;
    int m_count = 0;
};
