/*
 * Covers its parent widget when the mail page fails to load, explains why in Chinese and counts
 * down to another try. showFailure takes each failure, turns it into a title and advice through
 * describeLoadFailure, and starts the countdown where the failure is one that retries by itself.
 * The screen loads nothing: a timer at its end, the network's return or the button all end in
 * retryRequested, and the owner does the loading. The owner reports back through showRetrying,
 * another showFailure, or dismiss, which also starts the count of attempts afresh.
 */
#include "app/mailbox/failure_screen.h"

#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "toolkit/accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInformation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mivra {

namespace {

// Limits of the doubling in retryDelay. The countdown is checked every kTick, so the seconds on
// screen lag by about a quarter of a second at most.
constexpr std::chrono::milliseconds kFirstPause{2000};
constexpr std::chrono::milliseconds kLongestPause{60000};
constexpr std::chrono::milliseconds kTick{250};
constexpr int kColumnWidth = 460;

// Plain text format matters because certificate details are shown in such a label: markup in them
// appears as characters and is not rendered.
QLabel* plainLabel(const QString& style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

// Texts that promise an automatic retry must agree with retriesByItself, which decides in
// showFailure whether a countdown runs at all. Change the two together.
FailureText describeLoadFailure(const tk::LoadFailure& failure) {
  using Kind = tk::LoadFailure::Kind;
  switch (failure.kind) {
    case Kind::Connection:
      return {QStringLiteral("无法连接邮件服务器"),
              QStringLiteral("邮件服务器没有回应，可能已停止运行或正在重启。Mivra 会自动重试；"
                             "也可以检查网络连接后点“重试”。")};
    case Kind::Offline:
      return {QStringLiteral("网络已断开"), QStringLiteral("请检查网络连接。网络恢复后，Mivra 会自动重新打开邮箱。")};
    case Kind::HostNotFound:
      return {QStringLiteral("找不到邮件服务器"),
              QStringLiteral("无法查到服务器的地址。请检查网络连接；如果服务器地址填写有误，"
                             "请点“返回登录”，在服务器设置中修改。")};
    case Kind::TimedOut:
      return {QStringLiteral("邮件服务器没有回应"),
              QStringLiteral("服务器长时间没有回应。Mivra 会自动重试；如果一直如此，请检查网络连接，"
                             "或联系服务器管理员。")};
    case Kind::Certificate:
      // What can mend it depends on why it was refused.
      switch (failure.certificateProblem) {
        case tk::CertificateProblem::Expired:
          return {QStringLiteral("服务器证书已过期"),
                  QStringLiteral("服务器的证书已过期或尚未生效。为了保护您的账号和密码，Mivra 不会打开它。"
                                 "请先检查这台电脑的日期和时间是否正确；如果正确，请告诉邮件服务器的管理员"
                                 "证书已过期，然后点“重试”。")};
        case tk::CertificateProblem::OtherName:
          return {QStringLiteral("服务器证书与地址不符"),
                  QStringLiteral("服务器出示的证书不是为这个地址签发的。为了保护您的账号和密码，Mivra 不会打开它。"
                                 "服务器地址可能填写有误：请点“返回登录”，在“手动设置”中检查；"
                                 "如果地址无误，请告诉邮件服务器的管理员。")};
        // Leaves only the inner switch; the general certificate text below it then applies.
        case tk::CertificateProblem::Untrusted:
          break;
      }
      return {QStringLiteral("服务器证书不受信任"),
              QStringLiteral("无法确认这台服务器的身份。为了保护您的账号和密码，Mivra 不会打开它。"
                             "如果您的单位使用自己的证书，请联系管理员把它安装到系统中，然后点“重试”。")};
    case Kind::Proxy:
      // A declined login can be mended by typing it again, so it gets its own advice; any other
      // proxy failure points to the system's settings.
      if (failure.proxyLoginDeclined) {
        return {QStringLiteral("代理服务器需要登录"),
                QStringLiteral("代理服务器没有得到它接受的用户名和密码。请点“重试”重新输入；"
                               "如果不知道，请联系网络管理员。")};
      }
      return {QStringLiteral("无法通过代理服务器连接"),
              QStringLiteral("代理服务器无法访问或拒绝了连接。请检查系统的代理设置，或联系网络管理员。")};
    case Kind::Authentication:
      return {QStringLiteral("服务器要求另外的身份验证"),
              QStringLiteral("这个页面要求输入另一组用户名和密码（HTTP 身份验证），但没有得到服务器接受的。"
                             "点“重试”回到上一个页面；再次打开这个页面时可以重新输入。"
                             "如果不知道用户名和密码，请联系邮件服务器的管理员。")};
    case Kind::HttpStatus:
      return {QStringLiteral("邮件服务器暂时不可用"),
              QStringLiteral("服务器出错（HTTP %1）。Mivra 会自动重试；如果一直如此，请联系服务器管理员。")
                  .arg(failure.httpStatus)};
    case Kind::Other:
      break;
  }
  return {QStringLiteral("无法打开邮件页面"), QStringLiteral("页面没有加载成功。Mivra 会自动重试；也可以点“重试”。")};
}

// Doubles from two seconds: attempts 1 to 5 wait 2, 4, 8, 16 and 32 s, and attempt 6 would give 64
// s but is cut to 60. The clamp keeps the shift between 0 and 6, so a zero or negative attempt
// waits 2 s and a very large one cannot overflow.
std::chrono::milliseconds retryDelay(int attempt) {
  const int doublings = std::clamp(attempt - 1, 0, 6);
  return std::min(kFirstPause * (1 << doublings), kLongestPause);
}

LoadFailureScreen::LoadFailureScreen(QWidget* parent) : QWidget(parent) {
  // A plain QWidget subclass paints a style sheet background only with this attribute. The
  // selector by object name keeps the white from being applied to the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("failureScreen"));
  setStyleSheet(QStringLiteral("#failureScreen { background: white; }"));
  setAutoFillBackground(true);

  auto* column = new QWidget(this);
  column->setFixedWidth(kColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  title_ = plainLabel(QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(theme::kInk.name()), column);
  advice_ = plainLabel(QStringLiteral("font-size: 15px; color: %1;").arg(theme::kInk.name()), column);
  status_ = plainLabel(QStringLiteral("font-size: 13px; color: %1;").arg(theme::kMuted.name()), column);
  certificate_ = plainLabel(QStringLiteral("font-size: 13px; color: %1; background: %2; padding: 10px;")
                                .arg(theme::kInk.name(), theme::kSurface.name()),
                            column);
  certificate_->setAlignment(Qt::AlignLeft);
  certificate_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  certificate_->hide();
  certificateButton_ = roleButton(QStringLiteral("证书详情"), "text", column);
  certificateButton_->hide();
  connect(certificateButton_, &QPushButton::clicked, this, [this] {
    certificate_->setVisible(!certificate_->isVisible());
    certificateButton_->setText(certificate_->isVisible() ? QStringLiteral("隐藏证书详情")
                                                          : QStringLiteral("证书详情"));
  });
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* back = roleButton(QStringLiteral("返回登录"), "secondary", column);
  retry_ = roleButton(QStringLiteral("重试"), "primary", column);
  buttons->addWidget(back, 1);
  buttons->addWidget(retry_, 1);
  layout->addWidget(title_);
  layout->addWidget(advice_);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->addWidget(status_);
  layout->addWidget(certificateButton_, 0, Qt::AlignHCenter);
  layout->addWidget(certificate_);

  // Centred by stretches, not by an alignment, which would keep the wrapped
  // advice from the height it needs.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(column);
  row->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  // Two parts of the free height go above and three below, so the column sits a little over the
  // middle: of 500 spare pixels, 200 are above it.
  outer->addStretch(2);
  outer->addLayout(row);
  outer->addStretch(3);
  // Focus given to the screen lands on the retry button, which showFailure relies on when it calls
  // setFocus.
  setFocusProxy(retry_);

  countdown_.setInterval(kTick);
  connect(&countdown_, &QTimer::timeout, this, &LoadFailureScreen::tick);
  // A click only emits; the countdown runs on until showRetrying, dismiss or a failure without
  // automatic retry stops it.
  connect(retry_, &QPushButton::clicked, this, &LoadFailureScreen::retryRequested);
  connect(back, &QPushButton::clicked, this, &LoadFailureScreen::returnToLoginRequested);
  hide();
}

QString LoadFailureScreen::title() const { return title_->text(); }
QString LoadFailureScreen::advice() const { return advice_->text(); }
QString LoadFailureScreen::status() const { return status_->text(); }
// The text is there even while the details are folded away, and empty when the last failure
// brought no certificate.
QString LoadFailureScreen::certificateDetails() const { return certificate_->text(); }

void LoadFailureScreen::showFailure(const tk::LoadFailure& failure) {
  const FailureText text = describeLoadFailure(failure);
  title_->setText(text.title);
  advice_->setText(text.advice);
  certificate_->setText(failure.certificate);
  certificateButton_->setVisible(!failure.certificate.isEmpty());
  if (failure.certificate.isEmpty()) certificate_->hide();
  // Raised before the delay is asked for, so the first failure passes 1. Failures that do not
  // retry by themselves count too.
  ++attempts_;
  if (retriesByItself(failure)) {
    retryAt_ = std::chrono::steady_clock::now() + delays_(attempts_);
    countdown_.start();
    // Shows the remaining seconds at once instead of leaving the old status up until the first
    // timer tick.
    tick();
    watchNetwork();
  } else {
    countdown_.stop();
    status_->clear();
  }
  // Read before show(), which would make it true every time. A repeated failure on a visible
  // screen updates the texts but neither moves the focus nor announces the alert again.
  const bool wasShowing = isVisible();
  tk::markAsAlert(this, text.title);
  if (parentWidget()) setGeometry(parentWidget()->rect());
  show();
  raise();
  if (!wasShowing) {
    setFocus(Qt::OtherFocusReason);
    tk::announceAlert(this);
  }
}

// With the countdown stopped, the network handler also stays quiet, as it requires an active one;
// a retry under way is not doubled.
void LoadFailureScreen::showRetrying() {
  countdown_.stop();
  status_->setText(QStringLiteral("正在重试…"));
}

void LoadFailureScreen::dismiss() {
  countdown_.stop();
  attempts_ = 0;
  const bool hadFocus = isAncestorOf(focusWidget()) || hasFocus();
  // The page takes the focus as after a load, before the screen hides: the
  // focus that a hidden widget passes on goes to the next in the chain as if
  // by Tab, which the engine takes to its first link.
  if (hadFocus && parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
  hide();
}

void LoadFailureScreen::holdRetries(bool hold) { held_ = hold; }

void LoadFailureScreen::tick() {
  // Rounded up, so 1.2 s left reads as 2 and the status never shows 0.
  const auto left = std::chrono::ceil<std::chrono::seconds>(retryAt_ - std::chrono::steady_clock::now());
  // The timer keeps running while held, so the retry follows within about one tick of the release.
  if (left.count() <= 0 && held_) return;  // at its time once the question has gone
  if (left.count() <= 0) {
    // Stopped before the signal: a slot that calls showFailure directly starts a new countdown,
    // which a later stop would kill.
    countdown_.stop();
    emit retryRequested();
    return;
  }
  status_->setText(QStringLiteral("将在 %1 秒后自动重试").arg(left.count()));
}

// The flag is set before the backend is tried, so the signal is connected once at most, and a
// system without a backend is not asked again; there the countdown alone brings the retry.
void LoadFailureScreen::watchNetwork() {
  if (networkWatched_) return;
  networkWatched_ = true;
  // Where the system has a backend that reports the network (NetworkManager),
  // its return is a retry at once.
  if (!QNetworkInformation::loadDefaultBackend()) return;
  connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability reachability) {
            // Acts only where a countdown is pending. A return of the network during a hold is
            // passed over, and the countdown makes up for it afterwards.
            if (isVisible() && countdown_.isActive() && !held_ &&
                reachability == QNetworkInformation::Reachability::Online) {
              countdown_.stop();
              emit retryRequested();
            }
          });
}

}  // namespace mivra
