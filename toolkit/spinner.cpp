#include "toolkit/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace mivra::tk {

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), turn_(new QVariantAnimation(this)) {
  setFixedSize(diameter, diameter);
  turn_->setStartValue(0);
  turn_->setEndValue(360);
  turn_->setDuration(1000);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toInt();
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
