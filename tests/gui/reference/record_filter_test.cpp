/*
 * Runs gui::RecordFilter over four fixed two-field records and compares the row numbers that
 * match() returns with a table of queries, so a changed rule for blanks, case, trimming or field
 * borders fails under its row's name.
 */
#include "gui/reference/record_filter.h"

#include <QtTest>

#include <vector>

class RecordFilterTest : public QObject {
    Q_OBJECT

private slots:
    void matches_any_field_case_blind_in_loaded_order_data();
    void matches_any_field_case_blind_in_loaded_order();
};

// QtTest carries column values in a QVariant, so the vector type must be declared before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(std::vector<int>)

void RecordFilterTest::matches_any_field_case_blind_in_loaded_order_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<std::vector<int>>("expected");
    QTest::newRow("blank shows all") << "   " << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("empty shows all") << "" << std::vector<int>{0, 1, 2, 3};
    // "AN" sits in "Ann", "Dan" and "Élan", hence 0, 1 and 3.
    QTest::newRow("any case, loaded order") << "AN" << std::vector<int>{0, 1, 3};
    QTest::newRow("trimmed") << "  brown " << std::vector<int>{1};
    QTest::newRow("second field") << "psycho" << std::vector<int>{2};
    QTest::newRow("non-ASCII letters fold") << "ÉLAN" << std::vector<int>{3};
    QTest::newRow("no match") << "zzz" << std::vector<int>{};
    // Fields are matched one by one: a query spanning two fields finds nothing.
    QTest::newRow("not across fields") << "834psy" << std::vector<int>{};
}

void RecordFilterTest::matches_any_field_case_blind_in_loaded_order() {
    QFETCH(QString, query);
    QFETCH(std::vector<int>, expected);
    const gui::RecordFilter filter(
        {{"Mary Ann Lee", ""}, {"Dan Brown", "Net 30"}, {"90834", "Psychotherapy"}, {"Élan Vital", ""}});
    QCOMPARE(filter.size(), 4);
    QCOMPARE(filter.match(query), expected);
}

QTEST_MAIN(RecordFilterTest)
#include "record_filter_test.moc"
