#pragma once

#include "toolkit/export.h"

#include <QObject>

#include <memory>
#include <utility>

namespace mivra::tk {

class MIVRA_TK_EXPORT ObservableNotifier : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// A value whose observers are told when it changes. Assigning an equal value
// tells nobody, except for the very first assignment, which always notifies.
template <class T>
class Observable {
 public:
  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& value() const { return value_; }
  operator const T&() const { return value_; }

  void set(T value) {
    if (assigned_ && value == value_) return;
    assigned_ = true;
    value_ = std::move(value);
    emit notifier_->changed();
  }
  Observable& operator=(T value) {
    set(std::move(value));
    return *this;
  }

  // Calls `onChange` on each notification while `context` lives.
  template <class F>
  QMetaObject::Connection observe(const QObject* context, F&& onChange) const {
    return QObject::connect(notifier_.get(), &ObservableNotifier::changed, context, std::forward<F>(onChange));
  }

 private:
  T value_;
  bool assigned_ = false;
  std::unique_ptr<ObservableNotifier> notifier_ = std::make_unique<ObservableNotifier>();
};

}  // namespace mivra::tk
