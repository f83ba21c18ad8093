#pragma once

#include "core/attention.h"

#include <QFrame>

#include <cstdint>
#include <vector>

class DatabaseManager;
class QVBoxLayout;

// The dashboard's "Needs Attention" list: one button per invoice that needs the biller, each opening that
// invoice; "Nothing needs attention." when there is none.
class AttentionList : public QFrame {
    Q_OBJECT
public:
    explicit AttentionList(QWidget* parent);

    // What needs attention today, every kind in its order. A store failure is written to the log and
    // leaves the list empty: the dashboard is not worth failing for.
    static std::vector<core::AttentionEntry> read(DatabaseManager* db);

    void set_entries(const std::vector<core::AttentionEntry>& entries);
    int entry_count() const { return m_count; }

signals:
    void invoice_requested(qint64 invoice_id);

private:
    QVBoxLayout* m_rows = nullptr;
    int m_count = 0;
};
