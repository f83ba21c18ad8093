// The invoice creator's "Repeat Last Week": last week's lines of the payer, a week later.
#include "gui/invoices/creator/invoice_creator.h"

#include "core/date.h"
#include "core/line_item_rules.h"
#include "core/money.h"
#include "database/database_manager.h"
#include "gui/invoices/line_item_dialog.h"
#include "gui/widgets/widget_helpers.h"
#include "platform/desktop.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

using gui::qs;

// The returned pointer points into `records`, so it is usable only while that vector lives and is
// not changed. An id that is not in the list gives nullptr, which `repeated_line` reads as
// "withdrawn".
template <typename T> const T* by_id(const std::vector<T>& records, int64_t id) {
    const auto it = std::find_if(records.begin(), records.end(), [id](const T& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

// A missing user, a pay rate of zero or less and a failed read all come back as 0.0, so a pay rate
// that can't be had does not stop the repeat.
double current_pay_rate(DatabaseManager* db) {
    try {
        const std::optional<User> user = db->get_current_user();
        return user && user->pay_rate > 0 ? user->pay_rate : 0.0;
    } catch (const std::exception&) {
        return 0.0; // no usable rate, as in the line-item dialog
    }
}

// A stored line a week later, named by today's active records and priced as a line typed today: the
// service's rate or the code's current one, so a new fee schedule or pay rate is not billed at last week's
// figure. Only where those rules give no rate (a code without one, whose rate was typed by hand) is last
// week's rate kept. `reasons` gets what is withdrawn; the names then stay as stored.
core::LineItemDraft repeated_line(const LineItem& stored, const LineItemChoices& active, double pay_rate,
                                  QStringList& reasons) {
    // Every stored name is copied first and overwritten below only where its record is still
    // active, so a held line can still show what it was.
    core::LineItemDraft d;
    const auto date = core::parse_iso_date(stored.service_date);
    // A line of 2024-03-04 becomes 2024-03-11. A date that does not parse is carried over
    // unchanged.
    d.service_date = date ? core::to_iso(core::add_days(*date, 7)) : stored.service_date;
    d.service_provided = stored.service_provided.value_or("");
    d.service_location_type = stored.service_location.value_or("");
    d.hours = stored.hours;
    d.client_name = stored.client_name.value_or("");
    d.billing_code = stored.billing_code.value_or("");
    d.billing_description = stored.billing_description.value_or("");
    d.service_city = stored.service_city.value_or("");
    // Stays empty when the code is withdrawn, but becomes 0.0 when the code is active and has no
    // rate, so the rate rule can tell the two cases apart.
    std::optional<double> code_rate;
    if (const Client* client = by_id(active.clients, stored.client_id)) {
        d.client_id = client->id;
        d.client_name = client->name;
    } else {
        // The draft's `client_id` stays unset here. `choose_held_line` later tests the unset ids
        // to decide which names to clear, so a withdrawn record must not leave its id behind.
        reasons << "Client withdrawn";
    }
    if (const BillingCode* code = by_id(active.billing_codes, stored.billing_code_id)) {
        d.billing_code_id = code->id;
        d.billing_code = code->code;
        d.billing_description = code->description;
        code_rate = code->rate.value_or(0.0);
    } else {
        reasons << "Code withdrawn";
    }
    if (const Location* city = by_id(active.locations, stored.location_id)) {
        d.location_id = city->id;
        d.service_city = city->city;
        d.out_of_area_fee = city->out_of_area_fee.value_or(0.0);
    } else {
        reasons << "City withdrawn";
    }
    const std::optional<double> rate = core::rate_after_code_pick(d.service_provided, code_rate, pay_rate);
    // A rate of zero counts as no rate. If the rules give 0.0 and last week's line had 45.00, the
    // line keeps 45.00.
    d.rate = rate && *rate > 0 ? *rate : stored.rate;
    // The total is worked out from the new rate, not copied: 1.5 hours at 80.00 gives 120.00
    // whatever last week's total was.
    d.line_total = d.hours * d.rate;
    return d;
}

} // namespace

// Splits last week's lines in two: those whose client, code and city are all active go through the
// guard into `m_items`, the others wait in `m_held` until the user chooses again. Both lists are
// changed only after the reads and the guard have succeeded, so an early return leaves the invoice
// as it was.
void InvoiceCreator::repeat_last_week() {
    const BillingEntity* payer = _chosen_billing_entity();
    if (payer == nullptr) {
        platform::Dialogs::warning(this, "No Billing Entity",
                                   "Please select a billing entity before repeating last week.");
        return;
    }
    const auto week_first = core::parse_iso_date(m_week_first);
    if (!week_first) {
        platform::Dialogs::warning(this, "No Billing Week", "Please select a billing week first.");
        return;
    }
    // For a week starting 2024-03-11 these are 2024-03-04 and 2024-03-10. Only the first is used
    // for the lookup; the second appears in the messages.
    const std::string last_first = core::to_iso(core::add_days(*week_first, -7));
    const std::string last_end = core::to_iso(core::add_days(*week_first, -1));
    std::optional<Invoice> last;
    LineItemChoices active;
    try {
        last = m_db->get_latest_week_invoice(payer->id, last_first);
        active = LineItemChoices::read(m_db);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to load last week: %1").arg(e.what()));
        return;
    }
    // A correction restates an older invoice's line, not a session of the week: it is not repeated.
    std::vector<LineItem> sessions;
    // With no invoice for that week `sessions` stays empty, so that case and an invoice holding
    // nothing but corrections end in the same message below. Past that check `last` is therefore
    // known to hold a value.
    if (last) {
        std::copy_if(last->line_items.begin(), last->line_items.end(), std::back_inserter(sessions),
                     [](const LineItem& item) { return item.is_correction.value_or(0) == 0; });
    }
    if (sessions.empty()) {
        platform::Dialogs::information(this, "Nothing to Repeat",
                                       QStringLiteral("%1 has no lines in the week %2 to %3.")
                                           .arg(qs(payer->name), qs(last_first), qs(last_end)));
        return;
    }

    const double pay_rate = current_pay_rate(m_db);
    std::vector<core::LineItemDraft> ready;
    std::vector<HeldLine> held;
    for (const LineItem& stored : sessions) {
        QStringList reasons;
        core::LineItemDraft line = repeated_line(stored, active, pay_rate, reasons);
        // One withdrawn record is enough to hold the line. With two, the row shows both, as in
        // "Client withdrawn, City withdrawn".
        if (reasons.isEmpty()) {
            ready.push_back(std::move(line));
        } else {
            held.push_back({std::move(line), reasons.join(", ")});
        }
    }
    std::vector<core::LineItemDraft> accepted;
    try {
        // Held lines are left out of this check. They meet the guard one at a time, through the
        // dialog that `choose_held_line` opens.
        accepted = LineGuard::confirm_lines(this, m_db, ready, _guard_context());
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error",
                                 QStringLiteral("Failed to check the lines: %1").arg(e.what()));
        return;
    }
    m_items.insert(m_items.end(), accepted.begin(), accepted.end());
    m_held.insert(m_held.end(), held.begin(), held.end());
    update_line_items_display();
    calculate_totals();

    // The second number counts held lines too: five sessions with one held and four accepted read
    // "Added 4 of 5 lines". The three texts go into one `arg` call, so a percent sign in an
    // invoice number is not taken for a placeholder.
    QString summary = QStringLiteral("Added %1 of %2 lines from %3 (%4 to %5).")
                          .arg(accepted.size())
                          .arg(sessions.size())
                          .arg(qs(last->invoice_number), qs(last_first), qs(last_end));
    if (!held.empty()) {
        summary += held.size() == 1
                       ? QStringLiteral("\n\n1 line names a withdrawn record. It is flagged in the list: "
                                        "choose again to add it.")
                       : QStringLiteral("\n\n%1 lines name a withdrawn record. They are flagged in the "
                                        "list: choose again to add them.")
                             .arg(held.size());
    }
    platform::Dialogs::information(this, "Repeat Last Week", summary);
}

// The row's buttons capture `index`, the line's position in `m_held` when the row was built. Each
// change to `m_held` must therefore be followed by `update_line_items_display`, as the methods
// here do.
QWidget* InvoiceCreator::_create_held_row(QWidget* parent, const HeldLine& held, int index) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("held_line_row_%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    const core::LineItemDraft& item = held.line;
    const QString texts[] = {qs(item.service_date), qs(item.service_city), qs(item.client_name),
                             qs(item.billing_code), qs(core::format_hours(item.hours)) + " hrs"};
    const char* names[] = {"cell_date", "cell_city", "cell_client", "cell_code", "cell_time"};
    // `texts` and `names` are paired by position, so a new cell needs an entry in both.
    for (size_t c = 0; c < std::size(texts); ++c) {
        auto* label = new QLabel(texts[c], row);
        label->setObjectName(names[c]);
        label->setFont(gui::font_of(11));
        label->setStyleSheet("color: gray;");
        layout->addWidget(label);
    }
    auto* flag = new QLabel("⚠️ " + held.reason + ": choose again", row);
    flag->setObjectName("held_reason");
    flag->setFont(gui::font_of(11, true));
    flag->setStyleSheet("color: #b36b00;");
    layout->addWidget(flag);
    auto* choose = new QPushButton("✏️", row);
    choose->setObjectName("choose_again_button");
    choose->setAccessibleName(QStringLiteral("Choose again for held line %1").arg(index + 1));
    choose->setFixedSize(30, 25);
    choose->setStyleSheet("QPushButton { padding: 0px; }");
    connect(choose, &QPushButton::clicked, this, [this, index] { choose_held_line(index); });
    auto* remove = new QPushButton("🗑️", row);
    remove->setObjectName("delete_held_button");
    remove->setAccessibleName(QStringLiteral("Delete held line %1").arg(index + 1));
    remove->setFixedSize(30, 25);
    remove->setStyleSheet(gui::button_style("red", "darkred") + "QPushButton { padding: 0px; }");
    connect(remove, &QPushButton::clicked, this, [this, index] { delete_held_line(index); });
    layout->addWidget(choose);
    layout->addWidget(remove);
    layout->addStretch(1);
    return row;
}

void InvoiceCreator::choose_held_line(int index) {
    // The index comes from a row built earlier, so it is checked against the list as it is now.
    if (index < 0 || static_cast<size_t>(index) >= m_held.size()) {
        return;
    }
    // Withdrawn records are not offered: the dialog asks for them to be chosen again.
    core::LineItemDraft line = m_held[static_cast<size_t>(index)].line;
    if (!line.client_id) {
        line.client_name.clear();
    }
    if (!line.billing_code_id) {
        line.billing_code.clear();
        line.billing_description.clear();
    }
    if (!line.location_id) {
        line.service_city.clear();
    }
    LineItemChoices choices;
    try {
        choices = LineItemChoices::read(m_db);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Error", QStringLiteral("Failed to load data: %1").arg(e.what()));
        return;
    }
    // A second, untouched copy, because `line` may have had its client name cleared above. The
    // callback compares this name with the one in `m_held`, and a cleared name would not match.
    const core::LineItemDraft held = m_held[static_cast<size_t>(index)].line;
    // `show` returns at once and the callback runs later, so it captures the index and the held
    // line by value rather than a reference into `m_held`.
    auto* dialog = new LineItemDialog(
        this, LineItemDialog::Rules::ServiceRates, m_db, std::move(choices),
        [this, index, held](const core::LineItemDraft& item) {
            // Found again by position, checked to be the same line (a delete may have moved it).
            const auto i = static_cast<size_t>(index);
            // If row 0 is deleted while the dialog is open for row 1, index 1 now means another
            // line or none. The throw comes before either list is touched.
            if (i >= m_held.size() || m_held[i].line.service_date != held.service_date ||
                m_held[i].line.client_name != held.client_name) {
                throw std::out_of_range("the held line is no longer in the list");
            }
            // The line moves from one list to the other: it leaves `m_held` and the completed
            // draft joins `m_items`, which is why the totals are worked out again.
            m_held.erase(m_held.begin() + index);
            m_items.push_back(item);
            update_line_items_display();
            calculate_totals();
        },
        line);
    // The guard gets the dialog as `owner`, and the context is read when the guard runs, not when
    // the dialog is opened.
    dialog->set_guard([this](QWidget* owner, const core::LineItemDraft& item) {
        return LineGuard::confirm_line(owner, m_db, item, _guard_context());
    });
    dialog->show();
}

void InvoiceCreator::delete_held_line(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_held.size()) {
        return;
    }
    if (!platform::Dialogs::ask_yes_no(this, "Confirm Delete",
                                       "Are you sure you want to delete this line item?")) {
        return;
    }
    // `m_items` is not touched, so unlike the other paths this one redraws the list without
    // calling `calculate_totals`.
    m_held.erase(m_held.begin() + index);
    update_line_items_display();
}
