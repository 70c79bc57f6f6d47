#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace mivra {

// One operation on the credential store, in flight. It emits finished() once,
// or never when the store hangs.
class CredentialJob : public QObject {
  Q_OBJECT
 public:
  enum class Kind { Read, Write, Delete };
  bool succeeded = false;
  bool notFound = false;  // a read or delete found no entry
  QString value;          // what a read found
  QString error;          // never holds the secret
 signals:
  void finished();
};

// Starts credential operations on one entry of the platform's store.
class CredentialBackend {
 public:
  virtual ~CredentialBackend();
  virtual CredentialJob* start(CredentialJob::Kind kind, const QString& secret) = 0;
};

// The platform's secure store through QtKeychain (Keychain, Secret Service):
// service "Mivra", the entry `entry` (the account's password is "password"),
// no insecure fallback.
std::unique_ptr<CredentialBackend> makeKeychainBackend(const QString& entry = QStringLiteral("password"));

// The password's home. Every operation has a time-out; one that does not answer
// in time has failed. Failures go to the console, never with the password.
class CredentialStore {
 public:
  static constexpr std::chrono::milliseconds kTimeout{5000};

  // Without a backend, the platform's store (makeKeychainBackend).
  explicit CredentialStore(std::unique_ptr<CredentialBackend> backend = nullptr,
                           std::chrono::milliseconds timeout = kTimeout);
  ~CredentialStore();

  // The stored password; nothing when there is none or the store cannot be read.
  QCoro::Task<std::optional<QString>> read();
  QCoro::Task<bool> write(QString password);
  QCoro::Task<bool> remove();

  // Waits, running the event loop, until no operation is in flight.
  void drain();

  // Starts reading the password from the platform's store ahead of time, so
  // that the wait for the store overlaps other work; the first read() of a
  // store over the platform's store answers with what it finds.
  static void prefetch();

 private:
  struct Outcome {
    bool succeeded = false;
    bool notFound = false;
    QString value;
    QString error;
  };
  QCoro::Task<Outcome> run(CredentialJob::Kind kind, QString secret);

  std::unique_ptr<CredentialBackend> backend_;
  bool platformStore_ = false;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
  // Operations that did not answer in time, released with the store at the latest.
  std::unique_ptr<QObject> lateJobs_ = std::make_unique<QObject>();
};

// Writes `secret` to `store` (or, without one, removes its entry) in the
// background; failures go to the console as the store's own do.
void keepInBackground(std::unique_ptr<CredentialStore> store, std::optional<QString> secret);

}  // namespace mivra
