// Who sits at a computer is that computer's own: two computers (two configurations) on one database.
#include "database/database_manager.h"
#include "gui/settings/computer_user.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

class ComputerUserTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shared_choice_is_taken_over_once_per_computer();
    void computer_without_a_choice_takes_one_over_when_it_appears();
    void each_computer_names_its_own_user();
    void kept_choice_is_read_data();
    void kept_choice_is_read();
    void deleting_a_user_forgets_only_that_choice();

private:
    // A computer's own configuration, in a file of its own.
    std::unique_ptr<QSettings> config(const QString& name) const {
        return std::make_unique<QSettings>(m_dir->filePath(name + ".conf"), QSettings::IniFormat);
    }
    // One start of the program on a computer: a fresh connection that loads the computer's choice.
    std::unique_ptr<DatabaseManager> start(QSettings& local) const {
        auto db = std::make_unique<DatabaseManager>(m_path, DatabaseManager::Announce::Quiet);
        gui::load_computer_user(local, *db);
        return db;
    }
    static QString kept(QSettings& local) {
        local.sync();
        return local.value(gui::COMPUTER_USER_KEY).toString();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_path;
    std::unique_ptr<DatabaseManager> m_shared;
    int64_t m_ada = 0;
    int64_t m_bob = 0;
};

void ComputerUserTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath("varnaby.db").toStdString();
    m_shared = std::make_unique<DatabaseManager>(m_path, DatabaseManager::Announce::Quiet);
    m_shared->create_tables();
    m_ada = m_shared->create_user("Ada", "", "CM", 30.0);
    m_bob = m_shared->create_user("Bob", "", "CM", 30.0);
}

void ComputerUserTest::cleanup() {
    m_shared.reset();
    m_dir.reset();
}

void ComputerUserTest::shared_choice_is_taken_over_once_per_computer() {
    // What an older version left: the choice as a shared setting.
    m_shared->set_setting("current_user_id", std::to_string(m_ada));
    auto first = config("first");
    auto second = config("second");

    auto on_first = start(*first);
    QCOMPARE(on_first->get_current_user_id(), std::optional<int64_t>(m_ada));
    QCOMPARE(kept(*first), QString::number(m_ada));
    QVERIFY(gui::choose_computer_user(*first, *on_first, m_bob));
    QCOMPARE(kept(*first), QString::number(m_bob));
    // The shared row is left as it was.
    QCOMPARE(m_shared->get_setting("current_user_id"), std::optional<std::string>(std::to_string(m_ada)));

    // The next start of the first computer keeps its own choice; the shared row is not read again.
    on_first = start(*first);
    QCOMPARE(on_first->get_current_user_id(), std::optional<int64_t>(m_bob));
    QCOMPARE(on_first->get_current_user()->name, std::string("Bob"));

    // The second computer's first start takes the shared choice over for itself.
    auto on_second = start(*second);
    QCOMPARE(on_second->get_current_user_id(), std::optional<int64_t>(m_ada));
    QCOMPARE(on_first->get_current_user_id(), std::optional<int64_t>(m_bob));

    // Once taken over, a changed shared row is left alone.
    m_shared->set_setting("current_user_id", std::to_string(m_bob));
    on_second = start(*second);
    QCOMPARE(on_second->get_current_user_id(), std::optional<int64_t>(m_ada));
}

void ComputerUserTest::computer_without_a_choice_takes_one_over_when_it_appears() {
    auto local = config("fresh");
    auto db = start(*local);
    QCOMPARE(db->get_current_user_id(), std::optional<int64_t>());
    QVERIFY(!local->contains(gui::COMPUTER_USER_KEY));
    // An older version writes the shared choice afterwards: taken over at the next start, and only then.
    m_shared->set_setting("current_user_id", std::to_string(m_ada));
    db = start(*local);
    QCOMPARE(db->get_current_user_id(), std::optional<int64_t>(m_ada));
    m_shared->set_setting("current_user_id", std::to_string(m_bob));
    db = start(*local);
    QCOMPARE(db->get_current_user_id(), std::optional<int64_t>(m_ada));
}

void ComputerUserTest::each_computer_names_its_own_user() {
    auto first = config("first");
    auto second = config("second");
    auto on_first = start(*first);
    auto on_second = start(*second);
    QVERIFY(gui::choose_computer_user(*first, *on_first, m_ada));
    QVERIFY(gui::choose_computer_user(*second, *on_second, m_bob));
    QCOMPARE(on_first->get_current_user()->name, std::string("Ada"));
    QCOMPARE(on_second->get_current_user()->name, std::string("Bob"));
    QCOMPARE(m_shared->get_setting("current_user_id"), std::optional<std::string>());

    // What each saves names its own user.
    const int64_t entity = m_shared->create_billing_entity("Payer");
    InvoiceData data;
    data.user_id = m_ada;
    data.billing_entity_id = entity;
    data.billing_week_start = "2024-03-03";
    data.billing_week_end = "2024-03-09";
    data.status = "Draft";
    data.invoice_number = "VN-0001";
    const int64_t from_first = on_first->create_invoice(data, {});
    data.invoice_number = "VN-0002";
    const int64_t from_second = on_second->create_invoice(data, {});
    QCOMPARE(m_shared->get_invoice_by_id(from_first)->created_by_user_id, std::optional<int64_t>(m_ada));
    QCOMPARE(m_shared->get_invoice_by_id(from_second)->created_by_user_id, std::optional<int64_t>(m_bob));
}

void ComputerUserTest::kept_choice_is_read_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("console");
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("blank") << "  " << false << "";
    QTest::newRow("not a number") << "someone" << false
                                  << "Error getting current user ID: current_user_id is not a whole number: "
                                     "'someone'\n";
    QTest::newRow("unknown user") << "999" << false << "";
    QTest::newRow("a user") << "ADA" << true << "";
}

void ComputerUserTest::kept_choice_is_read() {
    QFETCH(QString, stored);
    QFETCH(bool, found);
    QFETCH(QString, console);
    auto local = config("computer");
    local->setValue(gui::COMPUTER_USER_KEY, stored == "ADA" ? QString::number(m_ada) : stored);
    // A shared choice is never taken over by a computer that keeps one, even an unreadable one.
    m_shared->set_setting("current_user_id", std::to_string(m_bob));
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    auto db = start(*local);
    std::cout.rdbuf(old);
    QCOMPARE(QString::fromStdString(out.str()), console);
    QCOMPARE(db->get_current_user().has_value(), found);
    if (found) {
        QCOMPARE(db->get_current_user()->name, std::string("Ada"));
    }
    QCOMPARE(db->read_current_user().has_value(), found);
}

void ComputerUserTest::deleting_a_user_forgets_only_that_choice() {
    auto first = config("first");
    auto second = config("second");
    auto on_first = start(*first);
    auto on_second = start(*second);
    QVERIFY(gui::choose_computer_user(*first, *on_first, m_ada));
    QVERIFY(gui::choose_computer_user(*second, *on_second, m_bob));
    QVERIFY(on_first->delete_user(m_bob));
    gui::forget_computer_user(*first, *on_first, m_bob);
    QCOMPARE(kept(*first), QString::number(m_ada));
    QCOMPARE(on_first->get_current_user_id(), std::optional<int64_t>(m_ada));
    // The other computer still names the deleted user, which reads as nobody.
    QVERIFY(!on_second->get_current_user().has_value());
    QVERIFY(on_first->delete_user(m_ada));
    gui::forget_computer_user(*first, *on_first, m_ada);
    QCOMPARE(kept(*first), QString());
    QCOMPARE(start(*first)->get_current_user_id(), std::optional<int64_t>());
}

QTEST_MAIN(ComputerUserTest)
#include "computer_user_test.moc"
