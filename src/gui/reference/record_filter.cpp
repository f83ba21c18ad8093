/*
 * Folds the searchable texts to lower case once, then answers each query with the positions of the
 * matching records. Positions follow the order given to the constructor, so they are valid only
 * for the record list the filter was built from; a changed list needs a new filter.
 */
#include "gui/reference/record_filter.h"

#include <numeric>

namespace gui {

RecordFilter::RecordFilter(const std::vector<QStringList>& fields) {
    m_folded.reserve(fields.size());
    for (const QStringList& texts : fields) {
        QStringList folded;
        folded.reserve(texts.size());
        for (const QString& text : texts) {
            folded.append(text.toLower());
        }
        m_folded.push_back(std::move(folded));
    }
}

QString RecordFilter::normalise(const QString& query) {
    return query.trimmed().toLower();
}

// For records {"Ann", "Lee"} and {"Bob", "Ray"}, the query " RA " becomes "ra" and gives {1}.
std::vector<int> RecordFilter::match(const QString& query) const {
    const QString needle = normalise(query);
    std::vector<int> positions;
    if (needle.isEmpty()) {
        positions.resize(m_folded.size());
        std::iota(positions.begin(), positions.end(), 0);
        return positions;
    }
    for (int i = 0; i < size(); ++i) {
        for (const QString& text : m_folded[static_cast<size_t>(i)]) {
            if (text.contains(needle)) {
                positions.push_back(i);
                // One hit settles the record; going on could list its position twice.
                break;
            }
        }
    }
    return positions;
}

} // namespace gui
