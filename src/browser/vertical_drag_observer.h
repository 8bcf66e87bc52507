#pragma once

#include "browser/drag_velocity.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace portico {

// Watches vertical drags anywhere over `area` and its children, the web view
// included, without taking the events from them: the page still scrolls and
// selects as usual. Reports the velocity at the end of each drag.
class VerticalDragObserver : public QObject {
    Q_OBJECT
  public:
    using DragEnd = std::function<void(std::optional<double> velocity)>;

    VerticalDragObserver(QWidget& area, DragEnd onDragEnd, QObject* parent = nullptr);
    ~VerticalDragObserver() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _area;
    DragEnd _onDragEnd;
    DragVelocity _velocity;
    // A mouse event that a child leaves unhandled reaches its parents too;
    // each is counted once.
    quint64 _lastTimestamp = 0;
    int _lastType = 0;
};

} // namespace portico
