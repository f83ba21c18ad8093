/*
 * Checks how the locations screen takes, stores and shows a city with its out-of-area fee, and how
 * a location is withdrawn, deleted and activated again. A fee passes through three forms: the text
 * typed in the dialog, the number in the store and the two-decimal text in the list. The tests
 * compare these forms with each other, mostly after going through the dialog and sometimes after
 * writing a value straight to the store. Records are stored before open(), because the manager
 * reads its list then, and answers to questions are queued before the click that asks.
 */
#include "gui/reference/locations_manager.h"

#include "reference/manager_test_support.h"

#include <QCheckBox>

using platform::Answer;
using platform::BoxKind;

// Each test and each data row gets its own fixture through init() and cleanup(), so the counts of
// boxes and locations start from zero.
class LocationsManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void save_checks_and_texts_data();
    void save_checks_and_texts();
    void fee_reopens_in_shortest_form_and_edit_keeps_state();
    void return_saves_from_the_fee_entry_only();
    void stored_fee_below_a_cent_is_no_fee();
    void search_covers_city_and_state();
    void delete_withdraws_used_and_show_inactive_brings_it_back();

private:
    LocationsManager* open() { return m_fixture->open<LocationsManager>(); }
    std::unique_ptr<ManagerFixture> m_fixture;
};

void LocationsManagerTest::init() {
    m_fixture = std::make_unique<ManagerFixture>();
}

void LocationsManagerTest::cleanup() {
    m_fixture.reset();
}

void LocationsManagerTest::save_checks_and_texts_data() {
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown_fee"); // empty: nothing stored

    // One text covers what is not a usable amount: negative, not a number, or not finite. Too many
    // decimals and amounts over the limit have texts of their own.
    const QString invalid = "Out-of-area fee must be a valid positive number!";
    QTest::newRow("no fee") << " Austin "
                            << ""
                            << "Location 'Austin' added successfully!"
                            << "No fee";
    // Zero and an empty entry are shown alike, as "No fee", so the list does not tell them apart.
    QTest::newRow("zero fee") << "Austin"
                              << "0"
                              << "Location 'Austin' added successfully!"
                              << "No fee";
    // The entry is trimmed before it is read, and the list pads the amount to two decimals: " 12.5
    // " becomes "$12.50".
    QTest::newRow("fee") << "Austin"
                         << " 12.5 "
                         << "Location 'Austin' added successfully!"
                         << "$12.50";
    QTest::newRow("no city") << "  "
                             << "5"
                             << "City is required!"
                             << "";
    QTest::newRow("negative") << "Austin"
                              << "-1" << invalid << "";
    QTest::newRow("letters") << "Austin"
                             << "abc" << invalid << "";
    QTest::newRow("nan") << "Austin"
                         << "nan" << invalid << "";
    QTest::newRow("infinity") << "Austin"
                              << "-inf" << invalid << "";
    // Larger than a double can hold, about 1.8e308, so it belongs with the invalid entries and not
    // with those over the limit.
    QTest::newRow("overflow") << "Austin"
                              << "1e999" << invalid << "";
    // The limit itself is allowed; one cent more is refused in the row "above the limit".
    QTest::newRow("largest fee") << "Austin"
                                 << "10000.00"
                                 << "Location 'Austin' added successfully!"
                                 << "$10000.00";
    QTest::newRow("third decimal") << "Austin"
                                   << "0.004"
                                   << "Out of Area Fee can have at most two decimals."
                                   << "";
    QTest::newRow("above the limit") << "Austin"
                                     << "10000.01"
                                     << "Out of Area Fee must be at most $10,000.00."
                                     << "";
    // Twenty digits still read as an ordinary number, so the answer is the limit and not "must be
    // a valid positive number".
    QTest::newRow("typing mistake") << "Austin"
                                    << "99999999999999999999"
                                    << "Out of Area Fee must be at most $10,000.00."
                                    << "";
    // The dialog's own checks pass here. The refusal comes from the store, since the test adds
    // "Waco" beforehand, and its reason is shown after the "Failed to save location" prefix.
    QTest::newRow("existing city") << "Waco"
                                   << "5"
                                   << "Failed to save location: Location already exists: Waco"
                                   << "";
}

void LocationsManagerTest::save_checks_and_texts() {
    QFETCH(QString, city);
    QFETCH(QString, fee);
    QFETCH(QString, text);
    QFETCH(QString, shown_fee);

    // Present for all rows, so a good save leaves two locations and a refused one leaves one.
    m_fixture->db->create_location("Waco", "TX", 0.0);
    LocationsManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Add New Location"));
    QCOMPARE(manager->dialog()->size(), QSize(450, 350));
    // Centred on a 1920 by 1080 screen: (1920 - 450) / 2 = 735 and (1080 - 350) / 2 = 365.
    QCOMPARE(manager->dialog()->pos(), QPoint(735, 365));
    QCOMPARE(manager->dialog()->focusWidget(), entry_of(manager, "city"));
    entry_of(manager, "city")->setText(city);
    entry_of(manager, "fee")->setText(fee);
    press_save(manager);

    const auto& boxes = m_fixture->desktop().boxes;
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text, text);
    const auto locations = m_fixture->db->get_locations();
    if (!shown_fee.isEmpty()) {
        QCOMPARE(locations.size(), size_t(2));
        QCOMPARE(column_texts(manager, 0), QStringList({"Austin", "Waco"}));
        // "Austin" sorts before "Waco", so the new location is in row 0.
        QCOMPARE(cell_text(manager, 0, 1), shown_fee);
        // QColor() is the invalid colour that comes back when the model sets none: a real fee has
        // the normal text colour, and only "No fee" is grey.
        QCOMPARE(manager->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(),
                 shown_fee == "No fee" ? QColor("gray") : QColor());
        QCOMPARE(cell_text(manager, 0, 2), QString("Active"));
        QCOMPARE(locations[0].state.value_or("x"), std::string()); // a new location has no state
        QCOMPARE(count_text(manager), QString("Total Locations: 2"));
    } else {
        QCOMPARE(boxes[0].kind, BoxKind::Error);
        // Only "Waco" is left, so nothing was written before the refusal.
        QCOMPARE(locations.size(), size_t(1));
        QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    }
}

void LocationsManagerTest::fee_reopens_in_shortest_form_and_edit_keeps_state() {
    const int64_t id = m_fixture->db->create_location("Austin", "TX", 12.5);
    m_fixture->db->create_location("Boise", "ID", 0.0);
    LocationsManager* manager = open();
    QCOMPARE(cell_text(manager, 0, 1), QString("$12.50"));
    click_row_button(manager, 0, 0);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Edit Location"));
    QCOMPARE(entry_of(manager, "city")->text(), QString("Austin"));
    // The dialog shows the fee without padding, unlike the "$12.50" in the list.
    QCOMPARE(entry_of(manager, "fee")->text(), QString("12.5"));
    entry_of(manager, "city")->setText("Austin North");
    entry_of(manager, "fee")->setText("15");
    press_save(manager);
    QCOMPARE(last_box_text(m_fixture->desktop()), QString("Location 'Austin North' updated successfully!"));

    const auto location = m_fixture->db->get_location_by_id(id);
    QCOMPARE(location->city, std::string("Austin North"));
    // The dialog was given only a city and a fee, so the update must carry the stored state over.
    QCOMPARE(location->state.value_or(""), std::string("TX"));
    QCOMPARE(location->out_of_area_fee.value_or(0), 15.0);
    click_row_button(manager, 0, 0);
    // The short form keeps one decimal even for whole amounts: "15" was typed and "15.0" comes
    // back.
    QCOMPARE(entry_of(manager, "fee")->text(), QString("15.0"));
    manager->dialog()->reject();

    // No fee reopens empty.
    click_row_button(manager, 1, 0);
    QCOMPARE(entry_of(manager, "fee")->text(), QString());
}

void LocationsManagerTest::stored_fee_below_a_cent_is_no_fee() {
    // Written before fees were checked.
    m_fixture->db->create_location("Austin", "", 0.004);
    LocationsManager* manager = open();
    // 0.004 rounds to 0.00 at two decimals, so it is listed as no fee and not as "$0.00". The
    // dialog follows suit with an empty entry.
    QCOMPARE(cell_text(manager, 0, 1), QString("No fee"));
    QCOMPARE(manager->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor("gray"));
    click_row_button(manager, 0, 0);
    QCOMPARE(entry_of(manager, "fee")->text(), QString());
}

void LocationsManagerTest::return_saves_from_the_fee_entry_only() {
    LocationsManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QTest::keyClicks(entry_of(manager, "city"), "Austin");
    // Return in the city field must not save, as the fee has not been entered yet; only the last
    // field submits.
    QTest::keyClick(entry_of(manager, "city"), Qt::Key_Return);
    QVERIFY(m_fixture->desktop().boxes.empty());
    QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    QTest::keyClicks(entry_of(manager, "fee"), "7");
    QTest::keyClick(entry_of(manager, "fee"), Qt::Key_Return);
    QCOMPARE(last_box_text(m_fixture->desktop()), QString("Location 'Austin' added successfully!"));
    QCOMPARE(m_fixture->db->get_locations().size(), size_t(1));
}

void LocationsManagerTest::search_covers_city_and_state() {
    m_fixture->db->create_location("Austin", "TX", 0.0);
    m_fixture->db->create_location("Boise", "ID", 0.0);
    m_fixture->db->create_location("Idaho Falls", "", 0.0);
    LocationsManager* manager = open();
    // "Boise" is found by its state "ID" and "Idaho Falls" by its city, as it has no state. Case
    // is ignored.
    search_for(manager, "id");
    QCOMPARE(column_texts(manager, 0), QStringList({"Boise", "Idaho Falls"}));
    QCOMPARE(count_text(manager), QString("Showing 2 of 3 locations"));
    search_for(manager, "tx");
    QCOMPARE(column_texts(manager, 0), QStringList({"Austin"}));
    QCOMPARE(manager->findChild<QLabel*>("help_label")->text(),
             QString("💡 Set out-of-area fees for locations that require travel charges"));
}

void LocationsManagerTest::delete_withdraws_used_and_show_inactive_brings_it_back() {
    auto& db = *m_fixture->db;
    const int64_t used = db.create_location("Austin", "TX", 5.0);
    const int64_t unused = db.create_location("Boise", "ID", 0.0);
    // The invoice ties "Austin" to a client and a billing code, so deleting it may only withdraw
    // it.
    m_fixture->use_in_invoice(db.create_client("Ann Lee"), db.get_billing_codes()[0].id, used);
    LocationsManager* manager = open();
    auto& desktop = m_fixture->desktop();

    desktop.answers = {Answer::Yes};
    click_row_button(manager, 0, 1);
    // boxes[0] is the question and the last box the outcome. Unlike the client manager, this one
    // offers no Cancel.
    QCOMPARE(desktop.boxes[0].kind, BoxKind::YesNo);
    QVERIFY(desktop.boxes[0].warning_icon);
    QCOMPARE(desktop.boxes[0].text,
             QString("Are you sure you want to delete location 'Austin'?\n\n"
                     "A location used by invoices is made inactive instead; it can be activated again "
                     "from Show inactive. Any other is deleted for good."));
    // The box says what happened: the used city was withdrawn, not deleted.
    QCOMPARE(desktop.boxes.back().title, QString("Made Inactive"));
    QCOMPARE(last_box_text(desktop), QString("Austin is used by invoices, so it was made inactive; it can be "
                                             "activated again from Show inactive."));
    QCOMPARE(column_texts(manager, 0), QStringList({"Boise"}));
    // The fallback of 1 makes a missing flag fail, so 0 must really be stored.
    QCOMPARE(db.get_location_by_id(used)->active.value_or(1), int64_t(0));

    desktop.answers = {Answer::Yes};
    // "Austin" has left the list, so row 0 is now "Boise", which no invoice uses and which is
    // therefore deleted.
    click_row_button(manager, 0, 1);
    QVERIFY(!db.get_location_by_id(unused).has_value());
    QCOMPARE(last_box_text(desktop), QString("Location 'Boise' has been deleted."));
    // The total counts listed locations; the withdrawn "Austin" is still stored but not included.
    QCOMPARE(count_text(manager), QString("Total Locations: 0"));

    // Show inactive: the withdrawn city is listed in red with a button that makes it active again.
    auto* show_inactive = manager->findChild<QCheckBox*>("show_inactive");
    // Changing the box has to refresh the list by itself, as the test does not load it again.
    show_inactive->setChecked(true);
    QCOMPARE(column_texts(manager, 0), QStringList({"Austin"}));
    QCOMPARE(cell_text(manager, 0, 2), QString("Inactive"));
    QCOMPARE(manager->model()->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor("red"));
    QCOMPARE(count_text(manager), QString("Total Locations: 1"));
    auto* delegate = qobject_cast<gui::RowButtonDelegate*>(manager->view()->itemDelegateForColumn(3));
    // Button 2 has no fixed text: it depends on the row's status, "Activate" for an inactive
    // location and "Deactivate" for an active one.
    QCOMPARE(delegate->button_text(manager->model()->index(0, 3), 2), QString("Activate"));
    click_row_button(manager, 0, 2);
    QCOMPARE(db.get_location_by_id(used)->active.value_or(0), int64_t(1));
    // The row stays in place with its new status, because the list shows active and inactive
    // locations while the box is checked.
    QCOMPARE(cell_text(manager, 0, 2), QString("Active"));
    QCOMPARE(manager->model()->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor("green"));
    QCOMPARE(delegate->button_text(manager->model()->index(0, 3), 2), QString("Deactivate"));
    // The same button now works the other way, so the status in the row decides what a click does.
    click_row_button(manager, 0, 2);
    QCOMPARE(db.get_location_by_id(used)->active.value_or(1), int64_t(0));

    // Unchecked: active locations only, and no third button.
    show_inactive->setChecked(true);
    // Activates "Austin" once more; left inactive, it would drop out of the list when the box is
    // unchecked.
    click_row_button(manager, 0, 2);
    show_inactive->setChecked(false);
    QCOMPARE(column_texts(manager, 0), QStringList({"Austin"}));
    // Asked for again, since switching the box changes the set of buttons and the earlier pointer
    // may no longer be the column's delegate.
    delegate = qobject_cast<gui::RowButtonDelegate*>(manager->view()->itemDelegateForColumn(3));
    QCOMPARE(delegate->buttons().size(), size_t(2));
    QCOMPARE(db.get_locations().size(), size_t(1));
}

// Provides main() with the application object; the .moc include below it is needed for a Q_OBJECT
// class declared in a source file.
QTEST_MAIN(LocationsManagerTest)
#include "locations_manager_test.moc"
