#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace portico::test {

// Largest pause of the event loop seen while a task ran: a command that
// blocks the loop shows up here.
struct LoopWatch {
    std::chrono::milliseconds longestStall{0};
};

class TaskTimedOut : public std::runtime_error {
  public:
    TaskTimedOut() : std::runtime_error("task did not finish within its time limit") {}
};

// Runs `task` on a fresh event loop until it finishes or `limit` passes.
// Exceptions of the task reach the caller; a time-out throws TaskTimedOut.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20),
          LoopWatch* watch = nullptr) {
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;

    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    };

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);

    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (watch)
            watch->longestStall = std::max(watch->longestStall,
                                           std::chrono::milliseconds(sinceTick.restart()));
    });
    sinceTick.start();
    ticker.start(5);

    auto running = wrapper();
    if (!finished)
        loop.exec();
    if (!finished)
        throw TaskTimedOut();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<void> task,
                    std::chrono::milliseconds limit = std::chrono::seconds(20),
                    LoopWatch* watch = nullptr) {
    auto asValue = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask(asValue(std::move(task)), limit, watch);
}

} // namespace portico::test
