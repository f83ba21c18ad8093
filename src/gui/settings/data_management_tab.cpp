/*
 * Builds a page with a heading, a help line and a grid of four cards, each with a title, a
 * description and a button. The texts, colours and object names come from one constant table,
 * which the constructor walks, calling create_card for each row and placing the result two to a
 * line. The object names tie the parts together: they serve the style sheets and the lookup of
 * each button.
 */
#include "gui/settings/data_management_tab.h"

#include "gui/widgets/widget_helpers.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Card {
    const char* object_name;
    const char* title;
    const char* description;
    const char* color;
    const char* hover_color;
    const char* manager_name; // what a screen reader hears the button open
};

// The order here is the order on the page, filled from left to right and then down. Each
// object_name must be unique, as it names the button and, with "_card" added, its frame.
const Card CARDS[] = {
    {"open_client_manager", "👥 Client Management", "Add, edit, and manage client information", "#1f77b4",
     "#1565c0", "Client Management"},
    {"open_billing_codes_manager", "💼 Billing Codes", "Manage CPT codes, rates, and descriptions", "#2e7d32",
     "#1b5e20", "Billing Codes Management"},
    {"open_locations_manager", "📍 Service Locations", "Manage locations and out-of-area fees", "#f57c00",
     "#ef6c00", "Locations Management"},
    {"open_billing_entities_manager", "🏢 Billing Entities", "Manage companies that you bill to", "#7b1fa2",
     "#6a1b9a", "Billing Entities Management"},
};

} // namespace

DataManagementTab::DataManagementTab(QWidget* parent) : QWidget(parent) {
    setObjectName("data_management_tab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* heading = new QLabel("Data Management", this);
    heading->setObjectName("section_heading");
    heading->setFont(gui::font_of(18, true));
    auto* help = new QLabel("Manage your core data using the dedicated interfaces below:", this);
    help->setObjectName("help_label");
    help->setFont(gui::font_of(12));
    help->setStyleSheet("color: gray;");
    layout->addWidget(heading);
    layout->addWidget(help);

    m_cards = new QGridLayout;
    m_cards->setSpacing(10);
    // Equal stretch keeps both columns the same share of the width.
    m_cards->setColumnStretch(0, 1);
    m_cards->setColumnStretch(1, 1);
    int index = 0;
    for (const Card& card : CARDS) {
        QWidget* widget = create_card(card.object_name, QString::fromUtf8(card.title), card.description,
                                      card.color, card.hover_color);
        // Two cards to a row: index 2 goes to row 1, column 0, and index 3 to row 1, column 1.
        m_cards->addWidget(widget, index / 2, index % 2);
        // The four buttons read alike; a screen reader needs to hear which manager each one opens.
        widget->findChild<QPushButton*>(card.object_name)
            ->setAccessibleName(QStringLiteral("Open Manager: %1").arg(card.manager_name));
        ++index;
    }
    layout->addLayout(m_cards);
    layout->addStretch(1);
}

// Returns the frame without placing it; the caller adds it to the grid. The button carries
// object_name unchanged, which the constructor relies on when it looks the button up and uses the
// result without a null check.
QWidget* DataManagementTab::create_card(const QString& object_name, const QString& title,
                                        const QString& description, const QString& color,
                                        const QString& hover_color) {
    auto* card = new QFrame(this);
    card->setObjectName(object_name + "_card");
    // Selecting by name keeps the border off the labels inside, which are QFrames too. For
    // "open_client_manager" the selector becomes "QFrame#open_client_manager_card".
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: white; border: 1px solid #d0d4da;"
                                       " border-radius: 8px; }")
                            .arg(card->objectName()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(15, 15, 15, 15);
    auto* heading = new QLabel(title, card);
    heading->setObjectName("card_title");
    heading->setFont(gui::font_of(16, true));
    auto* text = new QLabel(description, card);
    text->setObjectName("card_description");
    text->setFont(gui::font_of(12));
    text->setStyleSheet("color: gray;");
    text->setWordWrap(true);
    auto* button = new QPushButton("Open Manager", card);
    button->setObjectName(object_name);
    button->setFixedSize(200, 35);
    button->setStyleSheet(gui::button_style(color, hover_color));
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return card;
}
