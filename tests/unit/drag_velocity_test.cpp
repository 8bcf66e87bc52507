#include "browser/drag_velocity.h"

#include <gtest/gtest.h>

using namespace portico;

namespace {

// Presses at y0, moves in equal steps every `stepMs`, releases `restMs` after the last move.
std::optional<double> drag(double y0, double stepY, int steps, double stepMs, double restMs = 0,
                           double slop = 1) {
    DragVelocity tracker;
    double t = 1000, y = y0;
    tracker.press(t, y, slop);
    for (int i = 0; i < steps; ++i)
        tracker.move(t += stepMs, y += stepY);
    return tracker.release(t + restMs, y);
}

} // namespace

TEST(DragVelocity, SteadyDragReportsItsSpeedAndSign) {
    const auto down = drag(100, 10, 20, 10); // 10 px per 10 ms
    ASSERT_TRUE(down);
    EXPECT_NEAR(*down, 1000, 1);
    const auto up = drag(400, -6, 20, 10);
    ASSERT_TRUE(up);
    EXPECT_NEAR(*up, -600, 1);
}

TEST(DragVelocity, OnlyTheLastHundredMillisecondsCount) {
    DragVelocity tracker;
    double t = 0, y = 0;
    tracker.press(t, y, 1);
    for (int i = 0; i < 30; ++i) // fast downwards first
        tracker.move(t += 10, y += 20);
    for (int i = 0; i < 15; ++i) // then slowly upwards
        tracker.move(t += 10, y -= 2);
    const auto v = tracker.release(t, y);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v, -200, 1);
}

TEST(DragVelocity, SlowDragOrRestBeforeReleaseIsZero) {
    EXPECT_EQ(drag(100, 1, 20, 40), 0.0);          // 25 px/s: below a fling
    EXPECT_EQ(drag(100, 10, 20, 10, 60), 0.0);     // pointer rested 60 ms
    EXPECT_EQ(drag(100, 100, 20, 1), DragVelocity::maxFling); // clamped
}

TEST(DragVelocity, PressWithoutTravelBeyondTheSlopIsNoDrag) {
    EXPECT_FALSE(drag(100, 1, 5, 10, 0, 18).has_value());
    EXPECT_TRUE(drag(100, 5, 5, 10, 0, 18).has_value());
}
