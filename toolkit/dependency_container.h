#pragma once

#include "toolkit/export.h"

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace mivra::tk {

// Base of the objects that the dependency container owns and starts.
class MIVRA_TK_EXPORT Controller {
 public:
  virtual ~Controller();
  // Runs once, inside the registration that hands the instance to the container.
  virtual void onInit();
  // Runs when the container removes the instance.
  virtual void onClose();
};

// Process-wide registry holding at most one instance per type.
class MIVRA_TK_EXPORT Dependencies {
 public:
  // Stores the instance, then starts it (onInit) in the same call. An instance
  // already registered for the type is removed first.
  template <class T>
  static T& put(std::unique_ptr<T> instance) {
    static_assert(std::is_base_of_v<Controller, T>);
    return static_cast<T&>(putImpl(typeid(T), std::move(instance)));
  }

  template <class T>
  static T& find() {
    Controller* instance = findImpl(typeid(T));
    if (!instance) throw std::logic_error(std::string("not registered: ") + typeid(T).name());
    return static_cast<T&>(*instance);
  }

  template <class T>
  static bool isRegistered() {
    return findImpl(typeid(T)) != nullptr;
  }

  template <class T>
  static bool remove() {
    return removeImpl(typeid(T));
  }

 private:
  static Controller& putImpl(std::type_index type, std::unique_ptr<Controller> instance);
  static Controller* findImpl(std::type_index type);
  static bool removeImpl(std::type_index type);
};

}  // namespace mivra::tk
