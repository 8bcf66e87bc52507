/*
 * Draws a turning three-quarter arc in the palette's highlight colour. A 16 ms timer moves it 6
 * degrees per tick, so one full turn takes 60 ticks, about one second.
 */
#include "browser/progress_ring.h"

#include <QPainter>

namespace portico {

ProgressRing::ProgressRing(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _strokeWidth(strokeWidth) {
    setFixedSize(diameter, diameter);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle between 0 and 354, so it never grows without bound.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), _strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on the path, so the box shrinks by half the stroke on each side to keep
    // the stroke inside the widget. A stroke of 4 gives an inset of 2.
    const qreal inset = _strokeWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Angles in sixteenths of a degree; the arc covers three quarters.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

} // namespace portico
