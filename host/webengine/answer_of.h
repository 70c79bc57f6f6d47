#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <memory>
#include <optional>

namespace mivra::host {

// The answer of `asked`, the event loop turning meanwhile: the engine asks
// for some answers synchronously. Nothing when the application quits first.
template <class T>
std::optional<T> answerOf(QCoro::Task<T> asked) {
  // Shared with the coroutine, which may outlive this call when the
  // application quits while a dialog is open.
  struct Wait {
    std::optional<T> answer;
    QEventLoop loop;
  };
  const auto wait = std::make_shared<Wait>();
  [](std::shared_ptr<Wait> wait, QCoro::Task<T> asked) -> QCoro::Task<> {
    wait->answer = co_await std::move(asked);
    wait->loop.quit();
  }(wait, std::move(asked));
  if (!wait->answer) wait->loop.exec();
  return wait->answer;
}

}  // namespace mivra::host
