#pragma once

#include "core/billing_guards.h"
#include "core/line_item_draft.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DatabaseManager;
class QWidget;

// What a line is checked against besides the store: the invoice it goes on.
struct LineGuardContext {
    std::string invoice_number;
    std::string week_start; // the billing week (YYYY-MM-DD) as shown or entered
    std::string week_end;
    // The invoice's other lines, as on the screen (an edited line's old form left out).
    std::vector<core::LineItemDraft> lines;
    // The stored invoice being edited: its stored lines are left out of the store's answer, since `lines`
    // are what it holds now. No value for a new invoice.
    std::optional<int64_t> invoice_id;
};

// The checks made before a line is added or changed and before an invoice is saved, shown through the
// message-box seam: a future date and a day over 24 hours are refused; a date outside the billing week and
// the same service billed twice are asked about. Store failures throw.
class LineGuard {
public:
    // True when `line` may be added or changed (a question answered Yes); false leaves the dialog as it is.
    static bool confirm_line(QWidget* owner, DatabaseManager* db, const core::LineItemDraft& line,
                             const LineGuardContext& context);
    // The same over every line of the invoice (`context.lines` is ignored); each kind of finding is listed
    // in one box.
    static bool confirm_invoice(QWidget* owner, DatabaseManager* db,
                                const std::vector<core::LineItemDraft>& lines,
                                const LineGuardContext& context);

    // The same checks over lines added together (a week repeated), each line also against the lines of the
    // batch accepted before it: refusals leave their lines out, each question is asked once for all the
    // lines it names and No leaves those out. Returns the lines accepted, in order.
    static std::vector<core::LineItemDraft> confirm_lines(QWidget* owner, DatabaseManager* db,
                                                          const std::vector<core::LineItemDraft>& lines,
                                                          const LineGuardContext& context);

    // True when the stored invoice may be sent (again) from `from`: from Draft or Cancelled, a day over 24
    // hours with what was billed since is refused and services billed twice are asked about ("Possible
    // Double Billing"); other moves have nothing to check. Store failures throw.
    static bool confirm_send(QWidget* owner, DatabaseManager* db, int64_t invoice_id,
                             const std::string& from);

    // A line as the checks see it, on the invoice of `context`; no value for a line that names no client or
    // no code (saving refuses it anyway).
    static std::optional<core::GuardLine> guard_line(const core::LineItemDraft& line,
                                                     const LineGuardContext& context);
};
