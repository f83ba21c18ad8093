#include "gui/widgets/fit_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>
#include <cstdint>

FitLabel::FitLabel(const QString& text, const QFont& nominal, QWidget* parent)
    : QLabel(text, parent), m_nominal(nominal) {
    // Fitted once a layout gives the label its width (the resize before it is shown): every size tried
    // loads a font, and the width a label has before that is not the one it is shown at.
    setFont(m_nominal);
}

void FitLabel::set_fitted_text(const QString& text) {
    setText(text);
    if (isVisible()) {
        fit();
    }
}

QSize FitLabel::minimumSizeHint() const {
    // The height of the nominal size, so that rows never jump when the text shrinks.
    return {0, QFontMetrics(m_nominal).height() + contentsMargins().top() + contentsMargins().bottom()};
}

QSize FitLabel::sizeHint() const {
    return minimumSizeHint();
}

void FitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FitLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // The text may have changed while hidden at a width that did not.
    fit();
}

void FitLabel::fit() {
    const int available = contentsRect().width();
    const QString shown = text();
    QFont font = m_nominal;
    const int nominal = m_nominal.pointSize();
    const int needed = QFontMetrics(font).horizontalAdvance(shown);
    if (needed > available && nominal > MIN_POINT_SIZE) {
        // Text widths grow about in proportion to the point size: start near the answer and step from
        // there, so that a few sizes are measured rather than every one between.
        auto fits = [&](int size) {
            font.setPointSize(size);
            return QFontMetrics(font).horizontalAdvance(shown) <= available;
        };
        int size =
            std::clamp(static_cast<int>(static_cast<int64_t>(nominal) * std::max(available, 0) / needed),
                       MIN_POINT_SIZE, nominal - 1);
        if (fits(size)) {
            while (size + 1 < nominal && fits(size + 1)) {
                ++size;
            }
        } else {
            while (size > MIN_POINT_SIZE) {
                --size;
                if (fits(size)) {
                    break;
                }
            }
        }
        font.setPointSize(size);
    }
    if (font != this->font()) {
        setFont(font);
    }
}
