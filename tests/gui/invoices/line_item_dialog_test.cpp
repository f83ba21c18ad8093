/*
 * Drives the line item dialog through its widgets and checks what it shows, what it reports and
 * which draft it hands over. Before a test function or data row runs, a database is opened and
 * filled with two clients and two locations; build() then reads the choices from it, so a test
 * must add its codes and its user first. The dialog gives a finished draft to a callback, which
 * stores it in m_saved or, when a test asks for it, throws. Two rule sets are covered: adding a
 * line, where the kind of service can set the rate, and editing a stored line, where the billing
 * code sets it.
 */
#include "invoices/creator_test_support.h"

#include "core/line_item_rules.h"
#include "gui/invoices/line_item_dialog.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <vector>

using namespace creator_test;

namespace {
const QString CODE_120 = "90834 - 45 min (38\u201352 min)";
// The entry selected when the dialog opens without a preset. It counts as a code for saving, yet
// the total still shows $0.00 until a rate is entered or a choice writes one.
const QString FIRST_CODE = "90785 - Interactive complexity";
} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each run. A slot
// ending in _data is not a test itself: it supplies the rows for the slot of the same name, which
// runs once per row, so a row starts from a fresh database state and an empty m_saved.
class LineItemDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_and_first_choices();
    void rate_rules_data();
    void rate_rules();
    void code_of_rate_zero_and_unknown_code();
    void rate_follows_the_last_choice_data();
    void rate_follows_the_last_choice();
    void required_fields_and_numbers_in_order_data();
    void required_fields_and_numbers_in_order();
    void line_total_follows_every_key_data();
    void line_total_follows_every_key();
    void city_fee_shown_and_recorded();
    void saved_record_is_what_the_boxes_showed();
    void correction_block_toggles_and_is_recorded();
    void correction_block_follows_a_check_made_without_a_click();
    void failure_of_the_screen_keeps_the_dialog_open();
    void code_rates_edit_a_stored_item();
    void stored_fee_kept_unless_the_city_changes();
    void hours_with_a_third_decimal_refused();

private:
    // The defaults give the add dialog: service rates and no preset. Tests of editing pass
    // CodeRates together with the stored draft.
    LineItemDialog* build(LineItemDialog::Rules rules = LineItemDialog::Rules::ServiceRates,
                          std::optional<core::LineItemDraft> preset = std::nullopt);
    void set_pay_rate(double pay_rate);
    QComboBox* box(const char* name) { return child<QComboBox>(m_dialog, name); }
    QLineEdit* entry(const char* name) { return child<QLineEdit>(m_dialog, name); }
    // Goes through the real button, so validation, message boxes and closing run as they do for a
    // user.
    void save() { QTest::mouseClick(child<QPushButton>(m_dialog, "save_line_item_button"), Qt::LeftButton); }

    Env m_env;
    // A QPointer turns null when its object is destroyed. Tests that expect a closed dialog
    // therefore accept either a null pointer or a hidden window, and must test for null before
    // calling isVisible().
    QPointer<LineItemDialog> m_dialog;
    // Drafts handed over by the dialog, in order of saving. An empty vector is how tests show that
    // a refused or cancelled entry added nothing.
    std::vector<core::LineItemDraft> m_saved;
    // Read by the callback at the moment of saving, so a test may set it after build().
    bool m_fail_save = false;
};

// The environment has to be open before the database is used. The clients are created out of
// alphabetical order, so that "Ann Lee" as first choice proves the sorting by name. Austin has a
// fee and Boise has none, which lets the fee tests tell a looked-up fee from zero.
void LineItemDialogTest::init() {
    m_env.open();
    m_saved.clear();
    m_fail_save = false;
    m_env.db->create_client("Zoe Park");
    m_env.db->create_client("Ann Lee");
    m_env.db->create_location("Austin", "TX", 15.0);
    m_env.db->create_location("Boise", "ID", 0.0);
}

void LineItemDialogTest::cleanup() {
    m_env.close();
}

// Takes its choices from the database at the moment of the call, so records created afterwards are
// not in these lists. A test that builds again replaces m_dialog, and helpers such as box() and
// entry() then work on the new dialog.
LineItemDialog* LineItemDialogTest::build(LineItemDialog::Rules rules,
                                          std::optional<core::LineItemDraft> preset) {
    LineItemChoices choices{m_env.db->get_clients(), m_env.db->get_billing_codes(),
                            m_env.db->get_locations()};
    m_dialog = new LineItemDialog(
        nullptr, rules, m_env.db.get(), choices,
        [this](const core::LineItemDraft& d) {
            // Throwing before the push keeps m_saved empty on a failed save. The exception text
            // matters too, because the dialog's error box is expected to repeat it.
            if (m_fail_save) {
                throw std::runtime_error("the list is gone");
            }
            m_saved.push_back(d);
        },
        std::move(preset));
    // show() returns at once, where exec() would block the test in its own event loop. The window
    // must really be shown, since isVisible() of a child such as the correction block is false
    // while its parent is hidden.
    m_dialog->show();
    return m_dialog;
}

// A value below 0 leaves the database without a current user, which is a different case from a
// user whose pay rate is 0. Tests call this before build().
void LineItemDialogTest::set_pay_rate(double pay_rate) {
    if (pay_rate < 0) {
        return; // no current user
    }
    m_env.db->set_current_user_id(m_env.db->create_user("Dana", "", "Professional", pay_rate));
}

void LineItemDialogTest::layout_and_first_choices() {
    build();
    QCOMPARE(m_dialog->windowTitle(), QString("Add Line Item"));
    // The size also decides the position checked next: 800 - 800 leaves nothing across, and 800 -
    // 700 leaves 100 down, half of it above the window, hence (0, 50).
    QCOMPARE(m_dialog->size(), QSize(800, 700));
    // Centred on the (800 by 800) offscreen screen, not on an owner.
    QCOMPARE(m_dialog->pos(), QPoint(0, 50));
    QVERIFY(m_dialog->isModal());
    QCOMPARE(label_text(m_dialog, "line_item_heading"), QString("Add Service Line Item"));
    QCOMPARE(entry("service_date_entry")->text(), QString("2024-03-06"));
    QCOMPARE(entry("service_date_entry")->placeholderText(), QString("YYYY-MM-DD"));
    QCOMPARE(box("client_combo")->currentText(), QString("Ann Lee")); // list order: by name
    QCOMPARE(box("service_provided_combo")->currentText(), QString("PSS"));
    QCOMPARE(box("billing_code_combo")->currentText(), FIRST_CODE);
    // init() creates no billing codes, so a change to the codes that the opened database already
    // holds changes this number.
    QCOMPARE(box("billing_code_combo")->count(), 26);
    QCOMPARE(box("service_city_combo")->currentText(), QString("Choose a Location"));
    // The placeholder plus the two locations from init().
    QCOMPARE(box("service_city_combo")->count(), 3);
    QStringList kinds;
    for (int i = 0; i < box("service_location_combo")->count(); ++i) {
        kinds << box("service_location_combo")->itemText(i);
    }
    QCOMPARE(kinds, QStringList({"Community", "Home", "Office", "School", "Telehealth", "Other"}));
    QCOMPARE(box("service_location_combo")->currentText(), QString("Community"));
    QCOMPARE(entry("hours_entry")->placeholderText(), QString("1.0"));
    QCOMPARE(entry("rate_entry")->placeholderText(), QString("0.00"));
    QCOMPARE(label_text(m_dialog, "line_total_label"), QString("Line Total: $0.00"));
    QCOMPARE(label_text(m_dialog, "out_of_area_label"), QString("Out of Area Fee: $0.00"));
    QCOMPARE(label_text(m_dialog, "rate_info_label"), QString());
    QVERIFY(!child<QWidget>(m_dialog, "correction_block")->isVisible());
    QCOMPARE(entry("service_date_entry")->accessibleName(), QString("Service Date"));

    // Escape closes without adding.
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    QVERIFY(m_dialog.isNull() || !m_dialog->isVisible());
    QVERIFY(m_saved.empty());
}

// Sets the order of choosing against the kind of service. The pay rate of 25, the fixed 20 and the
// code's 120 all differ, so the expected rate tells which rule won.
void LineItemDialogTest::rate_rules_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<double>("pay_rate"); // below 0: no current user
    QTest::addColumn<bool>("code_first");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("code_box");

    // Training brings its own rate, which beats both the code's 120 and the user's 25. Picked
    // after a code, it also empties the code box.
    QTest::newRow("training, code before") << "Training" << 25.0 << true << "Fixed Rate: $20.00/hr"
                                           << "20.0"
                                           << "";
    // In the other order the code stays in its box, but its 120 does not displace the fixed 20.
    QTest::newRow("training, code after") << "Training" << 25.0 << false << "Fixed Rate: $20.00/hr"
                                          << "20.0" << CODE_120;
    QTest::newRow("professional 25, code before") << "Professional" << 25.0 << true << "Your Rate: $25.00/hr"
                                                  << "25.0"
                                                  << "";
    QTest::newRow("professional 25, code after") << "Professional" << 25.0 << false << "Your Rate: $25.00/hr"
                                                 << "25.0" << CODE_120;
    // With no user there is no pay rate to apply: the information line reads $0.00, while the
    // code's 120 and the code itself stay untouched.
    QTest::newRow("professional, no user, code before")
        << "Professional" << -1.0 << true << "Your Rate: $0.00/hr"
        << "120.0" << CODE_120;
    // Without a pay rate the code's rate is billed.
    QTest::newRow("professional, no user, code after")
        << "Professional" << -1.0 << false << "Your Rate: $0.00/hr"
        << "120.0" << CODE_120;
    // PSS has no rate of its own, so both orders end with the code's rate and neither empties the
    // code box.
    QTest::newRow("PSS, code before") << "PSS" << 25.0 << true << "Rate from billing code"
                                      << "120.0" << CODE_120;
    QTest::newRow("PSS, code after") << "PSS" << 25.0 << false << "Rate from billing code"
                                     << "120.0" << CODE_120;
    // Typing a kind picks nothing: no information, and the code's rate applies.
    QTest::newRow("typed kind, code after") << "Home visit" << 25.0 << false << ""
                                            << "120.0" << CODE_120;
    // The trailing space makes this a typed text and not the listed "Training", so the fixed rate
    // of 20 must not apply.
    QTest::newRow("typed Training, code after") << "Training " << 25.0 << false << ""
                                                << "120.0" << CODE_120;
}

void LineItemDialogTest::rate_rules() {
    QFETCH(QString, service);
    QFETCH(double, pay_rate);
    QFETCH(bool, code_first);
    QFETCH(QString, info);
    QFETCH(QString, rate);
    QFETCH(QString, code_box);

    set_pay_rate(pay_rate);
    build();
    // findText() compares the whole text and its case by default. "Training" is found and picked
    // from the list, while "Training " and "Home visit" give -1 and are typed, which is a
    // different signal path for an editable combo.
    const auto choose_service = [&] {
        if (box("service_provided_combo")->findText(service) >= 0) {
            pick(box("service_provided_combo"), service);
        } else {
            type_into(box("service_provided_combo"), service);
        }
    };
    if (code_first) {
        pick(box("billing_code_combo"), CODE_120);
        choose_service();
    } else {
        choose_service();
        pick(box("billing_code_combo"), CODE_120);
    }
    QCOMPARE(label_text(m_dialog, "rate_info_label"), info);
    QCOMPARE(entry("rate_entry")->text(), rate);
    QCOMPARE(box("billing_code_combo")->currentText(), code_box);
}

// Walks through sequences of choices to show which earlier rate survives. The rates are 20 for
// Training, 25 for R25, the row's pay rate for Professional, and none for the code NR.
void LineItemDialogTest::rate_follows_the_last_choice_data() {
    QTest::addColumn<double>("pay_rate"); // below 0: no current user
    // Each step: "S:kind" picks a service, "C:code" picks a code, "T:text" types into Rate.
    QTest::addColumn<QStringList>("steps");
    // Compared as text, because the format shows the source: a choice writes "25.0", whereas a
    // rate typed as "33" stays exactly as typed.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("code_box");

    const QString r25 = "R25 - Twenty-five";
    const QString none = "NR - No rate";
    // Training writes 20.0 and empties the code box, Professional with a pay rate of 0 takes that
    // 20.0 away again, and the code then fills in 25.0.
    QTest::newRow("paid 0: training, professional, code")
        << 0.0 << QStringList{"S:Training", "S:Professional", "C:" + r25} << "25.0" << r25;
    // The same path stopped one step earlier. The 20.0 belonged to Training, so it must not remain
    // as if it were the professional's rate.
    QTest::newRow("paid 0: training, professional")
        << 0.0 << QStringList{"S:Training", "S:Professional"} << ""
        << "";
    QTest::newRow("paid 0: code, professional")
        << 0.0 << QStringList{"C:" + r25, "S:Professional"} << "25.0" << r25;
    // A code whose stored rate is NULL writes 0.0 and does not leave the box as it was.
    QTest::newRow("paid 0: professional, code without rate")
        << 0.0 << QStringList{"S:Professional", "C:" + none} << "0.0" << none;
    // The rate goes 25.0, 20.0, empty, 0.0. The 25.0 of the first code must not come back, because
    // Training emptied the code box.
    QTest::newRow("paid 0: code, training, professional, code without rate")
        << 0.0 << QStringList{"C:" + r25, "S:Training", "S:Professional", "C:" + none} << "0.0" << none;
    // R25 is picked while the fixed 20.0 holds, so its rate is not written at once. Leaving
    // Training for PSS brings in the 25.0 of the code still shown.
    QTest::newRow("paid 0: training, code, PSS")
        << 0.0 << QStringList{"S:Training", "C:" + r25, "S:PSS"} << "25.0" << r25;
    QTest::newRow("paid 0: training, code") << 0.0 << QStringList{"S:Training", "C:" + r25} << "20.0" << r25;
    QTest::newRow("no user: training, professional, code")
        << -1.0 << QStringList{"S:Training", "S:Professional", "C:" + r25} << "25.0" << r25;
    QTest::newRow("paid 30: training, professional, code")
        << 30.0 << QStringList{"S:Training", "S:Professional", "C:" + r25} << "30.0" << r25;
    // A pay rate above 0 acts like the fixed rate: picked after a code, Professional replaces the
    // 25.0 and empties the code box.
    QTest::newRow("paid 30: code, professional")
        << 30.0 << QStringList{"C:" + r25, "S:Professional"} << "30.0"
        << "";
    QTest::newRow("paid 30: professional, code, CM")
        << 30.0 << QStringList{"S:Professional", "C:" + r25, "S:CM"} << "25.0" << r25;
    // The 30.0 goes with the service that set it, and since Professional emptied the code box
    // there is no code to supply another.
    QTest::newRow("paid 30: professional, CM") << 30.0 << QStringList{"S:Professional", "S:CM"} << ""
                                               << "";
    // A rate typed by hand is no choice's rate: only a choice that sets its own replaces it.
    QTest::newRow("paid 0: typed, professional")
        << 0.0 << QStringList{"T:33", "S:Professional"} << "33" << FIRST_CODE;
    QTest::newRow("paid 0: training, typed, PSS") << 0.0 << QStringList{"S:Training", "T:33", "S:PSS"} << "33"
                                                  << "";
    // Picking a code does set a rate, so it replaces even one typed by hand.
    QTest::newRow("paid 0: typed, code") << 0.0 << QStringList{"T:33", "C:" + r25} << "25.0" << r25;
}

void LineItemDialogTest::rate_follows_the_last_choice() {
    QFETCH(double, pay_rate);
    QFETCH(QStringList, steps);
    QFETCH(QString, rate);
    QFETCH(QString, code_box);

    // Both codes must exist before build() reads the list of choices.
    m_env.db->create_billing_code("R25", "Twenty-five", 25.0);
    // Written by SQL because the case needs a NULL rate, not a rate of 0.
    m_env.db->execute_query("INSERT INTO billing_codes (code, description, rate) VALUES (?, ?, NULL)",
                            {std::string("NR"), std::string("No rate")});
    set_pay_rate(pay_rate);
    build();
    for (const QString& step : steps) {
        // Drops the two characters of the step's prefix: "C:R25 - Twenty-five" becomes the combo
        // text "R25 - Twenty-five".
        const QString value = step.mid(2);
        if (step.startsWith("S:")) {
            pick(box("service_provided_combo"), value);
        } else if (step.startsWith("C:")) {
            pick(box("billing_code_combo"), value);
        } else {
            type_into(entry("rate_entry"), value);
        }
    }
    QCOMPARE(entry("rate_entry")->text(), rate);
    QCOMPARE(box("billing_code_combo")->currentText(), code_box);
    // What is saved is what the dialog shows, never a rate left from an earlier rule.
    if (rate.toDouble() > 0) {
        // The city and hours are not filled in by default, and saving requires both. Rows that end
        // with an empty or zero rate skip this part, since these rules refuse to save them.
        pick(box("service_city_combo"), "Boise");
        type_into(entry("hours_entry"), "2");
        if (code_box.isEmpty()) {
            pick(box("billing_code_combo"), FIRST_CODE);
        }
        // Read after the code may have been picked, because that pick can rewrite the rate.
        // Comparing with the row's expected rate instead would fail where a typed 33 gives way to
        // the code's own rate.
        const QString shown = entry("rate_entry")->text();
        save();
        QCOMPARE(m_saved.size(), size_t(1));
        QCOMPARE(m_saved[0].rate, shown.toDouble());
    }
}

// Covers the edges of the code box: a rate of exactly 0, text that matches no entry, and a
// description containing the separator.
void LineItemDialogTest::code_of_rate_zero_and_unknown_code() {
    m_env.db->create_billing_code("Z0", "Free - consult - phone", 0.0);
    build();
    type_into(entry("rate_entry"), "55");
    // A code's rate of 0 is written too, as the code's rate.
    pick(box("billing_code_combo"), "Z0 - Free - consult - phone");
    QCOMPARE(entry("rate_entry")->text(), QString("0.0"));
    QCOMPARE(label_text(m_dialog, "line_total_label"), QString("Line Total: $0.00"));
    // A typed code changes nothing.
    type_into(entry("rate_entry"), "55");
    // The 55 typed just before would vanish if an unknown code were treated as one with no rate.
    type_into(box("billing_code_combo"), "H9999 - typed");
    QCOMPARE(entry("rate_entry")->text(), QString("55"));

    // The code is the text before the first " - ", even when the description holds one.
    pick(box("billing_code_combo"), "Z0 - Free - consult - phone");
    pick(box("service_city_combo"), "Boise");
    type_into(entry("hours_entry"), "1");
    // Has to follow the pick, which writes 0.0 into the box; these rules refuse a rate of 0.
    type_into(entry("rate_entry"), "10");
    save();
    QCOMPARE(m_saved.size(), size_t(1));
    QCOMPARE(QString::fromStdString(m_saved[0].billing_code), QString("Z0"));
    QCOMPARE(QString::fromStdString(m_saved[0].billing_description), QString("Z0 - Free - consult - phone"));
}

// The first column is the object name of the widget, and the error is given without the "Error: "
// that the message box puts in front. Blank values such as "  " stand beside empty ones to show
// that spaces do not count as an entry.
void LineItemDialogTest::required_fields_and_numbers_in_order_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("date") << "service_date_entry"
                          << "  "
                          << "Service Date is required!";
    QTest::newRow("client") << "client_combo"
                            << ""
                            << "Client is required!";
    QTest::newRow("service") << "service_provided_combo"
                             << " "
                             << "Service Provided is required!";
    QTest::newRow("code") << "billing_code_combo"
                          << ""
                          << "Billing Code is required!";
    // The placeholder is an ordinary entry of the combo, so it needs its own refusal beside the
    // empty text.
    QTest::newRow("city placeholder") << "service_city_combo"
                                      << "Choose a Location"
                                      << "Service City is required!";
    QTest::newRow("city empty") << "service_city_combo"
                                << ""
                                << "Service City is required!";
    QTest::newRow("location") << "service_location_combo"
                              << ""
                              << "Service Location is required!";
    QTest::newRow("hours") << "hours_entry"
                           << ""
                           << "Hours is required!";
    QTest::newRow("rate") << "rate_entry"
                          << " "
                          << "Rate is required!";
    // Has the right shape but names no day of the calendar, so a check of the pattern alone would
    // let it through.
    QTest::newRow("impossible date") << "service_date_entry"
                                     << "2024-02-30"
                                     << "Service Date must be a valid date (YYYY-MM-DD)!";
    QTest::newRow("US date") << "service_date_entry"
                             << "3/5/24"
                             << "Service Date must be a valid date (YYYY-MM-DD)!";
    QTest::newRow("typed location kind")
        << "service_location_combo"
        << "Park"
        << "Service Location must be one of: Community, Home, Office, School, "
           "Telehealth, Other";
    QTest::newRow("hours text") << "hours_entry"
                                << "abc"
                                << "Hours and rate must be valid numbers!";
    // Number parsers may accept "nan" and "inf" as doubles, and 1e999 is beyond the range of a
    // double. These rows require a finite number, since nan would also slip past a plain
    // comparison such as "rate <= 0".
    QTest::newRow("rate nan") << "rate_entry"
                              << "nan"
                              << "Hours and rate must be valid numbers!";
    QTest::newRow("hours inf") << "hours_entry"
                               << "inf"
                               << "Hours and rate must be valid numbers!";
    QTest::newRow("rate 1e999") << "rate_entry"
                                << "1e999"
                                << "Hours and rate must be valid numbers!";
    QTest::newRow("negative hours") << "hours_entry"
                                    << "-1"
                                    << "Hours and rate must be positive numbers!";
    // Zero counts as not positive under these rules. The edit rules tested further down accept a
    // rate of 0.
    QTest::newRow("zero rate") << "rate_entry"
                               << "0"
                               << "Hours and rate must be positive numbers!";
}

// Every field filled except the one under test: the first failing check speaks, the dialog stays open with
// what was entered, and nothing is added.
void LineItemDialogTest::required_fields_and_numbers_in_order() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, error);

    // Starts from a dialog that could be saved, so that the one changed field is the cause of the
    // error.
    build();
    pick(box("service_city_combo"), "Austin");
    type_into(entry("hours_entry"), "1.5");
    type_into(entry("rate_entry"), "40");
    // Everything after the field under test is emptied too, so that the order of the checks shows.
    if (field.endsWith("_entry")) {
        type_into(entry(field.toUtf8().constData()), value);
    } else {
        type_into(box(field.toUtf8().constData()), value);
    }
    // The rate is the field that gets emptied. With the client and the rate both missing, for
    // example, the box must name the client. Rows about malformed or negative values keep their
    // rate, so that the checks of the numbers are reached.
    if (error.endsWith("is required!") && field != "rate_entry") {
        type_into(entry("rate_entry"), "");
    }
    save();
    QCOMPARE(m_env.last_box(), "Error: " + error);
    QCOMPARE(m_env.desktop->boxes.back().kind, platform::BoxKind::Error);
    QVERIFY(m_saved.empty());
    QVERIFY(m_dialog->isVisible());
    // The hours may be empty in just the row that emptied them. Elsewhere an empty box would mean
    // that the refused save had wiped the user's input.
    QCOMPARE(entry("hours_entry")->text().isEmpty(), field == "hours_entry" && value.isEmpty());
}

// The label is a running preview and does not validate: negative hours give a negative total, with
// the sign after the dollar, and text or a missing number counts as 0.
void LineItemDialogTest::line_total_follows_every_key_data() {
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("total");
    QTest::newRow("1.5 x 40") << "1.5"
                              << "40"
                              << "Line Total: $60.00";
    QTest::newRow("-1 x 40") << "-1"
                             << "40"
                             << "Line Total: $-40.00";
    QTest::newRow("text hours") << "abc"
                                << "40"
                                << "Line Total: $0.00";
    QTest::newRow("no rate") << "2"
                             << ""
                             << "Line Total: $0.00";
}

void LineItemDialogTest::line_total_follows_every_key() {
    QFETCH(QString, hours);
    QFETCH(QString, rate);
    QFETCH(QString, total);
    build();
    // Sends single key presses, where setting the text in one go would not show that the label
    // keeps up with typing.
    QTest::keyClicks(entry("rate_entry"), rate);
    QTest::keyClicks(entry("hours_entry"), hours);
    QCOMPARE(label_text(m_dialog, "line_total_label"), total);
    // Removing the last key of the hours brings the label along.
    QTest::keyClick(entry("hours_entry"), Qt::Key_Backspace);
    // The shortened text can be half a number: "1.5" becomes "1." and "-1" becomes "-". The
    // expected label comes from the core function, so this checks that the label was refreshed and
    // leaves the reading of such text to that function.
    const QString shorter =
        QString::fromStdString(core::line_total_text(hours.chopped(1).toStdString(), rate.toStdString()));
    QCOMPARE(label_text(m_dialog, "line_total_label"), shorter);
}

// Goes from a city with a fee to the placeholder and on to a city without one, so a fee left over
// from Austin would show.
void LineItemDialogTest::city_fee_shown_and_recorded() {
    build();
    pick(box("service_city_combo"), "Austin");
    QCOMPARE(label_text(m_dialog, "out_of_area_label"), QString("Out of Area Fee: $15.00"));
    pick(box("service_city_combo"), "Choose a Location");
    QCOMPARE(label_text(m_dialog, "out_of_area_label"), QString("Out of Area Fee: $0.00"));
    pick(box("service_city_combo"), "Boise");
    QCOMPARE(label_text(m_dialog, "out_of_area_label"), QString("Out of Area Fee: $0.00"));
    pick(box("service_city_combo"), "Austin");
    type_into(entry("hours_entry"), "3");
    type_into(entry("rate_entry"), "40");
    save();
    QCOMPARE(m_saved.size(), size_t(1));
    QCOMPARE(m_saved[0].out_of_area_fee, 15.0);
    // 3 x 40 = 120: the fee of 15 is recorded in its own field and is not part of the line total.
    QCOMPARE(m_saved[0].line_total, 120.0);
}

// Compares the draft field by field with the entries. Spaces around the hours and the notes are
// there to be trimmed, while spaces inside the notes stay.
void LineItemDialogTest::saved_record_is_what_the_boxes_showed() {
    build();
    pick(box("service_city_combo"), "Austin");
    pick(box("service_location_combo"), "Telehealth");
    type_into(entry("hours_entry"), " 1.5 ");
    type_into(entry("rate_entry"), "40");
    child<QPlainTextEdit>(m_dialog, "service_notes_text")->setPlainText("  met at home \n");
    save();
    QCOMPARE(m_env.last_box(), QString("Success: Line item added successfully!"));
    QVERIFY(m_dialog.isNull() || !m_dialog->isVisible());
    QCOMPARE(m_saved.size(), size_t(1));
    const core::LineItemDraft& d = m_saved[0];
    QCOMPARE(QString::fromStdString(d.service_date), QString("2024-03-06"));
    QCOMPARE(QString::fromStdString(d.client_name), QString("Ann Lee"));
    QCOMPARE(QString::fromStdString(d.service_provided), QString("PSS"));
    QCOMPARE(QString::fromStdString(d.billing_code), QString("90785"));
    // When adding, the description is the full combo text including the code. The edit rules store
    // the part after the code instead.
    QCOMPARE(QString::fromStdString(d.billing_description), FIRST_CODE);
    QCOMPARE(QString::fromStdString(d.service_city), QString("Austin"));
    QCOMPARE(QString::fromStdString(d.service_location_type), QString("Telehealth"));
    QCOMPARE(d.hours, 1.5);
    QCOMPARE(d.rate, 40.0);
    QCOMPARE(d.line_total, 60.0);
    QCOMPARE(QString::fromStdString(d.service_notes), QString("met at home"));
    QVERIFY(!d.is_correction);
    QVERIFY(d.original_invoice.empty() && d.correction_reason.empty());
}

void LineItemDialogTest::correction_block_toggles_and_is_recorded() {
    build();
    auto* check = child<QCheckBox>(m_dialog, "correction_check");
    auto* block = child<QWidget>(m_dialog, "correction_block");
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(block->isVisible());
    QVERIFY(check->styleSheet().contains("red"));
    // The first time the block opens, a reason is already chosen. This default does not return
    // after the box has been unchecked.
    QCOMPARE(box("correction_reason_combo")->currentText(), QString("Rate correction"));
    type_into(entry("original_invoice_entry"), "VN-0003");

    // Unchecking empties the details; checking again leaves the reason empty.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!block->isVisible());
    QVERIFY(!check->styleSheet().contains("red"));
    QCOMPARE(entry("original_invoice_entry")->text(), QString());
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(box("correction_reason_combo")->currentText(), QString());
    pick(box("correction_reason_combo"), "Hours correction");

    pick(box("service_city_combo"), "Boise");
    type_into(entry("hours_entry"), "1");
    type_into(entry("rate_entry"), "20");
    save();
    QCOMPARE(m_saved.size(), size_t(1));
    QVERIFY(m_saved[0].is_correction);
    // "VN-0003" was discarded when the box was unchecked, so it must not reach the draft. A
    // correction without an original invoice is still accepted.
    QCOMPARE(QString::fromStdString(m_saved[0].original_invoice), QString());
    QCOMPARE(QString::fromStdString(m_saved[0].correction_reason), QString("Hours correction"));
}

// Assistive technology and the keyboard change the state without a mouse click.
void LineItemDialogTest::correction_block_follows_a_check_made_without_a_click() {
    build();
    auto* check = child<QCheckBox>(m_dialog, "correction_check");
    auto* block = child<QWidget>(m_dialog, "correction_block");
    // setChecked() emits toggled() but not clicked(), so a block that listened to clicked() would
    // stay hidden here.
    check->setChecked(true);
    QVERIFY(block->isVisible());
    QVERIFY(check->styleSheet().contains("red"));
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    QVERIFY(!check->isChecked());
    QVERIFY(!block->isVisible());
}

void LineItemDialogTest::failure_of_the_screen_keeps_the_dialog_open() {
    build();
    pick(box("service_city_combo"), "Boise");
    type_into(entry("hours_entry"), "1");
    type_into(entry("rate_entry"), "20");
    // The entries are valid, so the save gets past the checks and fails in the callback. The
    // dialog must catch that exception, report it and stay open so that the input is not lost.
    m_fail_save = true;
    save();
    QCOMPARE(m_env.last_box(), QString("Error: Failed to save line item: the list is gone"));
    QVERIFY(m_dialog->isVisible());
}

// Edits a stored line under the code rates. The current user's pay rate of 25 and the fixed 20 of
// Training are both within reach, so an unchanged 30.0 shows that neither is applied.
void LineItemDialogTest::code_rates_edit_a_stored_item() {
    set_pay_rate(25);
    core::LineItemDraft item;
    item.id = 41;
    item.service_date = "2024-03-04";
    item.client_name = "Zoe Park";
    item.billing_code = "90834";
    item.service_city = "Austin";
    item.service_location_type = "School";
    item.hours = 2;
    item.rate = 30;
    item.out_of_area_fee = 15;
    item.service_notes = "kept";
    // A stored line names its records by id, as the editor reads it.
    item.client_id = m_env.db->get_clients().back().id;
    for (const auto& code : m_env.db->get_billing_codes()) {
        if (code.code == "90834") {
            item.billing_code_id = code.id;
        }
    }
    item.location_id = m_env.db->get_locations().front().id;
    build(LineItemDialog::Rules::CodeRates, item);

    QCOMPARE(m_dialog->windowTitle(), QString("Edit Line Item"));
    QCOMPARE(label_text(m_dialog, "line_item_heading"), QString("Edit Service Line Item"));
    QCOMPARE(child<QPushButton>(m_dialog, "save_line_item_button")->text(), QString("💾 Update Line Item"));
    // findChild() returns null when there is no such widget, which is the expected outcome: the
    // correction box and the rate information are absent here, not merely hidden.
    QVERIFY(m_dialog->findChild<QCheckBox*>("correction_check") == nullptr);
    QVERIFY(m_dialog->findChild<QLabel*>("rate_info_label") == nullptr);
    QCOMPARE(box("client_combo")->currentText(), QString("Zoe Park"));
    QCOMPARE(box("service_provided_combo")->currentText(), QString("PSS")); // none stored
    QCOMPARE(box("billing_code_combo")->currentText(), CODE_120);
    QCOMPARE(box("service_city_combo")->itemText(0), QString("Austin")); // no placeholder choice
    QCOMPARE(label_text(m_dialog, "out_of_area_label"), QString("Out of Area Fee: $15.00"));
    QCOMPARE(box("service_location_combo")->currentText(), QString("School"));
    // The stored 2 is shown with a decimal, and the total is worked out from the boxes at opening:
    // 2 x 30 = 60. The draft itself was given no line total.
    QCOMPARE(entry("hours_entry")->text(), QString("2.0"));
    QCOMPARE(label_text(m_dialog, "line_total_label"), QString("Line Total: $60.00"));

    // The code's rate wins whatever the service.
    pick(box("service_provided_combo"), "Training");
    QCOMPARE(entry("rate_entry")->text(), QString("30.0"));
    // This code is already the selected one. Picking it again still counts as a choice and
    // replaces the stored 30.0 with the code's rate.
    pick(box("billing_code_combo"), CODE_120);
    QCOMPARE(entry("rate_entry")->text(), QString("120.0"));

    // Hours of 0 are refused with a wording of their own, while the rate of 0 tried next is saved
    // and gives a line total of 0.
    type_into(entry("hours_entry"), "0");
    save();
    QCOMPARE(m_env.last_box(), QString("Error: Hours and Rate must be valid positive numbers!"));
    type_into(entry("hours_entry"), "2");
    type_into(entry("rate_entry"), "0");
    save();
    QCOMPARE(m_env.last_box(), QString("Success: Line item updated successfully!"));
    QCOMPARE(m_saved.size(), size_t(1));
    // The ids have to survive the edit, since they tell which stored line and which records the
    // draft belongs to.
    QCOMPARE(m_saved[0].id, std::optional<int64_t>(41));
    QCOMPARE(m_saved[0].client_id, item.client_id);
    QCOMPARE(m_saved[0].location_id, item.location_id);
    QCOMPARE(m_saved[0].line_total, 0.0);
    QCOMPARE(QString::fromStdString(m_saved[0].service_provided), QString("Training"));
    // The code and its separator are cut off here, unlike in a draft from the add dialog.
    QCOMPARE(QString::fromStdString(m_saved[0].billing_description), QString("45 min (38\u201352 min)"));
    QVERIFY(!m_saved[0].is_correction);
}

// A stored line was billed with the fee of its day: editing only its notes must not re-price it.
void LineItemDialogTest::stored_fee_kept_unless_the_city_changes() {
    core::LineItemDraft item;
    item.id = 7;
    item.service_date = "2024-03-04";
    item.client_name = "Zoe Park";
    item.billing_code = "90834";
    item.service_city = "Austin"; // its fee is $15.00 today
    item.service_location_type = "Home";
    item.hours = 1;
    item.rate = 40;
    item.line_total = 40;
    // Differs on purpose from Austin's 15.00, so the test can tell a kept fee from one looked up
    // again.
    item.out_of_area_fee = 5;
    // A stored line names its records by id, as the editor reads it.
    for (const auto& client : m_env.db->get_clients()) {
        if (client.name == item.client_name) {
            item.client_id = client.id;
        }
    }
    for (const auto& code : m_env.db->get_billing_codes()) {
        if (code.code == item.billing_code) {
            item.billing_code_id = code.id;
        }
    }
    for (const auto& location : m_env.db->get_locations()) {
        if (location.city == item.service_city) {
            item.location_id = location.id;
        }
    }
    // Picking Austin again is no change of city, so the stored 5.00 stays. Boise is a change, and
    // its own fee of 0.00 applies.
    const struct {
        const char* name;
        const char* city; // picked before saving; empty: left as preset
        const char* label;
        double saved_fee;
    } cases[] = {
        {"notes only", "", "Stored fee: $5.00 \u00b7 City's fee today: $15.00", 5.0},
        {"same city picked again", "Austin", "Stored fee: $5.00 \u00b7 City's fee today: $15.00", 5.0},
        {"another city", "Boise", "Out of Area Fee: $0.00", 0.0},
    };
    for (const auto& c : cases) {
        // The cases share one test run, so init() does not empty the vector between them. The size
        // check below would otherwise count earlier saves.
        m_saved.clear();
        build(LineItemDialog::Rules::CodeRates, item);
        QCOMPARE(label_text(m_dialog, "out_of_area_label"),
                 QString::fromUtf8("Stored fee: $5.00 \u00b7 City's fee today: $15.00"));
        if (*c.city != '\0') {
            pick(box("service_city_combo"), c.city);
        }
        // QVERIFY2 prints the case's name on failure, which a loop needs because the line number
        // is the same for the three cases.
        QVERIFY2(label_text(m_dialog, "out_of_area_label") == QString::fromUtf8(c.label), c.name);
        child<QPlainTextEdit>(m_dialog, "service_notes_text")->setPlainText("called back");
        save();
        QVERIFY2(m_saved.size() == 1, c.name);
        QVERIFY2(m_saved[0].out_of_area_fee == c.saved_fee, c.name);
        // 1 x 40 = 40 whichever fee applies, as the fee stays outside the total.
        QVERIFY2(m_saved[0].line_total == 40.0, c.name);
    }
    // When the fee has not changed, the dialog shows it as it always did.
    item.out_of_area_fee = 15;
    build(LineItemDialog::Rules::CodeRates, item);
    QCOMPARE(label_text(m_dialog, "out_of_area_label"), QString("Out of Area Fee: $15.00"));
}

void LineItemDialogTest::hours_with_a_third_decimal_refused() {
    // A line_total of 0 marks a row that must be refused. The others are hours times 33.33 rounded
    // to cents: 0.25 gives 8.3325 and so 8.33, 0.75 gives 24.9975 and so 25.00, 0.29 gives 9.6657
    // and so 9.67.
    const struct {
        const char* hours;
        const char* box;
        double line_total;
    } cases[] = {
        {"1.333", "Error: Hours can have at most two decimals.", 0},
        {"0.25", "Success: Line item added successfully!", 8.33},
        {"0.75", "Success: Line item added successfully!", 25.0},
        // Two decimals that binary holds only nearly are still two decimals, and saved as typed.
        {"1.15", "Success: Line item added successfully!", 38.33},
        {"2.3", "Success: Line item added successfully!", 76.66},
        {"0.29", "Success: Line item added successfully!", 9.67},
        {"1.155", "Error: Hours can have at most two decimals.", 0},
    };
    for (const auto& c : cases) {
        m_saved.clear();
        build();
        pick(box("service_city_combo"), "Boise");
        type_into(entry("hours_entry"), c.hours);
        type_into(entry("rate_entry"), "33.33");
        save();
        QCOMPARE(m_env.last_box(), QString::fromUtf8(c.box));
        if (c.line_total > 0) {
            QCOMPARE(m_saved.size(), size_t(1));
            QCOMPARE(m_saved[0].line_total, c.line_total);
            // The saved hours must equal the typed number exactly as a double. A check that scales
            // by 100 and compares without tolerance could refuse values such as 1.15 or 0.29.
            QCOMPARE(m_saved[0].hours, QString(c.hours).toDouble());
        } else {
            QVERIFY(m_saved.empty());
            QVERIFY(m_dialog->isVisible());
        }
    }
}

// Supplies main() with an application object, which widgets need before they can be created. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(LineItemDialogTest)
#include "line_item_dialog_test.moc"
