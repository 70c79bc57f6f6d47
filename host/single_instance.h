#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;

namespace mivra::host {

// What a later start hands to the running copy so that the window system lets
// it come forward: the Wayland activation token (XDG_ACTIVATION_TOKEN) and the
// X11 start-up id (DESKTOP_STARTUP_ID), as its launcher gave them.
struct Activation {
  QByteArray xdgToken;
  QByteArray startupId;
  // A mail address (mailto:) to write to, given to the later start.
  QString mailAddress;
  // This process's own, from its environment.
  static Activation fromEnvironment();
};

// One running copy for each profile (a user's data folder, or a test's own
// home). A lock file in the profile decides who owns it (stale locks, whose
// process is gone, are taken over); a later start hands its activation to the
// owner over a local socket and ends, before it touches the settings file or
// the web profile. The socket lives in a folder of the user's alone (checked
// for its owner and mode before use), never in a shared one. A later start that cannot reach the owner never runs
// beside it.
class SingleInstance : public QObject {
 public:
  static constexpr std::chrono::milliseconds kAnswerTimeout{2000};
  static constexpr char kLockFileName[] = "mivra.lock";

  enum class Start {
    Owner,              // this copy runs
    HandedOver,         // the owner showed its window and came forward
    ShownNotActivated,  // the owner showed its window; the window system did not let it come forward
    OwnerNotAnswering,  // another copy owns the profile and does not answer
    ProfileUnusable,    // the profile's folder cannot be made or written
  };

  // `profile`: the folder to own (instanceKey() in the application).
  explicit SingleInstance(QString profile, std::chrono::milliseconds timeout = kAnswerTimeout);
  ~SingleInstance() override;

  // This process's profile folder: its settings directory.
  static QString instanceKey();

  // Takes the profile, or hands `activation` to its owner.
  Start start(const Activation& activation = Activation::fromEnvironment());
  // What went wrong, for ProfileUnusable: the folder and the system's words.
  const QString& problem() const { return problem_; }

  // Once this copy owns the profile: `raise` runs for each later start, with
  // its activation, and answers whether the window came forward.
  using Raise = std::function<void(const Activation& activation, std::function<void(bool activated)> answer)>;
  void listen(Raise raise);

 private:
  Start handOver(const Activation& activation);
  // The hand-over socket's path in the user's private folder, found (and the
  // folder made) on first use; empty when there is none (socketProblem_ says why).
  QString socketName();

  QString profile_;
  QString name_;
  QString socketProblem_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QString problem_;
};

// Shows why the start cannot go on (in Chinese, with what to do) and returns
// the exit status: a profile that cannot be used, or an owner that does not
// answer.
int explainFailedStart(SingleInstance::Start start, const QString& problem);

}  // namespace mivra::host
