#include "gui/widgets/fit_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

FitLabel::FitLabel(const QString& text, const QFont& nominal, QWidget* parent)
    : QLabel(text, parent), m_nominal(nominal) {
    setFont(m_nominal);
    fit();
}

void FitLabel::set_fitted_text(const QString& text) {
    setText(text);
    fit();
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

void FitLabel::fit() {
    const int available = contentsRect().width();
    QFont font = m_nominal;
    int size = m_nominal.pointSize();
    while (size > MIN_POINT_SIZE && QFontMetrics(font).horizontalAdvance(text()) > available) {
        --size;
        font.setPointSize(size);
    }
    if (font != this->font()) {
        setFont(font);
    }
}
