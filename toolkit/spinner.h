#pragma once

#include "toolkit/export.h"

#include <QWidget>

class QTimer;

namespace mivra::tk {

// An indeterminate circular progress indicator: an arc that turns while shown.
class MIVRA_TK_EXPORT Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(int diameter = 36, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  int angle_ = 0;
  QTimer* turn_;
};

}  // namespace mivra::tk
