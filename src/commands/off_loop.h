#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace portico::commands {

// Runs blocking work as one job on Qt's thread pool and awaits it, so the
// event loop keeps serving other requests meanwhile. The job's exception is
// rethrown here, on the loop, as itself. The value is moved out through a
// shared pointer because QFuture only hands out copies, and a copy of a
// gigabyte of Base64 or a long listing is not free.
template <typename Work> QCoro::Task<std::invoke_result_t<Work&>> runOffLoop(Work work) {
    using Value = std::invoke_result_t<Work&>;
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    auto job = [work = std::move(work)]() mutable {
        auto done = std::make_shared<Outcome>();
        try {
            done->value.emplace(work());
        } catch (...) {
            done->error = std::current_exception();
        }
        return done;
    };
    auto future = QtConcurrent::run(std::move(job));
    const auto outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace portico::commands
