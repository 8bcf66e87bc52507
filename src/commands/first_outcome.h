#pragma once

#include <QObject>
#include <coroutine>
#include <optional>

namespace portico::commands {

// The outcome of an operation that several callbacks race to settle: the
// first one wins and later attempts are ignored. Awaiting it resumes the
// coroutine from the event loop, never inside the signal that settled it, so
// the coroutine may then tear down the object that emitted.
template <typename T> class FirstOutcome {
  public:
    FirstOutcome() = default;
    FirstOutcome(const FirstOutcome&) = delete;
    FirstOutcome& operator=(const FirstOutcome&) = delete;

    // Context for the connections that feed this outcome: they end with it.
    QObject* context() { return &_context; }

    bool isSettled() const { return _value.has_value(); }

    void settle(T value) {
        if (_value)
            return;
        _value.emplace(std::move(value));
        if (_waiter) {
            QMetaObject::invokeMethod(
                &_context, [waiter = _waiter] { waiter.resume(); }, Qt::QueuedConnection);
            _waiter = {};
        }
    }

    auto operator co_await() & noexcept { return Awaiter{this}; }

  private:
    struct Awaiter {
        FirstOutcome* outcome;
        bool await_ready() const noexcept { return outcome->_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { outcome->_waiter = waiter; }
        T await_resume() { return std::move(*outcome->_value); }
    };

    QObject _context;
    std::optional<T> _value;
    std::coroutine_handle<> _waiter;
};

} // namespace portico::commands
