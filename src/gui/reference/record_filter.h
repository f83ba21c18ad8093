#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace gui {

// The search of the reference-data lists over records already loaded: no widgets, no store. Each record
// brings the texts it can be found by; they are lower-cased once, when the filter is built, so that a
// keystroke costs one substring test per text.
class RecordFilter {
public:
    RecordFilter() = default;
    // One list of searchable texts per record, in the loaded order.
    explicit RecordFilter(const std::vector<QStringList>& fields);

    int size() const { return static_cast<int>(m_folded.size()); }

    // The query as it is matched: trimmed of surrounding white space and lower-cased.
    static QString normalise(const QString& query);

    // Positions, in loaded order, of the records of which one text contains the normalised query (a plain
    // substring test); every position when the normalised query is empty.
    std::vector<int> match(const QString& query) const;

private:
    std::vector<QStringList> m_folded;
};

} // namespace gui
