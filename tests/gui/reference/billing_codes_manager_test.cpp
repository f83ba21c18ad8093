/*
 * Drives the billing codes window through its own widgets and compares what it shows with what the
 * database holds. Around every test a new ManagerFixture supplies the database, the window and the
 * desktop that records message boxes and answers questions. A test adds its extra codes first,
 * opens the window, then clicks, types or searches, and reads the table, the boxes and the stored
 * codes. Counts build on the 26 codes a new fixture starts with. row_of finds a row by its code,
 * since positions shift as the list is searched or changed.
 */
#include "gui/reference/billing_codes_manager.h"

#include "reference/manager_test_support.h"

using platform::Answer;

namespace {
// X11's gray90 and gray75.
const QColor GRAY90(0xe5, 0xe5, 0xe5);
const QColor GRAY75(0xbf, 0xbf, 0xbf);
} // namespace

using platform::BoxKind;

class BillingCodesManagerTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after each test function, and for each data row as
    // well, so a code saved by one row is not there for the next.
    void init();
    void cleanup();

    void save_checks_and_texts_data();
    void save_checks_and_texts();
    void rows_cut_descriptions_and_colour_rates();
    void rate_reopens_in_shortest_form_and_edit_keeps_category();
    void search_covers_code_description_and_category();
    void rows_light_up_under_the_pointer_and_open_on_double_click();
    void delete_withdraws_used_and_removes_unused();
    void duplicate_code_on_edit_keeps_the_dialog_open();

private:
    BillingCodesManager* open() { return m_fixture->open<BillingCodesManager>(); }
    int row_of(BillingCodesManager* manager, const QString& code) const;
    std::unique_ptr<ManagerFixture> m_fixture;
};

void BillingCodesManagerTest::init() {
    m_fixture = std::make_unique<ManagerFixture>();
}

// Destroyed here rather than by the next init: make_unique would build the new fixture while the
// old one was still alive.
void BillingCodesManagerTest::cleanup() {
    m_fixture.reset();
}

// The table row showing this code, or -1 when the code is not listed, for instance while a search
// hides it. A result is good only until the list changes.
int BillingCodesManagerTest::row_of(BillingCodesManager* manager, const QString& code) const {
    return static_cast<int>(column_texts(manager, 0).indexOf(code));
}

// QtTest runs this first and then save_checks_and_texts once per row. Values are streamed in the
// order of the columns, and QFETCH finds them by name, so names and types must match.
void BillingCodesManagerTest::save_checks_and_texts_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("stored_rate"); // -1: nothing stored

    const QString required = "Code, Description, and Rate are required!";
    const QString invalid = "Rate must be a valid positive number!";
    // The spaces around all three values are dropped: X0038 is stored with the rate 85.
    QTest::newRow("plain") << " X0038 "
                           << " Peer support "
                           << " 85 "
                           << "Billing code 'X0038' added successfully!" << 85.0;
    QTest::newRow("zero rate") << "X0039"
                               << "Free"
                               << "0"
                               << "Billing code 'X0039' added successfully!" << 0.0;
    QTest::newRow("exponent") << "X0040"
                              << "Big"
                              << "1.2e2"
                              << "Billing code 'X0040' added successfully!" << 120.0;
    // A rate of spaces counts as missing, so the text is the one for required fields, not the one
    // for bad numbers.
    QTest::newRow("no rate") << "X0041"
                             << "Desc"
                             << "  " << required << -1.0;
    QTest::newRow("no code") << ""
                             << "Desc"
                             << "5" << required << -1.0;
    QTest::newRow("no description") << "X0042"
                                    << " "
                                    << "5" << required << -1.0;
    QTest::newRow("letters") << "X0043"
                             << "Desc"
                             << "abc" << invalid << -1.0;
    QTest::newRow("negative") << "X0044"
                              << "Desc"
                              << "-1" << invalid << -1.0;
    // Number parsers commonly accept nan and inf as text, so the refusal needs its own cases.
    QTest::newRow("nan") << "X0045"
                         << "Desc"
                         << "nan" << invalid << -1.0;
    QTest::newRow("inf") << "X0046"
                         << "Desc"
                         << "inf" << invalid << -1.0;
    // Beyond the largest double, about 1.8e308, so it has no finite value.
    QTest::newRow("overflow") << "X0047"
                              << "Desc"
                              << "1e999" << invalid << -1.0;
    // 90834 is among the starting codes. The fields are fine here and the refusal comes from
    // saving.
    QTest::newRow("existing code") << "90834"
                                   << "Again"
                                   << "10"
                                   << "Failed to save billing code: Billing code already exists: 90834"
                                   << -1.0;
}

void BillingCodesManagerTest::save_checks_and_texts() {
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(QString, rate);
    QFETCH(QString, text);
    QFETCH(double, stored_rate);

    BillingCodesManager* manager = open();
    QCOMPARE(count_text(manager), QString("Total Billing Codes: 26"));
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Add New Billing Code"));
    QCOMPARE(manager->dialog()->size(), QSize(500, 350));
    // A 500 by 350 dialog at this place has its centre at 960, 540, the middle of a 1920 by 1080
    // area: 710 + 250 and 365 + 175.
    QCOMPARE(manager->dialog()->pos(), QPoint(710, 365));
    entry_of(manager, "code")->setText(code);
    entry_of(manager, "description")->setText(description);
    entry_of(manager, "rate")->setText(rate);
    // Return anywhere saves.
    QTest::keyClick(entry_of(manager, "description"), Qt::Key_Return);

    const auto& boxes = m_fixture->desktop().boxes;
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text, text);
    // The test is >= 0 rather than > 0, because the zero rate is a stored one; -1 marks the cases
    // that must fail.
    QCOMPARE(boxes[0].kind, stored_rate >= 0 ? BoxKind::Information : BoxKind::Error);
    const auto codes = m_fixture->db->get_billing_codes();
    if (stored_rate >= 0) {
        QCOMPARE(codes.size(), size_t(27));
        const auto it = std::find_if(codes.begin(), codes.end(), [&](const BillingCode& c) {
            return c.code == code.trimmed().toStdString();
        });
        QVERIFY(it != codes.end());
        QCOMPARE(it->description, description.trimmed().toStdString());
        // A missing rate would read as -1 and fail, even in the case that expects 0.
        QCOMPARE(it->rate.value_or(-1), stored_rate);
        // A new code gets an empty category, not a null one, which would read as "x".
        QCOMPARE(it->category.value_or("x"), std::string());
        QCOMPARE(count_text(manager), QString("Total Billing Codes: 27"));
    } else {
        QCOMPARE(codes.size(), size_t(26));
        QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    }
}

void BillingCodesManagerTest::rows_cut_descriptions_and_colour_rates() {
    // 45 characters is the longest description shown whole. With one more, A46 shows its first 45
    // and three dots.
    const QString exact(45, 'd');
    m_fixture->db->create_billing_code("A45", exact.toStdString(), 0.0);
    m_fixture->db->create_billing_code("A46", (exact + "e").toStdString(), 12.345);
    BillingCodesManager* manager = open();
    const int r45 = row_of(manager, "A45");
    const int r46 = row_of(manager, "A46");
    QCOMPARE(cell_text(manager, r45, 1), exact);
    QCOMPARE(cell_text(manager, r46, 1), exact + "...");
    QCOMPARE(cell_text(manager, r45, 2), QString("$0.00"));
    QCOMPARE(cell_text(manager, r46, 2), QString("$12.35"));
    // A rate of 0 is gray, the one above it green.
    QCOMPARE(manager->model()->index(r45, 2).data(Qt::ForegroundRole).value<QColor>(), QColor("gray"));
    QCOMPARE(manager->model()->index(r46, 2).data(Qt::ForegroundRole).value<QColor>(), QColor("green"));
    QVERIFY(manager->model()->index(r46, 0).data(Qt::FontRole).value<QFont>().bold());

    QCOMPARE(manager->findChild<QLabel*>("notes_heading")->text(), QString("📋 Important Notes:"));
    QCOMPARE(manager->findChild<QLabel*>("notes_label")->text(),
             QString("• Use modifier 95 for telehealth with applicable codes\n"
                     "• Pair with ICD-10 codes (e.g., F32.x, F41.x) for medical necessity\n"
                     "• Verify payer-specific rules, especially for Medicaid CBRS and peer support\n"
                     "• Time-based codes: ensure accurate documentation of session duration"));
    QCOMPARE(manager->model()->headerData(1, Qt::Horizontal).toString(), QString("Description"));
    QCOMPARE(manager->view()->columnWidth(1), 350);
}

void BillingCodesManagerTest::rate_reopens_in_shortest_form_and_edit_keeps_category() {
    const int64_t zero = m_fixture->db->create_billing_code("Z0", "Nothing", 0.0);
    BillingCodesManager* manager = open();
    const int row = row_of(manager, "90834");
    // Button 0 in a row edits, button 1 deletes.
    click_row_button(manager, row, 0);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Edit Billing Code"));
    QCOMPARE(entry_of(manager, "code")->text(), QString("90834"));
    // A whole rate keeps one decimal in the entry, while the table shows two: 120 reads 120.0, and
    // the 85 typed below comes back as 85.0.
    QCOMPARE(entry_of(manager, "rate")->text(), QString("120.0"));
    entry_of(manager, "rate")->setText("85");
    press_save(manager);
    QCOMPARE(last_box_text(m_fixture->desktop()), QString("Billing code '90834' updated successfully!"));

    // Looked up again, since the save may have moved the row.
    click_row_button(manager, row_of(manager, "90834"), 0);
    QCOMPARE(entry_of(manager, "rate")->text(), QString("85.0"));
    manager->dialog()->reject();

    // The category the dialog never showed is still there: "psycho" finds the edited code by it.
    const auto codes = m_fixture->db->get_billing_codes();
    const auto it =
        std::find_if(codes.begin(), codes.end(), [](const BillingCode& c) { return c.code == "90834"; });
    QCOMPARE(it->category.value_or(""), std::string("Psychotherapy"));
    QCOMPARE(it->rate.value_or(0), 85.0);
    search_for(manager, "psycho");
    QVERIFY(column_texts(manager, 0).contains("90834"));

    // A rate of 0 reopens empty.
    search_for(manager, "");
    // Needs the cleared search: under "psycho" Z0 would be hidden and row_of would give -1.
    click_row_button(manager, row_of(manager, "Z0"), 0);
    QCOMPARE(manager->editing_id(), std::optional<int64_t>(zero));
    QCOMPARE(entry_of(manager, "rate")->text(), QString());
}

void BillingCodesManagerTest::search_covers_code_description_and_category() {
    BillingCodesManager* manager = open();
    search_for(manager, "CASE");
    // The eight "Case Management" codes, found by category even where the description does not say so.
    QCOMPARE(count_text(manager), QString("Showing 8 of 26 billing codes"));
    QVERIFY(column_texts(manager, 0).contains("99492"));
    // Part of a code is enough: 90834 and 90837 are among the seven.
    search_for(manager, "9083");
    QCOMPARE(manager->model()->rowCount(), 7);
    search_for(manager, "interactive");
    QCOMPARE(column_texts(manager, 0), QStringList({"90785"}));
    search_for(manager, "no such code");
    QVERIFY(manager->findChild<QLabel*>("empty_label")->isVisible());
    QCOMPARE(count_text(manager), QString("Showing 0 of 26 billing codes"));
}

void BillingCodesManagerTest::rows_light_up_under_the_pointer_and_open_on_double_click() {
    BillingCodesManager* manager = open();
    QTableView* view = manager->view();
    auto* model = manager->model();
    QCOMPARE(model->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), GRAY90);

    // The pointer rests in column 1, yet column 2 of the same row must darken too, while row 0
    // stays as it was.
    QTest::mouseMove(view->viewport(), view->visualRect(model->index(1, 1)).center());
    QTRY_COMPARE(model->hovered_row(), 1);
    QCOMPARE(model->index(1, 2).data(Qt::BackgroundRole).value<QColor>(), GRAY75);
    QCOMPARE(model->index(0, 2).data(Qt::BackgroundRole).value<QColor>(), GRAY90);
    const QRect code_cell = view->visualRect(model->index(1, 0));
    // Checks the painted pixels, not just the model's answer. The point lies near the cell's top
    // right corner, away from the code's text. Mouse moves and painting pass through the event
    // loop, hence the retry.
    QTRY_COMPARE(view->viewport()->grab().toImage().pixelColor(code_cell.right() - 3, code_cell.top() + 2),
                 GRAY75);

    // The action buttons take no part.
    QTest::mouseMove(view->viewport(), view->visualRect(model->index(1, 3)).topLeft() + QPoint(2, 2));
    QTRY_COMPARE(model->hovered_row(), -1);

    // Double-click on the rate edits that row's code; on the buttons it does not.
    const int row = row_of(manager, "90837");
    // A row outside the visible part has coordinates outside the viewport, where a click would
    // miss it.
    view->scrollTo(model->index(row, 2));
    const QPoint rate = view->visualRect(model->index(row, 2)).center();
    // A real double-click: a click, then the second press that arrives as the double-click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rate);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rate);
    QVERIFY(manager->dialog() != nullptr);
    QCOMPARE(entry_of(manager, "code")->text(), QString("90837"));
    manager->dialog()->reject();
    // A rejected dialog is deleted later, by a posted event. Handling that event now makes
    // dialog() null, so that the last check cannot see the old dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(manager->dialog() == nullptr);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                       view->visualRect(model->index(row, 3)).topLeft() + QPoint(2, 2));
    QVERIFY(manager->dialog() == nullptr);
}

void BillingCodesManagerTest::delete_withdraws_used_and_removes_unused() {
    auto& db = *m_fixture->db;
    const int64_t unused = db.create_billing_code("U1", "Unused code", 10.0);
    BillingCodesManager* manager = open();
    const auto codes = db.get_billing_codes();
    // The table lists codes in the database's order, so codes[0] is the one in row 0; the
    // question's text below confirms it.
    const int64_t used = codes[0].id;
    m_fixture->use_in_invoice(db.create_client("Ann Lee"), used, db.create_location("Austin"));
    auto& desktop = m_fixture->desktop();

    desktop.answers = {Answer::No};
    click_row_button(manager, 0, 1);
    QCOMPARE(desktop.boxes[0].kind, BoxKind::YesNo);
    QVERIFY(desktop.boxes[0].warning_icon);
    QCOMPARE(desktop.boxes[0].text,
             QString("Are you sure you want to delete billing code '%1'?\n\nDescription: %2\n\n"
                     "A code used by invoices is made inactive instead; it can be activated again from "
                     "Show inactive. Any other is deleted for good.")
                 .arg(QString::fromStdString(codes[0].code), QString::fromStdString(codes[0].description)));
    QCOMPARE(manager->model()->rowCount(), 27);

    desktop.answers = {Answer::Yes};
    click_row_button(manager, 0, 1);
    // A used code is withdrawn, and the box says so.
    QCOMPARE(last_box_text(desktop), QString("%1 is used by invoices, so it was made inactive; it can be "
                                             "activated again from Show inactive.")
                                         .arg(QString::fromStdString(codes[0].code)));
    // Withdrawn codes leave the list and its total: 27 becomes 26, though the code is still in the
    // database.
    QCOMPARE(count_text(manager), QString("Total Billing Codes: 26"));
    // A null active would read as 1 and fail; the stored value has to be 0.
    QCOMPARE(db.get_billing_code_by_id(used)->active.value_or(1), int64_t(0));

    desktop.answers = {Answer::Yes};
    click_row_button(manager, row_of(manager, "U1"), 1);
    // U1 has no invoice, so it is gone from the database, not just from the list.
    QVERIFY(!db.get_billing_code_by_id(unused).has_value());
    QVERIFY(!column_texts(manager, 0).contains("U1"));
    QCOMPARE(last_box_text(desktop), QString("Billing code 'U1' has been deleted."));
}

void BillingCodesManagerTest::duplicate_code_on_edit_keeps_the_dialog_open() {
    BillingCodesManager* manager = open();
    click_row_button(manager, row_of(manager, "90837"), 0);
    // Taken before the save; the same id afterwards shows that the dialog still edits 90837, so
    // another save would update that code rather than add one.
    const auto id = manager->editing_id();
    entry_of(manager, "code")->setText("90834");
    press_save(manager);
    // Editing words the clash differently from adding, which ends in "already exists: 90834".
    QCOMPARE(last_box_text(m_fixture->desktop()),
             QString("Failed to save billing code: Billing code '90834' already exists"));
    QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    QCOMPARE(manager->editing_id(), id);
}

QTEST_MAIN(BillingCodesManagerTest)
#include "billing_codes_manager_test.moc"
