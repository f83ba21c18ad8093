/*
 * Builds the aging, billed-and-collected and breakdown tables from records already read, and turns
 * table values into display text or CSV. Each builder fills headings, columns and row cells in the
 * same order, because the column type at an index decides how the number beneath it is read.
 * Amounts stay in whole cents and hours in hundredths until report_value_text or report_csv
 * formats them, so totals are exact sums. Each table ends with a total row, even when there is no
 * data. Nothing is kept between calls.
 */
#include "core/reports.h"

#include "core/choice_labels.h"
#include "core/name_order.h"
#include "core/payment_terms.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

namespace core {

namespace {

ReportValue text_value(std::string text) {
    return ReportValue{std::move(text), 0};
}

ReportValue number_value(int64_t number) {
    return ReportValue{{}, number};
}

ReportValue blank_value() {
    return ReportValue{{}, 0, true};
}

// The zero padding makes text order equal to time order, as "2024-09" sorts before "2024-10";
// billed_collected_report relies on this for its row order.
std::string month_key(const Date& day) {
    return fmt::format("{:04}-{:02}", day.year, day.month);
}

} // namespace

Date open_invoice_due(const OpenInvoice& invoice, std::string_view practice_terms, const Date& today) {
    const Date sent = local_day_of_utc_stamp(invoice.sent_at).value_or(today);
    return due_date(sent, terms_in_force(invoice.payer_terms, practice_terms).days);
}

std::string report_value_text(ReportColumn column, const ReportValue& value) {
    // Tested before the column type, because a blank value also holds the number 0 and would
    // otherwise print as a zero amount.
    if (value.blank) {
        return {};
    }
    switch (column) {
    case ReportColumn::Text:
        return value.text;
    case ReportColumn::Count:
        return std::to_string(value.number);
    case ReportColumn::Hours:
        // Hundredths of an hour have the same shape as cents: 325 gives "3.25".
        return plain_cents(value.number);
    case ReportColumn::Money:
        return format_cents(value.number);
    }
    return {};
}

std::string report_csv(const ReportTable& table) {
    std::vector<std::vector<CsvCell>> rows;
    rows.reserve(table.rows.size() + 1);
    std::vector<CsvCell> heading;
    for (const auto& text : table.headings) {
        heading.push_back({text});
    }
    rows.push_back(std::move(heading));
    for (const auto& row : table.rows) {
        std::vector<CsvCell> cells;
        // Stops at the shorter of the row and the column list, so a cell without a column type is
        // left out instead of read past the end.
        for (size_t c = 0; c < row.size() && c < table.columns.size(); ++c) {
            if (row[c].blank) {
                cells.push_back({std::string(), false});
                continue;
            }
            switch (table.columns[c]) {
            case ReportColumn::Text:
                cells.push_back({row[c].text});
                break;
            case ReportColumn::Count:
                cells.push_back({std::to_string(row[c].number), false});
                break;
            case ReportColumn::Hours:
            case ReportColumn::Money:
                // Unlike report_value_text, money carries no currency symbol here: 123450 is
                // written as 1234.50.
                cells.push_back({plain_cents(row[c].number), false});
                break;
            }
        }
        rows.push_back(std::move(cells));
    }
    return csv_document(rows);
}

// Works in two passes: the first adds each invoice's balance and id to its payer, the second
// writes the payers in name order while summing the columns. Every amount and its list of ids are
// extended together, so that cell_invoice_ids[r][c] names the invoices behind rows[r][c]. A change
// to the one needs the same change to the other.
ReportTable aging_report(const std::vector<OpenInvoice>& open, std::string_view practice_terms,
                         const Date& today) {
    struct PayerRow {
        std::array<int64_t, AGING_BUCKET_COUNT> cents{};
        std::array<std::vector<int64_t>, AGING_BUCKET_COUNT> ids;
        // Paid beyond the total (older data): owed back to the payer, shown apart from what is owed.
        int64_t credit = 0;
        std::vector<int64_t> credit_ids;
    };
    // By payer: two payers of one name stay two rows.
    std::map<int64_t, PayerRow> payers;
    // Gets the same keys as `payers`, so the lookup by record id further down finds its row.
    // try_emplace keeps the name and details of the first invoice met for a payer.
    std::map<int64_t, ChoiceRecord> named;
    for (const OpenInvoice& inv : open) {
        const int64_t balance = inv.total_cents - inv.paid_cents;
        // With 10000 billed and 13000 paid, the balance is -3000 and the credit grows by 3000.
        // Credits have no age bucket and are not set off against the payer's other invoices.
        if (balance < 0) {
            PayerRow& row = payers[inv.payer_id];
            named.try_emplace(inv.payer_id, ChoiceRecord{inv.payer_id, inv.payer, inv.payer_details, true});
            row.credit -= balance;
            row.credit_ids.push_back(inv.id);
            continue;
        }
        // Skipped before `payers` is touched, so a payer whose invoices are all settled gets no
        // row.
        if (balance == 0) {
            continue;
        }
        // The enum value serves as the array index, so AgingBucket and AGING_BUCKET_NAMES must
        // keep the same order. An invoice due on 2024-03-01 is 35 days late on 2024-04-05 and goes
        // to index 2, "31-60".
        const auto bucket = static_cast<size_t>(
            aging_bucket(days_past_due(open_invoice_due(inv, practice_terms, today), today)));
        PayerRow& row = payers[inv.payer_id];
        named.try_emplace(inv.payer_id, ChoiceRecord{inv.payer_id, inv.payer, inv.payer_details, true});
        row.cents[bucket] += balance;
        row.ids[bucket].push_back(inv.id);
    }

    ReportTable table;
    table.title = "Aging (Accounts Receivable)";
    table.range_text = "As of " + to_iso(today);
    table.headings = {"Payer"};
    table.columns = {ReportColumn::Text};
    for (const char* name : AGING_BUCKET_NAMES) {
        table.headings.emplace_back(name);
        table.columns.push_back(ReportColumn::Money);
    }
    // Must directly follow the buckets: AGING_TOTAL_COLUMN counts the payer column and the buckets
    // to find it.
    table.headings.emplace_back("Total");
    table.columns.push_back(ReportColumn::Money);
    table.headings.emplace_back("Credit");
    table.columns.push_back(ReportColumn::Money);

    std::array<int64_t, AGING_BUCKET_COUNT> sums{};
    std::array<std::vector<int64_t>, AGING_BUCKET_COUNT> all_ids;
    int64_t credit_sum = 0;
    std::vector<int64_t> credit_ids;
    // Named as the lists name them, in the order people read names.
    std::vector<ChoiceRecord> records;
    for (const auto& [id, record] : named) {
        records.push_back(record);
    }
    const std::vector<std::string> labels = choice_labels(records);
    // Indices are sorted instead of the records, because labels[i] and records[i] belong together
    // by position. The records come from a map in order of payer id, and the stable sort keeps
    // that order for names that compare equal.
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return name_less(labels[a], labels[b]); });
    for (const size_t index : order) {
        const PayerRow& payer = payers.at(records[index].id);
        std::vector<ReportValue> row{text_value(labels[index])};
        // Starts with one empty list for the name cell, so that the ids line up with the row's
        // cells.
        std::vector<std::vector<int64_t>> ids{{}};
        std::vector<int64_t> payer_ids;
        int64_t total = 0;
        for (size_t b = 0; b < AGING_BUCKET_COUNT; ++b) {
            row.push_back(number_value(payer.cents[b]));
            ids.push_back(payer.ids[b]);
            // The Total cell lists the ids of all the payer's buckets, in bucket order.
            payer_ids.insert(payer_ids.end(), payer.ids[b].begin(), payer.ids[b].end());
            all_ids[b].insert(all_ids[b].end(), payer.ids[b].begin(), payer.ids[b].end());
            total += payer.cents[b];
            sums[b] += payer.cents[b];
        }
        row.push_back(number_value(total));
        ids.push_back(std::move(payer_ids));
        // Stays outside `total`: with 10000 owed and 3000 in credit, the row shows a total of
        // 10000 and a credit of 3000.
        row.push_back(number_value(payer.credit));
        ids.push_back(payer.credit_ids);
        credit_sum += payer.credit;
        credit_ids.insert(credit_ids.end(), payer.credit_ids.begin(), payer.credit_ids.end());
        table.rows.push_back(std::move(row));
        table.cell_invoice_ids.push_back(std::move(ids));
    }
    std::vector<ReportValue> total_row{text_value("Total")};
    std::vector<std::vector<int64_t>> total_ids{{}};
    // Collects the bucket ids only, to match the grand total; the credit ids stay with their own
    // column.
    std::vector<int64_t> every_id;
    int64_t grand = 0;
    for (size_t b = 0; b < AGING_BUCKET_COUNT; ++b) {
        total_row.push_back(number_value(sums[b]));
        total_ids.push_back(all_ids[b]);
        every_id.insert(every_id.end(), all_ids[b].begin(), all_ids[b].end());
        grand += sums[b];
    }
    total_row.push_back(number_value(grand));
    total_ids.push_back(std::move(every_id));
    total_row.push_back(number_value(credit_sum));
    total_ids.push_back(std::move(credit_ids));
    table.rows.push_back(std::move(total_row));
    table.cell_invoice_ids.push_back(std::move(total_ids));
    table.has_total_row = true;
    return table;
}

ReportTable billed_collected_report(const std::vector<BilledInvoice>& billed,
                                    const std::vector<PaymentEntry>& payments, const ReportRange& range) {
    struct Figures {
        int64_t billed = 0;
        int64_t collected = 0;
        int64_t adjusted = 0;
    };
    // The map's key order is the row order of the report.
    std::map<std::string, Figures> months;
    std::optional<Date> earliest;
    std::optional<Date> latest;
    // Widens the span of days holding data. It is called only for entries that passed the range
    // test, so skipped ones cannot add months.
    const auto note_day = [&](const Date& day) {
        earliest = earliest ? std::min(*earliest, day) : day;
        latest = latest ? std::max(*latest, day) : day;
    };
    for (const BilledInvoice& inv : billed) {
        // Sending is stored in UTC, so an invoice sent late in the evening can fall into another
        // month locally than its stamp says. A stamp that cannot be read leaves the invoice out.
        const auto day = local_day_of_utc_stamp(inv.sent_at);
        if (!day || !in_range(*day, range)) {
            continue;
        }
        months[month_key(*day)].billed += inv.total_cents;
        note_day(*day);
    }
    for (const PaymentEntry& payment : payments) {
        // Payment dates are local days as entered and are parsed without a time zone shift.
        const auto day = parse_iso_date(payment.payment_date);
        if (!day || !in_range(*day, range)) {
            continue;
        }
        Figures& month = months[month_key(*day)];
        if (payment.kind == "Adjustment") {
            month.adjusted += payment.cents;
        } else {
            // Any kind other than "Adjustment" and "Refund" counts as money received. A payment of
            // 5000 and a refund of 2000 in one month give 3000 collected.
            month.collected += payment.kind == "Refund" ? -payment.cents : payment.cents;
        }
        note_day(*day);
    }
    // Every month of the span gets a row, also the months without figures.
    const std::optional<Date> first = range.first ? range.first : earliest;
    // Each side falls back on its own: a range with only a start runs to the last month holding
    // data. Without bounds or data both stay empty, and only the total row is written.
    const std::optional<Date> last = range.last ? range.last : latest;
    if (first && last) {
        // Steps through the first days of the months, so a last month that the range covers only
        // in part is included: 2024-01-15 to 2024-03-01 gives three rows.
        for (Date month{first->year, first->month, 1}; month <= *last;
             month = month.month == 12 ? Date{month.year + 1, 1, 1} : Date{month.year, month.month + 1, 1}) {
            // Adds a row of zeros only where the month is missing; figures already summed stay as
            // they are.
            months.try_emplace(month_key(month));
        }
    }

    ReportTable table;
    table.title = "Billed and Collected";
    table.range_text = report_range_text(range);
    table.headings = {"Month", "Billed", "Collected", "Adjusted"};
    table.columns = {ReportColumn::Text, ReportColumn::Money, ReportColumn::Money, ReportColumn::Money};
    Figures sum;
    for (const auto& [month, figures] : months) {
        table.rows.push_back({text_value(month), number_value(figures.billed),
                              number_value(figures.collected), number_value(figures.adjusted)});
        sum.billed += figures.billed;
        sum.collected += figures.collected;
        sum.adjusted += figures.adjusted;
    }
    table.rows.push_back({text_value("Total"), number_value(sum.billed), number_value(sum.collected),
                          number_value(sum.adjusted)});
    table.has_total_row = true;
    return table;
}

// Takes the groups by value because it renames and sorts them in place. The order of steps
// matters: labels are matched to groups by position, so they are assigned before the sort, which
// then compares the names as shown.
ReportTable breakdown_report(BreakdownKind kind, std::vector<BreakdownGroup> groups, const ReportRange& range,
                             std::optional<int64_t> billed_cents) {
    // Named as the lists name them, then in the order of amounts and of names as people read them.
    std::vector<ChoiceRecord> records;
    for (const BreakdownGroup& group : groups) {
        records.push_back({group.id, group.name, group.details, true});
    }
    const std::vector<std::string> labels = choice_labels(records);
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].name = labels[i];
    }
    std::stable_sort(groups.begin(), groups.end(), [](const BreakdownGroup& a, const BreakdownGroup& b) {
        // Larger amounts come first, and the name decides only between equal amounts.
        return a.cents != b.cents ? a.cents > b.cents : name_less(a.name, b.name);
    });
    ReportTable table;
    table.range_text = report_range_text(range);
    // These two flags choose the optional columns for both the headings and add_row, which keeps
    // cells and headings aligned. They must have their final values before the first row is added.
    bool hours = true;
    bool fees = false;
    switch (kind) {
    case BreakdownKind::Payer:
        table.title = "Billed by Payer";
        table.headings = {"Payer", "Invoices"};
        hours = false;
        break;
    case BreakdownKind::BillingCode:
        table.title = "Billed by Billing Code";
        table.headings = {"Billing Code", "Lines"};
        break;
    case BreakdownKind::Provider:
        table.title = "Billed by Provider";
        table.headings = {"Provider", "Invoices"};
        break;
    case BreakdownKind::Client:
        table.title = "Billed by Client";
        table.headings = {"Client", "Lines"};
        fees = true;
        break;
    }
    table.columns = {ReportColumn::Text, ReportColumn::Count};
    if (hours) {
        table.headings.emplace_back("Hours");
        table.columns.push_back(ReportColumn::Hours);
    }
    // Services and fees stand beside their sum, so that a row adds up across.
    if (fees) {
        table.headings.emplace_back("Services");
        table.columns.push_back(ReportColumn::Money);
        table.headings.emplace_back("Out-of-Area Fees");
        table.columns.push_back(ReportColumn::Money);
    }
    table.headings.emplace_back("Amount");
    table.columns.push_back(ReportColumn::Money);
    // Takes values for all possible columns and drops those the report lacks; the payer breakdown,
    // for one, ignores the hours passed in.
    const auto add_row = [&](ReportValue name, ReportValue count, ReportValue hundredths, int64_t cents,
                             int64_t fee_cents) {
        std::vector<ReportValue> row{std::move(name), std::move(count)};
        if (hours) {
            row.push_back(std::move(hundredths));
        }
        if (fees) {
            // A group's cents include its fees, so services are the remainder: 15000 with 2500 in
            // fees shows 12500, 2500 and 15000.
            row.push_back(number_value(cents - fee_cents));
            row.push_back(number_value(fee_cents));
        }
        row.push_back(number_value(cents));
        table.rows.push_back(std::move(row));
    };
    BreakdownGroup sum;
    for (const BreakdownGroup& group : groups) {
        add_row(text_value(group.name), number_value(group.count), number_value(group.hundredths),
                group.cents, group.fee_cents);
        sum.count += group.count;
        sum.hundredths += group.hundredths;
        sum.cents += group.cents;
        sum.fee_cents += group.fee_cents;
    }
    // An invoice stored before amounts were rounded per line keeps the total it was issued with; what its
    // rounded lines miss of it is shown, not spread over the groups.
    if (billed_cents && *billed_cents != sum.cents) {
        const int64_t rounding = *billed_cents - sum.cents;
        // The fee part is 0, so in the client breakdown the difference also appears under Services
        // and the row still adds up.
        add_row(text_value(ROUNDING_ROW_NAME), blank_value(), blank_value(), rounding, 0);
        // Brings the total row to the billed amount, so it must happen before that row is added.
        sum.cents += rounding;
    }
    add_row(text_value("Total"), number_value(sum.count), number_value(sum.hundredths), sum.cents,
            sum.fee_cents);
    table.has_total_row = true;
    return table;
}

} // namespace core
