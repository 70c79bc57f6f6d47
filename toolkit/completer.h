#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mivra::tk {

// A value that arrives later, awaitable any number of times. Waiters are resumed
// from the event loop, never from inside complete(), so completing is safe from
// any handler.
template <class T>
class Completer {
  struct State {
    std::optional<T> value;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { state_->waiters.push_back(waiter); }
    T await_resume() const { return *state_->value; }

   private:
    std::shared_ptr<State> state_;
  };

  // The first completion wins; later ones are ignored.
  void complete(T value) {
    if (state_->value) return;
    state_->value = std::move(value);
    for (std::coroutine_handle<> waiter : std::exchange(state_->waiters, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
  }

  Awaiter future() const { return Awaiter(state_); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mivra::tk
