/*
 * Lays out the start screen as one column: title, count cards, two receivables buttons, quick
 * actions and the attention list. The constructor makes the widgets once and gives them object
 * names; the setters later find the cards by those names and change their texts in place, so the
 * names used for building and for looking up must agree. Numbers come in through DashboardCounts
 * and the setters, and choices go out as signals, since nothing here reads the store. Receivables
 * that are still pending show a grey placeholder until set_receivables is called.
 */
#include "gui/shell/dashboard_view.h"

#include "core/receivables.h"
#include "gui/shell/attention_list.h"
#include "gui/widgets/fit_label.h"
#include "gui/widgets/widget_helpers.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr int QUICK_ACTION_WIDTH = 200;

// One count card. `count` points to a member of DashboardCounts, so the constructor and set_counts
// both read the right number with `counts.*card.count` from whichever struct they hold. `name`
// becomes the frame's object name and is the key by which set_counts finds it again.
struct CardText {
    const char* name;
    const char* icon;
    int64_t DashboardCounts::*count;
    const char* label;
};
// The cards stand from left to right in this order. The texts are UTF-8 bytes, which is why the
// icons pass through QString::fromUtf8.
const CardText CARDS[] = {
    {"clients_card", "👥", &DashboardCounts::clients, "Clients"},
    {"billing_codes_card", "💼", &DashboardCounts::billing_codes, "Billing Codes"},
    {"locations_card", "📍", &DashboardCounts::locations, "Locations"},
    {"billing_entities_card", "🏢", &DashboardCounts::billing_entities, "Billing Entities"},
    {"invoices_card", "📋", &DashboardCounts::invoices, "Invoices"},
};
} // namespace

DashboardView::DashboardView(QWidget* frame, const DashboardCounts& counts) : QWidget(frame) {
    setObjectName("dashboard");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* title = new QLabel("Dashboard", this);
    title->setObjectName("dashboard_title");
    title->setFont(gui::font_of(24, true));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title);

    auto* band = new QWidget(this);
    band->setObjectName("stats_band");
    auto* cards = new QHBoxLayout(band);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);
    for (const CardText& card : CARDS) {
        cards->addWidget(create_card(card.name, QString::fromUtf8(card.icon), counts.*card.count, card.label),
                         1);
    }
    layout->addWidget(band);
    layout->addWidget(create_receivables(counts));
    layout->addWidget(create_quick_actions());
    // The list's signal is connected straight to the view's own signal of the same name, so the
    // main window needs to know only the view.
    m_attention = new AttentionList(this);
    connect(m_attention, &AttentionList::invoice_requested, this, &DashboardView::invoice_requested);
    layout->addWidget(m_attention);
    // The stretch takes the spare height, so the sections stay together at the top of a tall
    // window.
    layout->addStretch(1);
}

// Sets the shown text and the accessible name together, so that a screen reader tells the same
// number as the card. `button` is used unchecked and must not be null; `color` is any colour name
// a style sheet accepts.
void DashboardView::style_receivable(QPushButton* button, const QString& text, const char* color) {
    button->setText(text);
    button->setAccessibleName(text);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: white; color: %1; border: 1px solid "
                       "#d0d4da; border-radius: 8px; } QPushButton:hover { background-color: "
                       "#eef3fb; }")
            .arg(color));
}

// Also called by create_receivables while the band is being built. That works because the band is
// already a child of this view and findChild searches all descendants, but both buttons must exist
// by then.
void DashboardView::set_receivables(int64_t outstanding_cents, int64_t overdue) {
    style_receivable(findChild<QPushButton*>("outstanding_card"),
                     QString::fromUtf8("💰 Outstanding: %1")
                         .arg(QString::fromStdString(core::format_cents(outstanding_cents))),
                     "darkgreen");
    // With 3 overdue invoices the card reads "⏰ Overdue: 3" in dark red; with 0 it stays grey.
    style_receivable(findChild<QPushButton*>("overdue_card"), QString::fromUtf8("⏰ Overdue: %1").arg(overdue),
                     overdue > 0 ? "darkred" : "gray");
}

// Touches the five count cards only: the receivables in `counts` are not looked at and need
// set_receivables. The accessible name is rebuilt as create_card made it, or a screen reader would
// go on telling the old number.
void DashboardView::set_counts(const DashboardCounts& counts) {
    for (const CardText& card : CARDS) {
        auto* frame = findChild<QFrame*>(card.name);
        // Every card has a label named "count_label", so the search must start at the card's own
        // frame and not at the view. A card that is not found is skipped and the others are still
        // updated.
        auto* count = frame == nullptr ? nullptr : frame->findChild<QLabel*>("count_label");
        if (count == nullptr) {
            continue;
        }
        count->setText(QString::number(counts.*card.count));
        frame->setAccessibleName(QStringLiteral("%1: %2").arg(card.label).arg(counts.*card.count));
    }
}

void DashboardView::set_attention(const std::vector<core::AttentionEntry>& entries) {
    m_attention->set_entries(entries);
}

QWidget* DashboardView::create_card(const QString& object_name, const QString& icon, int64_t count,
                                    const QString& label) {
    auto* card = new QFrame(this);
    card->setObjectName(object_name);
    card->setFrameShape(QFrame::StyledPanel);
    // The selector names this one frame. A plain QFrame rule would also reach the labels inside,
    // because QLabel is a QFrame, and draw a border around each.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: white; border: 1px solid #d0d4da;"
                                       " border-radius: 8px; }")
                            .arg(object_name));
    // Ignored: the five cards share the band's width equally whatever their texts need.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 15, 10, 15);

    // At the window's smallest width a card is narrower than "Billing Entities" or a seven-digit count at
    // their nominal sizes: these labels shrink their font rather than cut their text.
    auto* icon_label = new FitLabel(icon, gui::font_of(30), card);
    icon_label->setObjectName("icon_label");
    auto* count_label = new FitLabel(QString::number(count), gui::font_of(24, true), card);
    count_label->setObjectName("count_label");
    auto* text_label = new FitLabel(label, gui::font_of(14), card);
    text_label->setObjectName("card_label");
    for (QLabel* item : {icon_label, count_label, text_label}) {
        item->setAlignment(Qt::AlignCenter);
        column->addWidget(item);
    }
    card->setAccessibleName(QStringLiteral("%1: %2").arg(label).arg(count));
    return card;
}

QWidget* DashboardView::create_quick_actions() {
    auto* section = new QFrame(this);
    section->setObjectName("quick_actions");
    auto* column = new QVBoxLayout(section);
    auto* heading = new QLabel("Quick Actions", section);
    heading->setFont(gui::font_of(18, true));
    column->addWidget(heading, 0, Qt::AlignHCenter);

    auto* buttons = new QGridLayout();
    buttons->setSpacing(10);
    // Each row ties a button to one of the view's signals and to its cell in a grid of two by two:
    // row 1, column 0 puts "Add Client" below "Create New Invoice".
    const struct {
        const char* name;
        const char* text;
        void (DashboardView::*signal)();
        int row;
        int col;
    } button_table[] = {
        {"create_new_invoice", "Create New Invoice", &DashboardView::create_invoice_requested, 0, 0},
        {"view_invoice_history", "View Invoice History", &DashboardView::view_history_requested, 0, 1},
        {"add_client", "Add Client", &DashboardView::add_client_requested, 1, 0},
        {"view_settings", "View Settings", &DashboardView::view_settings_requested, 1, 1},
    };
    for (const auto& entry : button_table) {
        auto* button = new QPushButton(entry.text, section);
        button->setObjectName(entry.name);
        button->setFixedWidth(QUICK_ACTION_WIDTH);
        button->setMinimumHeight(34);
        button->setFont(gui::font_of(12));
        // Signal to signal, without a slot between them. The bool that clicked carries is dropped,
        // as the view's signals take no argument.
        connect(button, &QPushButton::clicked, this, entry.signal);
        buttons->addWidget(button, entry.row, entry.col);
    }
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);
    return section;
}

QWidget* DashboardView::create_receivables(const DashboardCounts& counts) {
    auto* band = new QWidget(this);
    band->setObjectName("receivables_band");
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const char* name : {"outstanding_card", "overdue_card"}) {
        // A button, so that the keyboard and screen readers reach the report as the pointer does.
        auto* button = new QPushButton(band);
        button->setObjectName(name);
        button->setMinimumHeight(50);
        button->setFont(gui::font_of(16, true));
        connect(button, &QPushButton::clicked, this, &DashboardView::aging_report_requested);
        row->addWidget(button, 1);
    }
    // While the receivables are pending, outstanding_cents and overdue are not read: the caller
    // may leave them at 0 without the cards claiming that nothing is owed.
    if (counts.receivables_pending) {
        for (const auto& [name, text] :
             {std::pair{"outstanding_card", "💰 Outstanding: …"}, std::pair{"overdue_card", "⏰ Overdue: …"}}) {
            style_receivable(band->findChild<QPushButton*>(name), QString::fromUtf8(text), "gray");
        }
    } else {
        set_receivables(counts.outstanding_cents, counts.overdue);
    }
    return band;
}
