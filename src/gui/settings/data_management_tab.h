#pragma once

#include <QString>
#include <QWidget>

class QGridLayout;

// The entry to the four reference-data managers: a heading, a help line and one card per manager, two to a
// row. The cards' "Open Manager" buttons are named open_client_manager, open_billing_codes_manager,
// open_locations_manager and open_billing_entities_manager; the settings screen connects them.
class DataManagementTab : public QWidget {
    Q_OBJECT
public:
    explicit DataManagementTab(QWidget* parent);

    // The cards' grid: two columns of equal width. A panel spanning both columns goes below the cards with
    // cards_grid()->addWidget(panel, cards_grid()->rowCount(), 0, 1, 2).
    QGridLayout* cards_grid() const { return m_cards; }

private:
    QWidget* create_card(const QString& object_name, const QString& title, const QString& description,
                         const QString& color, const QString& hover_color);

    QGridLayout* m_cards = nullptr;
};
