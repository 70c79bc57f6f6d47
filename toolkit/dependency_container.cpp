/*
 * Keeps the controllers in one process-wide map, which owns them, keyed by type.
 */
#include "toolkit/dependency_container.h"

#include <unordered_map>

namespace mivra::tk {

namespace {

std::unordered_map<std::type_index, std::unique_ptr<Controller>>& instances() {
  static std::unordered_map<std::type_index, std::unique_ptr<Controller>> map;
  return map;
}

}  // namespace

Controller::~Controller() = default;
void Controller::onInit() {}
void Controller::onClose() {}

Controller& Dependencies::putImpl(std::type_index type, std::unique_ptr<Controller> instance) {
  removeImpl(type);
  // Stored before onInit() runs, so that a controller can already be found while it starts.
  Controller& stored = *(instances()[type] = std::move(instance));
  stored.onInit();
  return stored;
}

Controller* Dependencies::findImpl(std::type_index type) {
  const auto it = instances().find(type);
  return it == instances().end() ? nullptr : it->second.get();
}

bool Dependencies::removeImpl(std::type_index type) {
  const auto it = instances().find(type);
  if (it == instances().end()) return false;
  // Out of the map before onClose() runs: the type is no longer registered by then, and the
  // instance is destroyed on return.
  std::unique_ptr<Controller> instance = std::move(it->second);
  instances().erase(it);
  instance->onClose();
  return true;
}

}  // namespace mivra::tk
