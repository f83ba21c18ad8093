/*
 * Shows one financial report at a time as a table, with a bar chart for the monthly one, and
 * exports it as CSV or PDF. A change of report or range, or the Refresh button, leads to
 * load_report, which reads the store, computes m_table_data and redraws label, table and chart
 * from it. That member is the shared state: the exports and the double-click handler use it as it
 * stands and never query the store again. The position in the report list doubles as the Report
 * value, so the name and file stem arrays must keep that order.
 */
#include "gui/reports/reports_screen.h"

#include "core/date.h"
#include "core/receivables.h"
#include "database/database_manager.h"
#include "gui/widgets/widget_helpers.h"
#include "pdf/atomic_file.h"
#include "pdf/report_document.h"
#include "platform/desktop.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <exception>

namespace {

using gui::qs;

// The combo box is filled in this order and its index is cast to Report, so entry n must be the
// name of the report with value n.
const char* const REPORT_NAMES[] = {"Aging (Accounts Receivable)",
                                    "Billed and Collected",
                                    "By Payer",
                                    "By Billing Code",
                                    "By Provider",
                                    "By Client"};
// Indexed by the same combo position as REPORT_NAMES; a report added there needs its stem at the
// same place here.
const char* const FILE_STEMS[] = {"aging",           "billed_collected", "by_payer",
                                  "by_billing_code", "by_provider",      "by_client"};

// `accessible` repeats the caption without its emoji, so that a screen reader says "Export CSV"
// and not the symbol's name.
QPushButton* bar_button(QWidget* parent, const char* name, const char* text, const char* accessible,
                        const char* color, const char* hover) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    button->setFont(gui::font_of(12, true));
    button->setMinimumHeight(35);
    button->setStyleSheet(gui::button_style(color, hover));
    return button;
}

} // namespace

// Widgets are created and preset first, signals are connected after that, and one explicit load
// follows. Connecting earlier would run load_report while filling the combo boxes, before the
// table and chart exist.
ReportsScreen::ReportsScreen(QWidget* frame, DatabaseManager* db) : QWidget(frame), m_db(db) {
    setObjectName("reports_screen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* title = new QLabel(QString::fromUtf8("📊 Reports"), this);
    title->setObjectName("reports_title");
    title->setFont(gui::font_of(24, true));
    layout->addWidget(title);

    auto* controls = new QHBoxLayout();
    auto* report_label = new QLabel("Report:", this);
    m_report_choice = new QComboBox(this);
    m_report_choice->setObjectName("report_choice");
    m_report_choice->setAccessibleName("Report");
    for (const char* name : REPORT_NAMES) {
        m_report_choice->addItem(QString::fromUtf8(name));
    }
    report_label->setBuddy(m_report_choice);
    auto* range_label = new QLabel("Range:", this);
    m_range_choice = new QComboBox(this);
    m_range_choice->setObjectName("range_choice");
    m_range_choice->setAccessibleName("Range");
    for (const char* choice : core::REPORT_RANGE_CHOICES) {
        m_range_choice->addItem(QString::fromUtf8(choice));
    }
    // Set before the signals are connected, so this choice causes no load of its own.
    m_range_choice->setCurrentText("This Year");
    range_label->setBuddy(m_range_choice);
    m_from = new QLineEdit(this);
    m_from->setObjectName("range_from");
    m_from->setAccessibleName("From (YYYY-MM-DD)");
    m_from->setPlaceholderText("From YYYY-MM-DD");
    m_from->setFixedWidth(120);
    m_to = new QLineEdit(this);
    m_to->setObjectName("range_to");
    m_to->setAccessibleName("To (YYYY-MM-DD)");
    m_to->setPlaceholderText("To YYYY-MM-DD");
    m_to->setFixedWidth(120);
    auto* refresh = new QPushButton(QString::fromUtf8("🔄 Refresh"), this);
    refresh->setObjectName("refresh_report_button");
    refresh->setAccessibleName("Refresh");
    controls->addWidget(report_label);
    controls->addWidget(m_report_choice);
    controls->addSpacing(10);
    controls->addWidget(range_label);
    controls->addWidget(m_range_choice);
    controls->addWidget(m_from);
    controls->addWidget(m_to);
    controls->addWidget(refresh);
    controls->addStretch(1);
    layout->addLayout(controls);

    m_range_label = new QLabel(this);
    m_range_label->setObjectName("report_range_label");
    m_range_label->setStyleSheet("color: gray;");
    layout->addWidget(m_range_label);

    m_table = new QTableWidget(this);
    m_table->setObjectName("report_table");
    m_table->setAccessibleName("Report");
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are selected singly because a double-click acts on one cell and not on its row.
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    m_chart_view = new QChartView(this);
    m_chart_view->setObjectName("report_chart");
    m_chart_view->setAccessibleName("Billed and collected by month");
    m_chart_view->setMinimumHeight(260);
    m_chart_view->setRenderHint(QPainter::Antialiasing);
    // Table and chart share the height equally while both are visible; when fill_chart hides the
    // chart, the table gets its space.
    layout->addWidget(m_chart_view, 1);

    auto* actions = new QHBoxLayout();
    auto* csv = bar_button(this, "export_csv_button", "📤 Export CSV", "Export CSV", "orange", "darkorange");
    auto* pdf_button =
        bar_button(this, "export_pdf_button", "📄 Export PDF", "Export PDF", "gray", "darkgray");
    actions->addWidget(csv);
    actions->addWidget(pdf_button);
    actions->addStretch(1);
    layout->addLayout(actions);

    // The date entries accept input only for "Custom". The lambda runs once now for the initial
    // state and is copied into the range handler below, so it may outlive the constructor's scope.
    const auto sync_range_entries = [this] {
        const bool custom = m_range_choice->currentText() == "Custom";
        m_from->setEnabled(custom);
        m_to->setEnabled(custom);
    };
    sync_range_entries();
    connect(m_report_choice, &QComboBox::currentIndexChanged, this, &ReportsScreen::load_report);
    connect(m_range_choice, &QComboBox::currentIndexChanged, this, [this, sync_range_entries] {
        sync_range_entries();
        // A custom range waits for its two dates and the Refresh button.
        if (m_range_choice->currentText() != "Custom") {
            load_report();
        }
    });
    connect(refresh, &QPushButton::clicked, this, &ReportsScreen::load_report);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &ReportsScreen::on_cell_double_clicked);
    connect(csv, &QPushButton::clicked, this, &ReportsScreen::export_csv);
    connect(pdf_button, &QPushButton::clicked, this, &ReportsScreen::export_pdf);

    // "This Year" and the first report are already chosen, but no signal has announced them, so
    // the first load is made by hand.
    load_report();
}

// Loads exactly once either way: setCurrentIndex emits its change signal, and so reloads, only
// when the index differs, which is why the report already chosen is loaded directly.
void ReportsScreen::show_report(Report report) {
    if (m_report_choice->currentIndex() == report) {
        load_report();
    } else {
        m_report_choice->setCurrentIndex(report);
    }
}

// Fills `range` and returns true, or shows an error box and returns false with `range` untouched.
// Preset choices are resolved against today's date at each call, so a screen left open overnight
// moves on with the next load.
bool ReportsScreen::read_range(core::ReportRange& range) {
    const std::string choice = m_range_choice->currentText().toStdString();
    if (choice != "Custom") {
        range = core::report_range(choice, core::today());
        return true;
    }
    const auto from = core::parse_iso_date(m_from->text().trimmed().toStdString());
    const auto to = core::parse_iso_date(m_to->text().trimmed().toStdString());
    // The order of the tests matters: the dates are dereferenced only once both are known to have
    // parsed. Equal dates pass and make a one-day range.
    if (!from || !to || *to < *from) {
        platform::Dialogs::error(this, "Invalid Range",
                                 "Enter two dates as YYYY-MM-DD, the first not after the second.");
        return false;
    }
    range = core::ReportRange{from, to};
    return true;
}

// The central step behind the list, the range and Refresh. Results go into m_table_data first and
// the widgets are filled from it afterwards, so what is shown and what is exported come from the
// same table.
void ReportsScreen::load_report() {
    const auto report = static_cast<Report>(m_report_choice->currentIndex());
    // The aging report is as of today; no range applies to it.
    m_range_choice->setEnabled(report != Aging);
    core::ReportRange range;
    // The report is tested first, so a half-typed custom range cannot stop the aging report or
    // raise an error box for it.
    if (report != Aging && !read_range(range)) {
        return;
    }
    // The store calls and the computation share one handler, so an exception from either ends in
    // the same error box.
    try {
        switch (report) {
        case Aging:
            m_table_data =
                core::aging_report(m_db->get_open_invoices(), m_db->get_payment_terms(), core::today());
            break;
        case BilledCollected:
            m_table_data = core::billed_collected_report(m_db->get_billed_invoices(range),
                                                         m_db->get_payment_entries(range), range);
            break;
        case ByPayer:
        case ByBillingCode:
        case ByProvider:
        case ByClient: {
            // Four reports differ only in the kind of breakdown; the final branch can only be
            // ByClient, because the case labels admit no other value here.
            const core::BreakdownKind kind = report == ByPayer         ? core::BreakdownKind::Payer
                                             : report == ByBillingCode ? core::BreakdownKind::BillingCode
                                             : report == ByProvider    ? core::BreakdownKind::Provider
                                                                       : core::BreakdownKind::Client;
            // The stored totals of what was billed, which every breakdown's total row must equal.
            int64_t billed = 0;
            // Summed in whole cents as a 64-bit integer, which avoids the rounding of a
            // floating-point total.
            for (const core::BilledInvoice& invoice : m_db->get_billed_invoices(range)) {
                billed += invoice.total_cents;
            }
            m_table_data = core::breakdown_report(kind, m_db->get_breakdown(kind, range), range, billed);
            break;
        }
        case REPORT_COUNT:
            break;
        }
    } catch (const std::exception& e) {
        platform::Dialogs::error(
            this, "Report Error",
            QStringLiteral("Failed to read the report:\n\n%1").arg(QString::fromUtf8(e.what())));
        // An empty table replaces the previous one, so old figures do not stay on screen under the
        // newly chosen report. The fill functions below cope with zero rows and headings.
        m_table_data = core::ReportTable{};
    }
    m_range_label->setText(qs(m_table_data.range_text));
    fill_table();
    fill_chart();
}

// Rebuilds the whole table from m_table_data. Rows and columns keep their positions, which
// on_cell_double_clicked relies on to find the invoices behind a cell.
void ReportsScreen::fill_table() {
    const core::ReportTable& t = m_table_data;
    // Removes the old items and headings; the dimensions survive it and are set next.
    m_table->clear();
    m_table->setColumnCount(static_cast<int>(t.headings.size()));
    m_table->setRowCount(static_cast<int>(t.rows.size()));
    QStringList headings;
    for (const auto& heading : t.headings) {
        headings << qs(heading);
    }
    m_table->setHorizontalHeaderLabels(headings);
    for (int r = 0; r < static_cast<int>(t.rows.size()); ++r) {
        const auto& row = t.rows[static_cast<size_t>(r)];
        // With has_total_row and 5 rows, only r = 4 is the total; without the flag no row is.
        const bool total = t.has_total_row && r + 1 == static_cast<int>(t.rows.size());
        // Both limits are needed, since the text of a cell depends on its value and on its
        // column's type; the shorter list decides where the row stops.
        for (int c = 0; c < static_cast<int>(row.size()) && c < static_cast<int>(t.columns.size()); ++c) {
            const auto column = t.columns[static_cast<size_t>(c)];
            auto* item =
                new QTableWidgetItem(qs(core::report_value_text(column, row[static_cast<size_t>(c)])));
            // Numbers are right-aligned so that their digits line up; text columns stay on the
            // left.
            item->setTextAlignment(column == core::ReportColumn::Text ? Qt::AlignLeft | Qt::AlignVCenter
                                                                      : Qt::AlignRight | Qt::AlignVCenter);
            if (total) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            // The table owns the item from here on and deletes it at the next clear().
            m_table->setItem(r, c, item);
        }
    }
}

// Draws the chart for the billed and collected report only; for the others it hides the view and
// leaves the previous chart in place. It expects the month's text in column 0 and amounts in cents
// in columns 1 and 2.
void ReportsScreen::fill_chart() {
    const bool shown = m_report_choice->currentIndex() == BilledCollected;
    m_chart_view->setVisible(shown);
    if (!shown) {
        return;
    }
    auto* chart = new QChart();
    chart->setTitle("Billed and Collected by Month");
    auto* billed = new QBarSet("Billed");
    auto* collected = new QBarSet("Collected");
    QStringList months;
    double highest = 0.0;
    double lowest = 0.0; // a month of refunds collects less than nothing
    const auto& rows = m_table_data.rows;
    // The total row would dwarf the monthly bars, so it is left out: 13 rows with a total give 12
    // bars per set. Testing for empty rows first matters because 0 - 1 in size_t wraps to a huge
    // count.
    const size_t count = m_table_data.has_total_row && !rows.empty() ? rows.size() - 1 : rows.size();
    for (size_t r = 0; r < count; ++r) {
        months << qs(rows[r][0].text);
        // Cents become dollars for the axis: 12345 is drawn as 123.45.
        const double b = static_cast<double>(rows[r][1].number) / 100.0;
        const double c = static_cast<double>(rows[r][2].number) / 100.0;
        *billed << b;
        *collected << c;
        highest = std::max({highest, b, c});
        lowest = std::min(lowest, c);
    }
    auto* series = new QBarSeries();
    series->append(billed);
    series->append(collected);
    // The series and each axis must belong to the chart before attachAxis can link them, hence the
    // order here and below.
    chart->addSeries(series);
    auto* months_axis = new QBarCategoryAxis();
    months_axis->append(months);
    chart->addAxis(months_axis, Qt::AlignBottom);
    series->attachAxis(months_axis);
    auto* amounts = new QValueAxis();
    // Leaves a tenth of room beyond the bars: a highest value of 2000 and a lowest of -500 give
    // -550 to 2200. Both start at 0, so the zero line stays in range, and the upper bound of 1
    // keeps the axis from collapsing when no bar is positive.
    amounts->setRange(lowest * 1.1, highest > 0.0 ? highest * 1.1 : 1.0);
    amounts->setLabelFormat("$%.0f");
    chart->addAxis(amounts, Qt::AlignLeft);
    series->attachAxis(amounts);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Fetched before setChart, since afterwards chart() returns the new one. The old chart is
    // deleted only once the view has let go of it.
    QChart* old = m_chart_view->chart();
    m_chart_view->setChart(chart);
    // The view owned the old chart only until now.
    delete old;
}

// Asks for the list of invoices behind an aging figure. Column 0 holds the row's label and is
// ignored; a report without invoice ids fails the size tests, so a double-click there does
// nothing.
void ReportsScreen::on_cell_double_clicked(int row, int column) {
    const auto& ids = m_table_data.cell_invoice_ids;
    if (row < 0 || column < 1 || static_cast<size_t>(row) >= ids.size() ||
        static_cast<size_t>(column) >= ids[static_cast<size_t>(row)].size()) {
        return;
    }
    const std::vector<int64_t>& cell = ids[static_cast<size_t>(row)][static_cast<size_t>(column)];
    // A cell may exist and still stand for no invoices; no request is sent for it.
    if (cell.empty()) {
        return;
    }
    // The two texts fill %1 and %2 in one call, then the count fills %3, as in "Aging: Smith,
    // Total (4 invoices)".
    const QString caption = QStringLiteral("Aging: %1, %2 (%3 invoices)")
                                .arg(qs(m_table_data.rows[static_cast<size_t>(row)][0].text),
                                     qs(m_table_data.headings[static_cast<size_t>(column)]))
                                .arg(cell.size());
    emit invoices_requested(cell, caption);
}

// Builds a name such as report_by_payer_YYYYMMDD.csv; month 3 and day 7 are padded to 03 and 07,
// so names of one report sort by date.
QString ReportsScreen::suggested_name(const char* suffix) const {
    const core::Date today = core::today();
    return QString::asprintf("report_%s_%04d%02d%02d.%s", FILE_STEMS[m_report_choice->currentIndex()],
                             today.year, today.month, today.day, suffix);
}

// Writes the table as last loaded, so the file matches the screen even if the store has changed
// since.
void ReportsScreen::export_csv() {
    const std::optional<QString> path = platform::Dialogs::save_file(
        this, "Export Report CSV", "csv", "CSV files (*.csv)", suggested_name("csv"));
    // No path and an empty path both count as a cancelled dialog and end the export silently.
    if (!path || path->isEmpty()) {
        return;
    }
    try {
        // The write goes through the atomic helper, so that a failure midway does not leave a
        // half-written report under the chosen name.
        pdf::write_file_atomically(path->toStdString(), core::report_csv(m_table_data));
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Export Error",
                                 QStringLiteral("Failed to export the report:\n\n%1").arg(e.what()));
        // Leaves before the success message, which must appear only after a completed write.
        return;
    }
    platform::Dialogs::information(this, "Report Exported",
                                   QStringLiteral("Report saved to:\n%1").arg(*path));
}

// Follows the same course as export_csv, from the same m_table_data; only the writer, the file
// filter and the suffix differ.
void ReportsScreen::export_pdf() {
    const std::optional<QString> path = platform::Dialogs::save_file(
        this, "Export Report PDF", "pdf", "PDF files (*.pdf)", suggested_name("pdf"));
    if (!path || path->isEmpty()) {
        return;
    }
    try {
        pdf::write_report_pdf(m_table_data, path->toStdString());
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Export Error",
                                 QStringLiteral("Failed to export the report:\n\n%1").arg(e.what()));
        return;
    }
    platform::Dialogs::information(this, "Report Exported",
                                   QStringLiteral("Report saved to:\n%1").arg(*path));
}
