/*
 * Drives the billing entities screen through its own widgets and checks what an action leaves
 * behind: the message box, the table and the stored record. A test first writes the records it
 * needs straight to the fixture's database and then calls open(), so that the manager's list
 * already holds them. Input goes into the dialog behind the add or edit button, press_save()
 * submits it, and the box that follows is read from the fixture's desktop. The database is read
 * back as well, because a success text alone does not prove what was stored.
 */
#include "gui/reference/billing_entities_manager.h"

#include "reference/manager_test_support.h"

using platform::BoxKind;

// Qt Test runs the private slots as tests but treats some names apart: init() and cleanup() run
// around each test and around each data row, and a slot ending in _data only supplies rows to the
// test it is named after. Helpers stand under plain private so that they are not run as tests.
class BillingEntitiesManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void save_checks_and_texts_data();
    void save_checks_and_texts();
    void untouched_sample_address_is_saved_and_listed();
    void return_keys_move_then_save();
    void edit_prefills_contact_details_and_keeps_billing_address();
    void rows_cut_then_flatten_addresses_and_offer_no_delete();

private:
    BillingEntitiesManager* open() { return m_fixture->open<BillingEntitiesManager>(); }
    // Looks in the dialog that is open at the moment of the call, so a dialog must be open. The
    // address is a QPlainTextEdit because it may hold several lines; the one-line fields are
    // reached with entry_of().
    QPlainTextEdit* address_box(BillingEntitiesManager* manager) const {
        return manager->dialog()->findChild<QPlainTextEdit*>("address");
    }
    std::unique_ptr<ManagerFixture> m_fixture;
};

// A new fixture per data row is what lets save_checks_and_texts() expect exactly one box and at
// most one entity.
void BillingEntitiesManagerTest::init() {
    m_fixture = std::make_unique<ManagerFixture>();
}

// Runs after a failed test too, so records and boxes do not leak into the next one.
void BillingEntitiesManagerTest::cleanup() {
    m_fixture.reset();
}

void BillingEntitiesManagerTest::save_checks_and_texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("terms");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("saved");

    const QString bad_email = "Please enter a valid email address!";
    // The name is trimmed before it is used: the box quotes 'County Payer' without the outer
    // blanks.
    QTest::newRow("name only") << " County Payer "
                               << ""
                               << "Net 30"
                               << "Billing entity 'County Payer' added successfully!" << true;
    QTest::newRow("with e-mail") << "County Payer"
                                 << " billing@county.gov "
                                 << "Net 15"
                                 << "Billing entity 'County Payer' added successfully!" << true;
    // Terms of blanks only are allowed and stored as empty; the "Net 30" the dialog opened with
    // does not come back.
    QTest::newRow("terms cleared") << "County Payer"
                                   << ""
                                   << "  "
                                   << "Billing entity 'County Payer' added successfully!" << true;
    // A name made of blanks counts as missing, since the check comes after trimming.
    QTest::newRow("no name") << "   "
                             << ""
                             << "Net 30"
                             << "Company name is required!" << false;
    QTest::newRow("e-mail without domain dot") << "County Payer"
                                               << "billing@county"
                                               << "Net 30" << bad_email << false;
    QTest::newRow("e-mail without at") << "County Payer"
                                       << "county.gov"
                                       << "Net 30" << bad_email << false;
    // What a mail link would cut at the "#" is refused; what mail programs take is kept as typed.
    QTest::newRow("e-mail with #") << "County Payer"
                                   << "claims#2@acme.com"
                                   << "Net 30" << bad_email << false;
    QTest::newRow("two addresses") << "County Payer"
                                   << "a@acme.com,b@acme.com"
                                   << "Net 30" << bad_email << false;
    QTest::newRow("e-mail with +") << "County Payer"
                                   << "a+b@acme.com"
                                   << "Net 30"
                                   << "Billing entity 'County Payer' added successfully!" << true;
    // Letters outside ASCII pass on both sides of the "@". The stored text is compared as UTF-8,
    // which is what toStdString() yields.
    QTest::newRow("non-ASCII e-mail") << "County Payer" << QString::fromUtf8("josé@café.example") << "Net 30"
                                      << "Billing entity 'County Payer' added successfully!" << true;
}

void BillingEntitiesManagerTest::save_checks_and_texts() {
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, terms);
    QFETCH(QString, text);
    QFETCH(bool, saved);

    BillingEntitiesManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Add New Billing Entity"));
    QCOMPARE(manager->dialog()->size(), QSize(500, 500));
    // Centred on the 1920 by 1080 test screen: (1920 - 500) / 2 = 710 and (1080 - 500) / 2 = 290.
    QCOMPARE(manager->dialog()->pos(), QPoint(710, 290));
    QVERIFY(manager->dialog()->findChild<QWidget*>("record_dialog_scroll") != nullptr);
    // Checked before the row's own terms replace it, since this is the default a new entity starts
    // with.
    QCOMPARE(entry_of(manager, "payment_terms")->text(), QString("Net 30"));
    entry_of(manager, "name")->setText(name);
    entry_of(manager, "contact_person")->setText(" Jo Clerk ");
    entry_of(manager, "email")->setText(email);
    entry_of(manager, "phone")->setText("555-0199");
    entry_of(manager, "payment_terms")->setText(terms);
    press_save(manager);

    const auto& boxes = m_fixture->desktop().boxes;
    // Exactly one box: a refused save must not also report success, nor a good one add a second
    // message.
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, saved ? BoxKind::Information : BoxKind::Error);
    QCOMPARE(boxes[0].text, text);
    const auto entities = m_fixture->db->get_billing_entities();
    if (saved) {
        QCOMPARE(entities.size(), size_t(1));
        const BillingEntity& entity = entities[0];
        QCOMPARE(entity.name, name.trimmed().toStdString());
        QCOMPARE(entity.contact_person.value_or(""), std::string("Jo Clerk"));
        // The fallback "x" tells a null from an empty string: with no e-mail typed, a null would
        // give "x" and fail against "". Terms and billing address are checked the same way.
        QCOMPARE(entity.email.value_or("x"), email.trimmed().toStdString());
        QCOMPARE(entity.phone.value_or(""), std::string("555-0199"));
        QCOMPARE(entity.payment_terms.value_or("x"), terms.trimmed().toStdString());
        QCOMPARE(entity.billing_address.value_or("x"), std::string());
        QCOMPARE(cell_text(manager, 0, 2), terms.trimmed());
    } else {
        QVERIFY(entities.empty());
        // After a refusal the dialog has to stay open, so that the input can be corrected.
        QVERIFY(manager->dialog() != nullptr && manager->dialog()->isVisible());
    }
}

void BillingEntitiesManagerTest::untouched_sample_address_is_saved_and_listed() {
    BillingEntitiesManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QCOMPARE(address_box(manager)->toPlainText(), QString("Street Address\nCity, State ZIP"));
    // The sample is real content and not a placeholder, so it counts as the address when nobody
    // edits it. That is why the save below stores it.
    QVERIFY(address_box(manager)->placeholderText().isEmpty());
    entry_of(manager, "name")->setText("Sample Payer");
    press_save(manager);
    QCOMPARE(m_fixture->db->get_billing_entities()[0].address.value_or(""),
             std::string("Street Address\nCity, State ZIP"));
    // The line break is shown as ", ". The stored text has 14 + 1 + 15 = 30 characters and is
    // listed whole, without dots.
    QCOMPARE(cell_text(manager, 0, 1), QString("Street Address, City, State ZIP"));
}

void BillingEntitiesManagerTest::return_keys_move_then_save() {
    BillingEntitiesManager* manager = open();
    QTest::mouseClick(manager->findChild<QPushButton*>("add_button"), Qt::LeftButton);
    QCOMPARE(manager->dialog()->focusWidget(), entry_of(manager, "name"));
    QTest::keyClicks(entry_of(manager, "name"), "Keyed Payer");
    QTest::keyClick(entry_of(manager, "name"), Qt::Key_Return);
    QVERIFY(m_fixture->desktop().boxes.empty());
    // Return in the name field moves on to the payment terms without saving; Return there saves,
    // as the end of this test shows.
    QCOMPARE(manager->dialog()->focusWidget(), entry_of(manager, "payment_terms"));

    // Return in the address box is a new line, not a save.
    address_box(manager)->clear();
    // Typing adds to what the box holds, so the sample had to be cleared first or it would end up
    // in the stored address.
    QTest::keyClicks(address_box(manager), "1 Main St");
    QTest::keyClick(address_box(manager), Qt::Key_Return);
    QTest::keyClicks(address_box(manager), "Boise, ID");
    QVERIFY(m_fixture->desktop().boxes.empty());

    QTest::keyClick(entry_of(manager, "payment_terms"), Qt::Key_Return);
    QCOMPARE(last_box_text(m_fixture->desktop()),
             QString("Billing entity 'Keyed Payer' added successfully!"));
    QCOMPARE(m_fixture->db->get_billing_entities()[0].address.value_or(""),
             std::string("1 Main St\nBoise, ID"));
}

void BillingEntitiesManagerTest::edit_prefills_contact_details_and_keeps_billing_address() {
    auto& db = *m_fixture->db;
    // The fifth argument is the address, empty here, and the sixth the billing address. Swapping
    // them would defeat both the "No address" check and the last check of this test.
    const int64_t id = db.create_billing_entity("State Medicaid", "Ann Clerk", "claims@state.gov", "555-0100",
                                                "", "PO Box 9\nCapital City", "Net 45");
    BillingEntitiesManager* manager = open();
    QCOMPARE(cell_text(manager, 0, 1), QString("No address"));
    QCOMPARE(manager->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor("gray"));
    click_row_button(manager, 0, 0);
    QCOMPARE(manager->dialog()->windowTitle(), QString("Edit Billing Entity"));
    QCOMPARE(entry_of(manager, "name")->text(), QString("State Medicaid"));
    QCOMPARE(entry_of(manager, "contact_person")->text(), QString("Ann Clerk"));
    QCOMPARE(entry_of(manager, "email")->text(), QString("claims@state.gov"));
    QCOMPARE(entry_of(manager, "phone")->text(), QString("555-0100"));
    QCOMPARE(entry_of(manager, "payment_terms")->text(), QString("Net 45"));
    // An empty stored address shows the sample again.
    QCOMPARE(address_box(manager)->toPlainText(), QString("Street Address\nCity, State ZIP"));
    // Outer blanks and the trailing line break are trimmed on saving, while the break between the
    // two lines is kept.
    address_box(manager)->setPlainText("  12 Oak Ave\nCapital City  \n");
    entry_of(manager, "email")->setText("payments@state.gov");
    press_save(manager);
    QCOMPARE(last_box_text(m_fixture->desktop()),
             QString("Billing entity 'State Medicaid' updated successfully!"));

    const auto entity = db.get_billing_entity_by_id(id);
    QCOMPARE(entity->address.value_or(""), std::string("12 Oak Ave\nCapital City"));
    QCOMPARE(entity->email.value_or(""), std::string("payments@state.gov"));
    QCOMPARE(entity->contact_person.value_or(""), std::string("Ann Clerk"));
    // Nothing in this test enters a billing address, so the update has to carry the stored one
    // over. A save built only from the typed fields would wipe it.
    QCOMPARE(entity->billing_address.value_or(""), std::string("PO Box 9\nCapital City"));
}

void BillingEntitiesManagerTest::rows_cut_then_flatten_addresses_and_offer_no_delete() {
    auto& db = *m_fixture->db;
    // One character over the limit: 14 + 1 + 16 = 31. Cutting to 30 first drops the "6", then the
    // break becomes ", " and dots follow. Flattening first would make 32 characters, and the cut
    // would end at "I" instead of "IL".
    db.create_billing_entity("Twin", "", "", "", "12 Long Street\nSpringfield, IL6");
    db.create_billing_entity("Twin", "", "", "", "");
    BillingEntitiesManager* manager = open();
    QCOMPARE(column_texts(manager, 0), QStringList({"Twin", "Twin"}));
    QCOMPARE(count_text(manager), QString("Total Billing Entities: 2"));
    const QStringList addresses = column_texts(manager, 1);
    // Looked up by content because both rows have the same name, which leaves their order open.
    QVERIFY(addresses.contains("12 Long Street, Springfield, IL..."));

    auto* delegate = qobject_cast<gui::RowButtonDelegate*>(manager->view()->itemDelegateForColumn(3));
    QCOMPARE(delegate->buttons().size(), size_t(1));
    QCOMPARE(delegate->buttons()[0].text, QString("✏️ Edit"));
    QCOMPARE(delegate->buttons()[0].size, QSize(160, 35));
    manager->view()->setCurrentIndex(manager->model()->index(0, 0));
    // With no delete button, the Delete key must do nothing either: no question appears and both
    // records stay.
    QTest::keyClick(manager->view(), Qt::Key_Delete);
    QVERIFY(m_fixture->desktop().boxes.empty());
    QCOMPARE(db.get_billing_entities().size(), size_t(2));

    // Only one of the twins has this address, so the match comes from there, and case is ignored.
    search_for(manager, "springfield");
    QCOMPARE(count_text(manager), QString("Showing 1 of 2 billing entities"));
    // Neither record was given terms, yet both match: terms left out at creation come back as "Net
    // 30", and the search covers them.
    search_for(manager, "net 30");
    QCOMPARE(manager->model()->rowCount(), 2);
}

// Supplies main() and the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(BillingEntitiesManagerTest)
#include "billing_entities_manager_test.moc"
