/*
 * Shows a scrolling list of clickable entries for old draft invoices and past-due ones. A caller
 * gathers the entries with read and passes them to set_entries, which discards the previous rows
 * and makes buttons for the first few. The remaining buttons are made from the kept copy of the
 * entries when the user asks for them. A click on an entry only emits invoice_requested with the
 * invoice's id, leaving it to the receiver to act.
 */
#include "gui/shell/attention_list.h"

#include "core/date.h"
#include "core/logger.h"
#include "database/database_manager.h"
#include "gui/widgets/widget_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

AttentionList::AttentionList(QWidget* parent) : QFrame(parent) {
    setObjectName("needs_attention");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel("Needs Attention", this);
    heading->setObjectName("needs_attention_heading");
    heading->setFont(gui::font_of(18, true));
    column->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("needs_attention_scroll");
    // Lets the content follow the scroll area's width and grow when more rows are added later.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(180);
    auto* content = new QWidget(scroll);
    // One style for every entry, set once: a style sheet of each button's own costs its share at every
    // button made.
    content->setStyleSheet("QPushButton#needs_attention_entry { text-align: left; color: blue; background: "
                           "transparent; border: none; padding: 2px 4px; }"
                           "QPushButton#needs_attention_entry:hover { text-decoration: underline; }");
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    scroll->setWidget(content);
    column->addWidget(scroll);
    // Needs m_rows, so it comes last; it shows the empty notice until entries arrive.
    set_entries({});
}

std::vector<core::AttentionEntry>
AttentionList::read(DatabaseManager* db, const std::vector<core::OpenInvoice>& open, std::string_view terms) {
    std::vector<core::AttentionEntry> entries;
    // Taken once, so that drafts and past-due invoices are judged by the same day even around
    // midnight.
    const core::Date today = core::today();
    try {
        std::vector<core::DraftStamp> drafts;
        for (const auto& invoice :
             db->get_drafts_created_before(core::to_iso(core::stale_draft_cutoff(today)))) {
            drafts.push_back({invoice.id, invoice.invoice_number, invoice.created_at.value_or("")});
        }
        // Assigned only after the whole read succeeded: if it fails, the error is logged, no
        // drafts are listed, and the past-due entries below still are.
        entries = core::stale_draft_entries(drafts, today);
    } catch (const std::exception& e) {
        core::Logger::error(std::string("Failed to read what needs attention: ") + e.what());
    }
    const auto late = core::past_due_entries(open, terms, today);
    entries.insert(entries.end(), late.begin(), late.end());
    return entries;
}

void AttentionList::set_entries(const std::vector<core::AttentionEntry>& entries) {
    // Taking an item out of a layout hands over its ownership, so both the widget and the item are
    // deleted. For the stretch, widget() is null and deleting it does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_entries = entries;
    m_count = static_cast<int>(entries.size());
    if (entries.empty()) {
        auto* empty = new QLabel("Nothing needs attention.", m_rows->parentWidget());
        empty->setObjectName("needs_attention_empty");
        empty->setStyleSheet("color: gray;");
        empty->setFont(gui::font_of(12));
        m_rows->addWidget(empty);
        m_rows->addStretch(1);
        return;
    }
    add_entry_buttons(0, std::min(entries.size(), FIRST_SHOWN));
}

// Adds buttons for the entries from `from` up to but not including `to`, then a button for the
// rest if any, then the stretch. With 50 entries and `to` at 20, that button reads "Show 30 More",
// and its click calls this again with 20 and 50, which leaves no rest.
void AttentionList::add_entry_buttons(size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
        const core::AttentionEntry& entry = m_entries[at];
        const QString text = gui::qs(entry.text);
        auto* button = new QPushButton(text, m_rows->parentWidget());
        // The shared name is what the style sheet on the content widget selects by.
        button->setObjectName("needs_attention_entry");
        button->setAccessibleName(text);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(gui::font_of(12));
        // The id is copied into the handler, so a click does not depend on m_entries.
        const qint64 id = entry.invoice_id;
        connect(button, &QPushButton::clicked, this, [this, id] { emit invoice_requested(id); });
        m_rows->addWidget(button);
    }
    if (to < m_entries.size()) {
        // Years of old drafts would make thousands of buttons before the window could show; the rest
        // are made when asked for.
        const QString text = QStringLiteral("Show %1 More").arg(m_entries.size() - to);
        auto* more = new QPushButton(text, m_rows->parentWidget());
        more->setObjectName("needs_attention_more");
        more->setAccessibleName(text);
        more->setFont(gui::font_of(12, true));
        connect(more, &QPushButton::clicked, this, [this, more, to] {
            // The stretch after the button goes too; the rows end with a new one.
            delete m_rows->takeAt(m_rows->count() - 1);
            m_rows->removeWidget(more);
            // The button is still delivering its own click, so it is deleted later from the event
            // loop and not here. Taking it out of the layout first lets the new rows follow the
            // old ones directly.
            more->deleteLater();
            add_entry_buttons(to, m_entries.size());
        });
        m_rows->addWidget(more);
    }
    m_rows->addStretch(1);
}
