#include "app/session/session_watcher.h"

#include "app/session/sign_in.h"
#include "app/settings/logic.h"
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"

#include <QPointer>

namespace mivra {

SessionWatcher::SessionWatcher(QString account, QObject* parent) : QObject(parent), account_(std::move(account)) {}

void SessionWatcher::sessionEnded(const QString& why) {
  if (renewing_) return;
  tk::debugPrint(QStringLiteral("会话已结束: ") + why);
  renew();
}

QCoro::Task<> SessionWatcher::renew() {
  const QPointer<SessionWatcher> self(this);
  MailLogic* logic = tk::Dependencies::isRegistered<MailLogic>() ? &tk::Dependencies::find<MailLogic>() : nullptr;
  const bool saved = logic && logic->user.value() == account_ && !logic->pwd.value().isEmpty();
  const auto now = clock_();
  const QString ended = QStringLiteral("登录已过期，请重新登录");
  if (!saved) {
    tk::debugPrint(QStringLiteral("没有保存的密码，返回登录界面"));
    emit expired(ended, true);
    co_return;
  }
  if (lastRenewal_ && now - *lastRenewal_ < kRenewalInterval) {
    tk::debugPrint(QStringLiteral("一分钟内已自动登录过，返回登录界面"));
    emit expired(ended, false);
    co_return;
  }
  lastRenewal_ = now;
  renewing_ = true;
  tk::debugPrint(QStringLiteral("正在用保存的账号重新登录: ") + account_);
  emit renewing();
  // A named attempt: GCC 12 destroys an aggregate temporary in a co_await operand twice.
  // Silent: no dialog for a proxy (its credentials are known from the first sign-in).
  SignInAttempt attempt{logic->protocol, logic->port, logic->url3, account_, logic->pwd, timeouts_, {}, {}};
  const SignInOutcome outcome = co_await signIn(std::move(attempt));
  if (!self) co_return;
  renewing_ = false;
  if (outcome.kind != SignInOutcome::Kind::Mailbox) {
    tk::debugPrint(QStringLiteral("重新登录失败: ") + outcome.message);
    // A refused password: the server's own words, where it gave some; a login
    // sent on to another origin: where to.
    emit expired(outcome.serverMessage.isEmpty() && !outcome.foreignRedirect ? ended : outcome.message,
                 outcome.refused);
    co_return;
  }
  tk::debugPrint(QStringLiteral("已重新登录"));
  emit renewed(outcome.mailboxUrl, outcome.clientToken);
}

}  // namespace mivra
