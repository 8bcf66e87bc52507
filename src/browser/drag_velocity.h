#pragma once

#include <optional>
#include <vector>

namespace portico {

// Follows one pointer drag along the vertical axis and, at its end, estimates
// the velocity from the last ~100 ms of movement, as touch toolkits do: a
// least-squares line through the recent samples, zero when the pointer rested
// before release or the fling is too slow, clamped to a maximum.
class DragVelocity {
  public:
    static constexpr double horizonMs = 100;
    static constexpr double restMs = 40;
    static constexpr double minFling = 50;   // logical pixels per second
    static constexpr double maxFling = 8000; // logical pixels per second

    // Starts a new gesture; `slop` is how far the pointer must travel
    // vertically before the gesture counts as a vertical drag.
    void press(double timeMs, double y, double slop);
    void move(double timeMs, double y);
    // Ends the gesture. Nothing when it never became a drag; otherwise the
    // velocity in pixels per second, positive downwards.
    std::optional<double> release(double timeMs, double y);

    bool isTracking() const { return _tracking; }

  private:
    struct Sample {
        double timeMs;
        double y;
    };
    double estimate(double releaseMs) const;

    std::vector<Sample> _samples;
    double _startY = 0;
    double _slop = 0;
    bool _tracking = false;
    bool _dragging = false;
};

} // namespace portico
