/*
 * Declares the ring as a fixed square `diameter` pixels wide. Its animation timer starts on show
 * and stops on hide, so a hidden ring does no repainting.
 */
#pragma once

#include <QTimer>
#include <QWidget>

namespace portico {

// An indeterminate circular progress indicator: a turning arc.
class ProgressRing : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressRing(int diameter = 36, qreal strokeWidth = 4, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }

  private:
    int _diameter;
    qreal _strokeWidth;
    // In degrees, from 0 to 354, advanced by the timer.
    int _angle = 0;
    QTimer _timer;
};

} // namespace portico
