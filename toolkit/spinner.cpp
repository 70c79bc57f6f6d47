#include "toolkit/spinner.h"

#include <QPainter>
#include <QTimer>

namespace mivra::tk {

namespace {

// One turn a second in twelve steps, as an activity indicator turns: each step
// redraws the whole window where it is composed as one surface (around a web
// view), and a download shares the processor with those frames.
constexpr int kStepsPerTurn = 12;
constexpr int kStepMilliseconds = 1000 / kStepsPerTurn;

}  // namespace

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter), turn_(new QTimer(this)) {
  setFixedSize(diameter, diameter);
  turn_->setInterval(kStepMilliseconds);
  turn_->setTimerType(Qt::CoarseTimer);
  connect(turn_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 360 / kStepsPerTurn) % 360;
    update();
  });
}

QSize Spinner::sizeHint() const { return {diameter_, diameter_}; }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = qMax(2.0, diameter_ / 10.0);
  QPen pen(palette().color(QPalette::Highlight), stroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) { turn_->start(); }
void Spinner::hideEvent(QHideEvent*) { turn_->stop(); }

}  // namespace mivra::tk
