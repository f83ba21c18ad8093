#pragma once

#include <QLabel>

// A one-line label that keeps its whole text visible: when the text does not fit the label's width at
// the nominal point size, it is drawn at the largest smaller size that fits (not below MIN_POINT_SIZE).
// It asks for no width of its own, so a layout may share space evenly and the text adapts.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int MIN_POINT_SIZE = 6;

    FitLabel(const QString& text, const QFont& nominal, QWidget* parent = nullptr);

    void set_fitted_text(const QString& text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fit();

    QFont m_nominal;
};
