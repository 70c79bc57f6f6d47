#pragma once

// The save dialog, steered by the test: it answers with a preset path (or a
// cancel) and remembers what it was asked.

#include "toolkit/platform_services.h"

#include <QList>

class FakeFilePicker final : public mivra::tk::FilePicker {
 public:
  std::optional<QString> answer;
  QList<mivra::tk::SaveFileRequest> requests;

  QCoro::Task<std::optional<QString>> saveFile(mivra::tk::SaveFileRequest request) override {
    requests << request;
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    co_return std::optional<QString>(answer);
  }
};
