#include "app/ui/widgets.h"

#include "app/ui/theme.h"
#include "toolkit/spinner.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mivra {

namespace {

constexpr int kPanelMinimumWidth = 420;

// An eye, open, or crossed out while the password is hidden.
QIcon eyeIcon(bool crossed) {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::kAccent, 3, Qt::SolidLine, Qt::RoundCap));
  QPainterPath outline;
  outline.moveTo(4, 20);
  outline.quadTo(20, 2, 36, 20);
  outline.quadTo(20, 38, 4, 20);
  painter.drawPath(outline);
  painter.setBrush(theme::kAccent);
  painter.drawEllipse(QPointF(20, 20), 5, 5);
  if (crossed) painter.drawLine(QPointF(7, 33), QPointF(33, 7));
  return QIcon(pixmap);
}

// Enter and Return click a focused button, as Space does.
class EnterClicks : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      auto* button = qobject_cast<QPushButton*>(watched);
      if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (button->isEnabled()) button->click();
        return true;
      }
    }
    return false;
  }
};

// The picture beside the form: drawn to fit, keeping its proportions, so that it
// can give up width before anything else does.
class Picture : public QWidget {
 public:
  explicit Picture(QPixmap pixmap, QWidget* parent = nullptr) : QWidget(parent), pixmap_(std::move(pixmap)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(SignInFrame::kPanelHeight);
    setMinimumWidth(0);
  }
  QSize sizeHint() const override {
    if (pixmap_.isNull()) return {0, SignInFrame::kPanelHeight};
    const QSizeF logical = pixmap_.deviceIndependentSize();
    return {int(logical.width() * SignInFrame::kPanelHeight / logical.height()), SignInFrame::kPanelHeight};
  }
  QSize minimumSizeHint() const override { return {0, SignInFrame::kPanelHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (pixmap_.isNull() || width() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = pixmap_.deviceIndependentSize().toSize().scaled(size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                       pixmap_);
  }

 private:
  QPixmap pixmap_;
};

// A row no wider than the frame, centred.
QWidget* centredRow(QWidget* content) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  content->setMaximumWidth(SignInFrame::kWidth);
  layout->addWidget(content, 100);
  layout->addStretch();
  return row;
}

}  // namespace

void setRole(QWidget* widget, const char* role) { widget->setProperty("role", QByteArray(role)); }

QPushButton* roleButton(const QString& text, const char* role, QWidget* parent) {
  auto* created = new QPushButton(text, parent);
  setRole(created, role);
  created->setCursor(Qt::PointingHandCursor);
  created->installEventFilter(new EnterClicks(created));
  return created;
}

QPixmap imageAsset(const char* path) {
  const QString file = QStringLiteral(":/") + QLatin1String(path);
  const bool sharpScreen = qApp->devicePixelRatio() > 1.0;
  const QString key = file + (sharpScreen ? QStringLiteral("@2x") : QString());
  QPixmap image;
  if (QPixmapCache::find(key, &image)) return image;
  // A screen of more than one pixel per logical pixel gets the image drawn for 2x.
  if (sharpScreen) {
    const qsizetype dot = file.lastIndexOf(u'.');
    image = QPixmap(file.left(dot) + QStringLiteral("@2x") + file.mid(dot));
    if (!image.isNull()) image.setDevicePixelRatio(2.0);
  }
  if (image.isNull()) image = QPixmap(file);
  QPixmapCache::insert(key, image);
  return image;
}

void prepareSignInScreen() {
  // The Chinese font (found and opened through fontconfig), the images, and
  // the style sheet's rules for fields and buttons.
  QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("邮件系统登录请输入账号密码手动设置切换删除"));
  for (const char* image : {"assets/images/logo.gif", "assets/images/bg.gif", "assets/images/1.gif"}) imageAsset(image);
  QWidget sample;
  sample.setStyleSheet(theme::styleSheet());
  auto* button = roleButton(QStringLiteral("登录"), "primary", &sample);
  QLineEdit* field = hintedField(QStringLiteral("请输入账号"), &sample);
  for (QWidget* widget : {&sample, static_cast<QWidget*>(button), static_cast<QWidget*>(field)}) {
    widget->ensurePolished();
    widget->sizeHint();
  }
}

QLineEdit* hintedField(const QString& hint, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(hint);
  return edit;
}

// ---- the eye

namespace {
constexpr int kEyeSize = 28;
constexpr int kEyeMargin = 6;
}  // namespace

PasswordEye::PasswordEye(QLineEdit* field) : QToolButton(field), field_(field) {
  setRole(this, "eye");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(kEyeSize, kEyeSize);
  setIconSize(QSize(20, 20));
  field->setTextMargins(0, 0, kEyeSize + kEyeMargin, 0);
  field->installEventFilter(this);
  connect(this, &QToolButton::clicked, this, [this] { setPasswordHidden(!hidden_); });
  setPasswordHidden(true);
  place();
}

void PasswordEye::setPasswordHidden(bool hidden) {
  hidden_ = hidden;
  field_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
  setIcon(eyeIcon(hidden));
  const QString does = hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码");
  setToolTip(does);
  setAccessibleName(does);
}

bool PasswordEye::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::Resize) place();
  return QToolButton::eventFilter(watched, event);
}

void PasswordEye::place() { move(field_->width() - kEyeSize - kEyeMargin / 2, (field_->height() - kEyeSize) / 2); }

// ---- the busy button

BusyButton::BusyButton(QWidget* parent)
    : QPushButton(parent), spinner_(new tk::Spinner(22, this)), busyLook_(new QTimer(this)) {
  setRole(this, "primary");
  setCursor(Qt::PointingHandCursor);
  installEventFilter(new EnterClicks(this));
  spinner_->hide();
  busyLook_->setSingleShot(true);
  busyLook_->setInterval(kBusyLookAfter);
  connect(busyLook_, &QTimer::timeout, this, [this] { showBusy(true); });
}

void BusyButton::setLabel(const QString& label) {
  label_ = label;
  if (!busy_) setText(label);
}

void BusyButton::setBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    if (!busyLook_->isActive() && isEnabled()) busyLook_->start();
    return;
  }
  busyLook_->stop();
  showBusy(false);
}

void BusyButton::showBusy(bool busy) {
  setEnabled(!busy);
  setText(busy ? QString() : label_);
  spinner_->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

// ---- the frame

SignInFrame::SignInFrame(QWidget* panelContent, QWidget* parent) : QWidget(parent) {
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  content->setBackgroundRole(QPalette::Base);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(16);

  auto* banner = new QWidget;
  auto* bannerLayout = new QHBoxLayout(banner);
  bannerLayout->setContentsMargins(0, 0, 0, 0);
  auto* logo = new QLabel;
  logo->setPixmap(imageAsset("assets/images/logo.gif"));
  bannerLayout->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignBottom);
  bannerLayout->addStretch();
  banner->setMinimumHeight(80);
  column->addWidget(centredRow(banner));

  auto* main = new QWidget;
  auto* mainLayout = new QHBoxLayout(main);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  mainLayout->addWidget(new Picture(imageAsset("assets/images/bg.gif")));
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("panel"));
  panel->setStyleSheet(
      QStringLiteral("QFrame#panel { border: 1px solid %1; background: white; }").arg(theme::kDivider.name()));
  panel->setFixedHeight(kPanelHeight);
  panel->setMinimumWidth(kPanelMinimumWidth);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(32, 20, 32, 20);
  panelLayout->addWidget(panelContent);
  mainLayout->addWidget(panel, 1);
  column->addWidget(centredRow(main));
  column->addStretch();

  auto* notice = new QLabel(QStringLiteral("Mivra 邮件客户端 · 本软件只连接您所设置的邮件服务器"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::kMuted.name()));
  column->addWidget(notice);
  scroll->setWidget(content);
}

}  // namespace mivra
