// The store's reads for the checks made before a line or an invoice is billed, and for the dashboard's list
// of invoices that need attention.
#include "database/database_manager.h"

#include "core/errors.h"
#include "database/sql_support.h"

#include <set>

namespace {

// A line as the checks see it, with its client, its code and the invoice it stands on.
#define GUARD_LINES                                                                                          \
    "SELECT ii.client_id, ii.billing_code_id, ii.service_date, ii.hours, ii.is_correction, c.name, "         \
    "bc.code, "                                                                                              \
    "i.invoice_number, i.status "                                                                            \
    "FROM invoice_items ii "                                                                                 \
    "JOIN invoices i ON i.id = ii.invoice_id "                                                               \
    "LEFT JOIN clients c ON c.id = ii.client_id "                                                            \
    "LEFT JOIN billing_codes bc ON bc.id = ii.billing_code_id "

// Answered from the (client_id, service_date) index of invoice_items; Cancelled invoices count for nothing,
// and the invoice being edited is left out (its lines are the editor's working list).
constexpr const char* CLIENT_DAY_LINES_SQL =
    GUARD_LINES "WHERE ii.client_id = ? AND ii.service_date = ? AND i.status <> 'Cancelled' AND i.id <> ? "
                "ORDER BY i.id, ii.id";

// The lines of one invoice.
constexpr const char* INVOICE_GUARD_LINES_SQL = GUARD_LINES "WHERE ii.invoice_id = ? ORDER BY ii.id";

#undef GUARD_LINES

core::GuardLine read_guard_line(const driver::Statement& st) {
    core::GuardLine line;
    line.client_id = st.getColumn(0).getInt64();
    line.billing_code_id = st.getColumn(1).getInt64();
    line.service_date = st.getColumn(2).getString();
    line.hours = st.getColumn(3).getDouble();
    line.is_correction = st.getColumn(4).getInt64() != 0;
    line.client_name = st.getColumn(5).getString();
    line.billing_code = st.getColumn(6).getString();
    line.invoice_number = st.getColumn(7).getString();
    line.status = st.getColumn(8).getString();
    return line;
}

constexpr const char* DRAFTS_CREATED_BEFORE_SQL =
    "SELECT id, invoice_number, created_at FROM invoices "
    "WHERE status = 'Draft' AND created_at < ? ORDER BY created_at, id";

} // namespace

std::vector<core::GuardLine>
DatabaseManager::get_client_day_lines(const std::vector<std::pair<int64_t, std::string>>& client_days,
                                      std::optional<int64_t> except_invoice_id) {
    try {
        const std::set<std::pair<int64_t, std::string>> wanted(client_days.begin(), client_days.end());
        std::vector<core::GuardLine> lines;
        if (wanted.empty()) {
            return lines;
        }
        driver::Statement st(sql::open(m_db), CLIENT_DAY_LINES_SQL);
        for (const auto& [client_id, day] : wanted) {
            st.bind(1, client_id);
            st.bind(2, day);
            st.bind(3, except_invoice_id.value_or(0));
            while (st.executeStep()) {
                lines.push_back(read_guard_line(st));
            }
            st.reset();
        }
        return lines;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to check for lines billed before: ") + e.what());
    }
}

core::SendFindings DatabaseManager::get_send_findings(int64_t invoice_id) {
    std::vector<core::GuardLine> lines;
    try {
        driver::Statement st(sql::open(m_db), INVOICE_GUARD_LINES_SQL);
        st.bind(1, invoice_id);
        while (st.executeStep()) {
            lines.push_back(read_guard_line(st));
            // Its own lines count as billed whatever it is now: a Cancelled one is being sent again.
            lines.back().status = "Sent";
        }
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to check for lines billed before: ") + e.what());
    }
    std::vector<std::pair<int64_t, std::string>> days;
    for (const core::GuardLine& line : lines) {
        days.emplace_back(line.client_id, line.service_date);
    }
    return core::send_findings(lines, get_client_day_lines(days, invoice_id));
}

std::vector<Invoice> DatabaseManager::get_drafts_created_before(const std::string& day) {
    try {
        driver::Statement st(sql::open(m_db), DRAFTS_CREATED_BEFORE_SQL);
        st.bind(1, day);
        std::vector<Invoice> drafts;
        while (st.executeStep()) {
            Invoice invoice;
            invoice.id = st.getColumn(0).getInt64();
            invoice.invoice_number = st.getColumn(1).getString();
            invoice.status = "Draft";
            invoice.created_at = sql::opt_text(st.getColumn(2));
            drafts.push_back(std::move(invoice));
        }
        return drafts;
    } catch (const std::exception& e) {
        throw StoreError(std::string("Failed to get invoices: ") + e.what());
    }
}
