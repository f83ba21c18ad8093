/*
 * Shows a modal window with an invoice's header and buttons to print it, export it as PDF or ask
 * for it to be emailed. The constructor builds the layout, the buttons and then the header, from
 * the company settings and the texts it is given. The invoice itself arrives separately through
 * `set_invoice`, and printing and export read only that copy, so it has to be set before either is
 * used. Print and export can also be started as commands through `serves` and `run`, while email
 * is passed on as a signal.
 */
#include "gui/invoices/creator/invoice_preview_window.h"

#include "core/date.h"
#include "core/invoice_file_name.h"
#include "core/invoice_rules.h"
#include "database/database_manager.h"
#include "gui/invoices/invoice_printer.h"
#include "gui/widgets/widget_helpers.h"
#include "pdf/invoice_pdf_generator.h"
#include "platform/desktop.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

// Black is set outright because the panel is always white; a light text colour from a dark theme
// would be unreadable on it.
QLabel* panel_label(QWidget* parent, const QString& name, const QString& text, int size, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(gui::font_of(size, bold));
    label->setStyleSheet("color: black;");
    return label;
}

} // namespace

// The number and period given here are only displayed. Printing and export take theirs from
// `set_invoice`, so the caller must pass matching values to both.
InvoicePreviewWindow::InvoicePreviewWindow(QWidget* parent, DatabaseManager* db,
                                           const QString& invoice_number, const QString& billing_period,
                                           const QString& billing_entity_name)
    : QDialog(parent), m_db(db), m_invoice_number(invoice_number), m_billing_period(billing_period) {
    setObjectName("invoice_preview_window");
    // Closing the window deletes it, so it must be created with `new`, and a plain pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Invoice Preview - " + invoice_number);
    resize(900, 800);

    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("preview_scroll");
    scroll->setWidgetResizable(true);
    auto* panel = new QWidget(scroll);
    panel->setObjectName("invoice_panel");
    panel->setAutoFillBackground(true);
    // The selector names the panel, so the white background is not inherited by the labels inside
    // it.
    panel->setStyleSheet("QWidget#invoice_panel { background-color: white; }");
    scroll->setWidget(panel);
    layout->addWidget(scroll, 1);

    // Needs the window's layout to exist already, and comes after the scroll area so that the
    // buttons sit below it.
    create_preview_action_buttons();
    gui::center_on_screen(this);
    create_invoice_preview_content(panel, billing_entity_name);
}

// Fills the panel with company details on the left and invoice details on the right. If reading
// the settings throws, the user gets an error message and the window stays open with whatever was
// added up to then.
void InvoicePreviewWindow::create_invoice_preview_content(QWidget* panel,
                                                          const QString& /*billing_entity_name*/) {
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(40, 40, 40, 40);
    auto* header = new QHBoxLayout;
    outer->addLayout(header);
    outer->addStretch(1);
    auto* company = new QVBoxLayout;
    header->addLayout(company);
    header->addStretch(1);
    auto* right = new QVBoxLayout;
    header->addLayout(right);

    try {
        const auto settings = m_db->get_all_settings();
        // Tells a missing key from an empty value: "Your Company Name" appears only when the key
        // is absent, while a stored empty name is shown empty.
        const auto setting = [&settings](const char* key) -> std::optional<QString> {
            const auto it = settings.find(key);
            if (it == settings.end()) {
                return std::nullopt;
            }
            return QString::fromStdString(it->second);
        };
        company->addWidget(panel_label(panel, "preview_company_name",
                                       setting("company_name").value_or("Your Company Name"), 20, true));
        // Blank lines are dropped, so an address stored as street, empty line, town gives two
        // labels.
        for (const QString& line : setting("company_address").value_or("").split('\n')) {
            if (!line.trimmed().isEmpty()) {
                company->addWidget(panel_label(panel, "preview_address_line", line.trimmed(), 11));
            }
        }
        QStringList contact;
        for (const char* key : {"company_phone", "company_email"}) {
            const QString value = setting(key).value_or("");
            if (!value.isEmpty()) {
                contact << value;
            }
        }
        // The separator appears only between two values; with a phone number alone the line is
        // just that number, and with neither there is no line.
        if (!contact.isEmpty()) {
            company->addWidget(panel_label(panel, "preview_contact_line", contact.join(" • "), 11));
        }
        company->addStretch(1);

        auto* title = panel_label(panel, "preview_title", "INVOICE", 32, true);
        title->setStyleSheet("color: blue;");
        title->setAlignment(Qt::AlignRight);
        right->addWidget(title);
        auto* rows = new QGridLayout;
        const std::pair<QString, QString> values[] = {
            {"Invoice #:", m_invoice_number},
            {"Date:", QString::fromStdString(core::long_date_text(core::today()))},
            {"Billing Period:", m_billing_period},
        };
        const char* const names[] = {"preview_invoice_number", "preview_date", "preview_billing_period"};
        // The bound is written out, so a new row needs an entry in `values`, one in `names` and a
        // higher limit here.
        for (int i = 0; i < 3; ++i) {
            rows->addWidget(panel_label(panel, QString(), values[i].first, 11, true), i, 0, Qt::AlignRight);
            rows->addWidget(panel_label(panel, names[i], values[i].second, 11), i, 1, Qt::AlignRight);
        }
        right->addLayout(rows);
        right->addStretch(1);
    } catch (const std::exception& e) {
        platform::Dialogs::error(this, "Preview Error",
                                 QStringLiteral("Error creating preview content: %1").arg(e.what()));
    }
}

void InvoicePreviewWindow::create_preview_action_buttons() {
    auto* bar = new QHBoxLayout;
    // Each entry ties a button's look to the method it runs, so the loop below can connect them
    // all in the same way.
    const struct {
        gui::ColouredButton look;
        void (InvoicePreviewWindow::*action)();
    } buttons[] = {
        {{"preview_print_button", "🖨️ Print", "#2f7fc1", "#256499", "Print"},
         &InvoicePreviewWindow::print_invoice},
        {{"preview_export_button", "📄 Export PDF", "blue", "darkblue", "Export PDF"},
         &InvoicePreviewWindow::export_pdf},
        {{"preview_email_button", "📧 Email", "green", "darkgreen", "Email"},
         &InvoicePreviewWindow::email_invoice},
    };
    for (const auto& b : buttons) {
        QPushButton* button = gui::make_button(this, b.look);
        button->setFixedSize(120, 40);
        button->setFont(gui::font_of(12, true));
        // Narrow padding, so that "📄 Export PDF" fits the fixed width in bold.
        button->setStyleSheet(button->styleSheet() + "QPushButton { padding: 2px 4px; }");
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // start a print or an export.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.action);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    auto* close_button = new QPushButton("❌ Close", this);
    close_button->setObjectName("preview_close_button");
    close_button->setFixedSize(120, 40);
    close_button->setFont(gui::font_of(12, true));
    close_button->setStyleSheet(gui::button_style("gray", "darkgray") + "QPushButton { padding: 2px 4px; }");
    close_button->setAutoDefault(false);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    bar->addWidget(close_button);
    // `layout()` returns a plain QLayout, which has no `addLayout`. The cast is unchecked and
    // relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
}

void InvoicePreviewWindow::set_invoice(DraftInvoice invoice) {
    m_invoice = std::move(invoice);
}

void InvoicePreviewWindow::print_invoice() {
    InvoicePrinter(m_db).print(this, m_invoice.invoice, m_invoice.entity, m_invoice.items);
}

void InvoicePreviewWindow::export_pdf() {
    const Invoice& invoice = m_invoice.invoice;
    const std::string number = invoice.invoice_number.empty() ? "UNKNOWN" : invoice.invoice_number;
    const std::optional<QString> path =
        platform::Dialogs::save_file(this, "Export Invoice PDF", "pdf", "PDF files (*.pdf)",
                                     gui::qs(core::invoice_pdf_file_name(number, std::nullopt)));
    // Cancelling the file dialog ends the export without a message.
    if (!path || path->isEmpty()) {
        return;
    }
    try {
        InvoicePDFGenerator generator(m_db, platform::Desktop::temp_dir().toStdString());
        // The message shows the path the generator returns, not the one the user picked.
        const QString written = gui::qs(
            generator.generate_invoice_pdf(invoice, m_invoice.entity, m_invoice.items, path->toStdString()));
        platform::Dialogs::information(
            this, "PDF Exported",
            QStringLiteral("Invoice PDF exported successfully!\n\nSaved to: %1").arg(written));
    } catch (const std::exception& e) {
        platform::Dialogs::error(
            this, "Export Error",
            QStringLiteral("Failed to export PDF:\n\n%1").arg(QString::fromUtf8(e.what())));
    }
}

// Nothing is sent from here: the window only emits the signal, and whoever is connected to it does
// the work.
void InvoicePreviewWindow::email_invoice() {
    emit email_requested();
}

// Must name the same commands that `run` handles, since `run` silently ignores any other.
bool InvoicePreviewWindow::serves(gui::Command command) const {
    return command == gui::Command::Print || command == gui::Command::ExportPdf;
}

void InvoicePreviewWindow::run(gui::Command command) {
    if (command == gui::Command::Print) {
        print_invoice();
    } else if (command == gui::Command::ExportPdf) {
        export_pdf();
    }
}
