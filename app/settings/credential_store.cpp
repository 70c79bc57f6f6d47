/*
 * Reads, writes and deletes a secret in the platform's keychain through coroutines with a time
 * limit. The three operations share run(), which starts a backend job, waits for its finished()
 * signal and copies the result out before the job goes. prefetch() has a separate store read
 * ahead, and a later read() on a platform store takes over that answer. Callers see a failure as
 * an empty result or false.
 */
#include "app/settings/credential_store.h"

#include "app/settings/logic.h"

#include "toolkit/completer.h"
#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>

#include <qt6keychain/keychain.h>

namespace mivra {

namespace {

constexpr char kService[] = "Mivra";

class KeychainJob final : public CredentialJob {
 public:
  KeychainJob(Kind kind, const QString& entry, const QString& secret) {
    QKeychain::Job* job = nullptr;
    const QString service = QString::fromLatin1(kService);
    switch (kind) {
      case Kind::Read:
        job = new QKeychain::ReadPasswordJob(service, this);
        break;
      case Kind::Write: {
        auto* write = new QKeychain::WritePasswordJob(service, this);
        write->setTextData(secret);
        job = write;
        break;
      }
      case Kind::Delete:
        job = new QKeychain::DeletePasswordJob(service, this);
        break;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(entry);
    // The fields are filled before finished() goes out, since run() reads them once it resumes.
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* done) {
      succeeded = done->error() == QKeychain::NoError;
      notFound = done->error() == QKeychain::EntryNotFound;
      if (succeeded) {
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) value = read->textData();
      } else {
        error = done->errorString();
      }
      emit finished();
    });
    job->start();
  }
};

class KeychainBackend final : public CredentialBackend {
 public:
  explicit KeychainBackend(QString entry) : entry_(std::move(entry)) {}
  CredentialJob* start(CredentialJob::Kind kind, const QString& secret) override {
    // The job has no parent: run() must dispose of it, by deleteLater() or by handing it to
    // lateJobs_.
    return new KeychainJob(kind, entry_, secret);
  }

 private:
  QString entry_;
};

}  // namespace

CredentialBackend::~CredentialBackend() = default;

std::unique_ptr<CredentialBackend> makeKeychainBackend(const QString& entry) {
  return std::make_unique<KeychainBackend>(entry);
}

CredentialStore::CredentialStore(std::unique_ptr<CredentialBackend> backend, std::chrono::milliseconds timeout)
    : platformStore_(!backend), timeout_(timeout) {
  // backend_ is declared before platformStore_, so moving the argument in the initializer list
  // would empty it before it is tested; the move therefore waits for the body.
  backend_ = platformStore_ ? makeKeychainBackend() : std::move(backend);
}

namespace {

// The read that prefetch() started, until the first read() takes it.
struct EarlyRead {
  std::unique_ptr<CredentialStore> store;
  tk::Completer<std::optional<QString>> answer;
};
std::unique_ptr<EarlyRead>& earlyRead() {
  static std::unique_ptr<EarlyRead> early;
  return early;
}

}  // namespace

void CredentialStore::prefetch() {
  if (earlyRead() || !passwordsKept()) return;
  earlyRead() = std::make_unique<EarlyRead>();
  earlyRead()->store = std::make_unique<CredentialStore>();
  earlyRead()->store->platformStore_ = false;  // its own read goes to the store
  // Store and completer are parameters, not captures: the closure is gone after this statement,
  // while parameters live on in the suspended coroutine's frame.
  [](CredentialStore* store, tk::Completer<std::optional<QString>> answer) -> QCoro::Task<> {
    answer.complete(co_await store->read());
  }(earlyRead()->store.get(), earlyRead()->answer);
}

CredentialStore::~CredentialStore() = default;

QCoro::Task<CredentialStore::Outcome> CredentialStore::run(CredentialJob::Kind kind, QString secret) {
  // These copies let the coroutine finish if the store is destroyed during the wait: the count is
  // shared, the QPointer turns null, and no member is used after the co_await.
  const std::shared_ptr<int> inFlight = inFlight_;
  const auto timeout = timeout_;
  const QPointer<QObject> lateJobs = lateJobs_.get();
  ++*inFlight;
  QPointer<CredentialJob> job = backend_->start(kind, secret);
  const auto answered = co_await qCoro(job.data(), &CredentialJob::finished, timeout);
  // A time-out lowers the count too, so drain() does not wait forever for a job that hangs.
  --*inFlight;
  Outcome outcome;
  if (!answered || !job) {
    outcome.error = QStringLiteral("凭据存储在 %1 毫秒内没有响应").arg(timeout.count());
    // A late answer only cleans up after itself; one that never comes goes with the store.
    if (job) {
      job->setParent(lateJobs);
      QObject::connect(job, &CredentialJob::finished, job, &QObject::deleteLater);
    }
    co_return outcome;
  }
  outcome = Outcome{job->succeeded, job->notFound, job->value, job->error};
  // The coroutine can resume inside the job's own finished() signal, where deleting the sender
  // directly would break the emission; the event loop deletes it later.
  job->deleteLater();
  co_return outcome;
}

QCoro::Task<std::optional<QString>> CredentialStore::read() {
  // Where the administrator's policy keeps no passwords, none is read.
  if (!passwordsKept()) co_return std::nullopt;
  // Taking the early read empties its slot, so the next read() asks the backend again. Stores
  // given a backend, such as those of site_login.cpp, skip this: the early answer belongs to the
  // account's password entry.
  if (platformStore_ && earlyRead()) {
    // Kept alive until the answer is in: the early store's job belongs to it.
    const std::shared_ptr<EarlyRead> early(earlyRead().release());
    co_return co_await early->answer.future();
  }
  const Outcome outcome = co_await run(CredentialJob::Kind::Read, {});
  if (outcome.succeeded) co_return outcome.value;
  if (!outcome.notFound) tk::debugPrint(QStringLiteral("密码读取失败: ") + outcome.error);
  co_return std::nullopt;
}

QCoro::Task<bool> CredentialStore::write(QString password) {
  if (!passwordsKept()) {
    tk::debugPrint(QStringLiteral("密码没有保存: 策略文件不允许保存密码"));
    co_return false;
  }
  const Outcome outcome = co_await run(CredentialJob::Kind::Write, std::move(password));
  if (!outcome.succeeded) tk::debugPrint(QStringLiteral("密码保存失败: ") + outcome.error);
  co_return outcome.succeeded;
}

// There is no policy check here: MailLogic::storePassword() relies on this to clear an entry where
// passwords may not be kept. A missing entry counts as removed.
QCoro::Task<bool> CredentialStore::remove() {
  const Outcome outcome = co_await run(CredentialJob::Kind::Delete, {});
  const bool removed = outcome.succeeded || outcome.notFound;
  if (!removed) tk::debugPrint(QStringLiteral("密码删除失败: ") + outcome.error);
  co_return removed;
}

// Only this store's operations are counted; those of another store, such as one given to
// keepInBackground(), are not waited for.
void CredentialStore::drain() {
  while (*inFlight_ > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void keepInBackground(std::unique_ptr<CredentialStore> store, std::optional<QString> secret) {
  // The coroutine owns the store through its parameter, which keeps it alive until the operation
  // ends. A secret that is present but empty is still written; only nullopt removes the entry.
  [](std::unique_ptr<CredentialStore> store, std::optional<QString> secret) -> QCoro::Task<> {
    if (secret) {
      co_await store->write(*secret);
    } else {
      co_await store->remove();
    }
  }(std::move(store), std::move(secret));
}

}  // namespace mivra
