/*
 * Observes presses, moves and releases through an application-wide event filter installed in the
 * constructor and removed in the destructor. It keeps only the events aimed at `area` or its
 * descendants, and feeds the left button's timestamp and global vertical position to DragVelocity.
 * On the left-button release, a non-empty velocity is handed to the callback. The filter always
 * returns false, so every widget still gets its events.
 */
#include "browser/vertical_drag_observer.h"

#include <QApplication>
#include <QInputDevice>
#include <QMouseEvent>

namespace portico {
namespace {

// How far the pointer travels before a press becomes a drag: touch needs
// more room than a mouse, whose hand is steadier.
constexpr double touchSlop = 18;
constexpr double mouseSlop = 1;

} // namespace

VerticalDragObserver::VerticalDragObserver(QWidget& area, DragEnd onDragEnd, QObject* parent)
    : QObject(parent), _area(&area), _onDragEnd(std::move(onDragEnd)) {
    qApp->installEventFilter(this);
}

VerticalDragObserver::~VerticalDragObserver() {
    qApp->removeEventFilter(this);
}

bool VerticalDragObserver::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // `_area` is a QPointer, so once the area is deleted the filter ignores everything.
    if (!_area || !widget || !(widget == _area || _area->isAncestorOf(widget)))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // An unhandled event travels from child to parent with the same timestamp and type, so the
    // repeat is skipped.
    if (mouse->timestamp() == _lastTimestamp && int(type) == _lastType)
        return false;
    _lastTimestamp = mouse->timestamp();
    _lastType = int(type);

    const double time = double(mouse->timestamp());
    // Global coordinates keep the position the same whether the event arrives at a child or at its
    // parent.
    const double y = mouse->globalPosition().y();
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        const bool touch =
            mouse->device() && mouse->device()->type() == QInputDevice::DeviceType::TouchScreen;
        // Touch presses get the larger slop.
        _velocity.press(time, y, touch ? touchSlop : mouseSlop);
    } else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
        // Moves count only while the left button is held.
        _velocity.move(time, y);
    } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
               _velocity.isTracking()) {
        const auto velocity = _velocity.release(time, y);
        // An empty result is not reported.
        if (velocity)
            _onDragEnd(velocity);
    }
    return false;
}

} // namespace portico
