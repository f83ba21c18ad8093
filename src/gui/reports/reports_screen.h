#pragma once

#include "core/reports.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class DatabaseManager;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// "📊 Reports": aging of what payers owe, billed and collected by month (a table and a bar chart) and
// the breakdowns by payer, billing code, provider and client over a range of days; each exports as CSV
// and PDF. Built into the frame it is given; reads the store on every change of report or range.
class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    enum Report { Aging, BilledCollected, ByPayer, ByBillingCode, ByProvider, ByClient, REPORT_COUNT };

    ReportsScreen(QWidget* frame, DatabaseManager* db);

    // Shows `report` (and reads it).
    void show_report(Report report);
    // Reads the chosen report again for the chosen range.
    void load_report();
    void export_csv();
    void export_pdf();

    const core::ReportTable& current_table() const { return m_table_data; }
    QTableWidget* table() const { return m_table; }
    QChartView* chart_view() const { return m_chart_view; }

signals:
    // A double-clicked aging cell: the history should show exactly these invoices.
    void invoices_requested(const std::vector<int64_t>& invoice_ids, const QString& caption);

private:
    // The range the controls hold; false (after an error box) when the two dates cannot be read.
    bool read_range(core::ReportRange& range);
    void fill_table();
    void fill_chart();
    void on_cell_double_clicked(int row, int column);
    QString suggested_name(const char* suffix) const;

    DatabaseManager* m_db;
    core::ReportTable m_table_data;
    QComboBox* m_report_choice = nullptr;
    QComboBox* m_range_choice = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QLabel* m_range_label = nullptr;
    QTableWidget* m_table = nullptr;
    QChartView* m_chart_view = nullptr;
};
