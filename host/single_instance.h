#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;

namespace mivra::host {

// One running copy for each settings directory (a user's, or a test's own
// home): a later start asks the running copy to raise its window and ends,
// before it touches the settings file or the web profile. A running copy that
// does not answer in time (hung, or gone without cleaning up) is taken over.
class SingleInstance : public QObject {
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{2000};

  // `key` names the copy: instanceKey() in the application.
  explicit SingleInstance(QString key, std::chrono::milliseconds timeout = kAnswerTimeout);
  ~SingleInstance() override;

  // The key for this process: its settings directory.
  static QString instanceKey();

  // True when a running copy answered and raised its window: this start ends.
  bool handOver();
  // From now on this is the running copy; `raise` runs for each later start.
  void listen(std::function<void()> raise);

 private:
  QString name_;
  std::chrono::milliseconds timeout_;
  QLocalServer* server_ = nullptr;
};

}  // namespace mivra::host
