/*
 * Keeps a gesture's vertical samples and turns them into a fling velocity. press resets the
 * samples and starts tracking, move appends samples and marks the gesture a drag once it travels
 * beyond the slop, and release ends tracking and returns nothing for a non-drag or a velocity with
 * a floor and a ceiling. estimate fits a least-squares line through the newest samples.
 */
#include "browser/drag_velocity.h"

#include <algorithm>
#include <cmath>

namespace portico {

void DragVelocity::press(double timeMs, double y, double slop) {
    _samples.assign(1, Sample{timeMs, y});
    _startY = y;
    _slop = slop;
    _tracking = true;
    _dragging = false;
}

void DragVelocity::move(double timeMs, double y) {
    if (!_tracking)
        return;
    _samples.push_back(Sample{timeMs, y});
    // Only the recent past matters to the estimate.
    if (_samples.size() > 64)
        _samples.erase(_samples.begin(), _samples.begin() + 32);
    if (std::abs(y - _startY) > _slop)
        _dragging = true;
}

std::optional<double> DragVelocity::release(double timeMs, double y) {
    if (!_tracking)
        return std::nullopt;
    // Passing the release through move lets its position still count toward the slop test.
    move(timeMs, y);
    _samples.pop_back(); // the release point takes no part in the estimate
    _tracking = false;
    if (!_dragging)
        return std::nullopt;
    const double velocity = estimate(timeMs);
    // Speeds under 50 px/s become 0 and the rest are clamped, so 30 gives 0 and -9000 gives -8000.
    return std::abs(velocity) < minFling ? 0.0 : std::clamp(velocity, -maxFling, maxFling);
}

double DragVelocity::estimate(double releaseMs) const {
    // A last sample more than 40 ms before release means the pointer rested, so there is no fling.
    if (_samples.size() < 2 || releaseMs - _samples.back().timeMs > restMs)
        return 0;
    const double newest = _samples.back().timeMs;
    // Walk back over samples inside the horizon, stopping at a pause.
    std::size_t first = _samples.size() - 1;
    while (first > 0) {
        const Sample& earlier = _samples[first - 1];
        // The window stops at the first sample more than 100 ms older than the newest, or one
        // separated from its successor by a gap over 40 ms.
        if (newest - earlier.timeMs > horizonMs || _samples[first].timeMs - earlier.timeMs > restMs)
            break;
        --first;
    }
    const std::size_t count = _samples.size() - first;
    if (count < 2)
        return 0;
    double meanT = 0, meanY = 0;
    for (std::size_t i = first; i < _samples.size(); ++i) {
        meanT += _samples[i].timeMs;
        meanY += _samples[i].y;
    }
    meanT /= double(count);
    meanY /= double(count);
    double covariance = 0, variance = 0;
    for (std::size_t i = first; i < _samples.size(); ++i) {
        const double dt = _samples[i].timeMs - meanT;
        covariance += dt * (_samples[i].y - meanY);
        variance += dt * dt;
    }
    // Zero variance means all samples share one time stamp, so no slope exists.
    if (variance == 0)
        return 0;
    // The slope is covariance over variance; samples at 0, 10 and 20 ms with y 0, 5 and 10 give
    // 100 / 200 = 0.5 px/ms, that is 500 px/s.
    return covariance / variance * 1000.0; // pixels per millisecond → per second
}

} // namespace portico
