#include "app/ui/theme.h"

#include <QFrame>

namespace mivra::theme {

namespace {

QString css(const QColor& color) { return color.name(); }

}  // namespace

QPalette lightPalette() {
  QPalette palette;
  const QColor white(Qt::white);
  palette.setColor(QPalette::Window, white);
  palette.setColor(QPalette::Base, white);
  palette.setColor(QPalette::AlternateBase, kSurface);
  palette.setColor(QPalette::WindowText, kInk);
  palette.setColor(QPalette::Text, kInk);
  palette.setColor(QPalette::Button, kSurface);
  palette.setColor(QPalette::ButtonText, kPrimary.darker(120));
  palette.setColor(QPalette::Highlight, kPrimary);
  palette.setColor(QPalette::HighlightedText, white);
  palette.setColor(QPalette::Link, kPrimary);
  palette.setColor(QPalette::PlaceholderText, kMuted);
  palette.setColor(QPalette::ToolTipBase, white);
  palette.setColor(QPalette::ToolTipText, kInk);
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
    palette.setColor(QPalette::Disabled, role, kDisabled);
  }
  return palette;
}

QString styleSheet() {
  // Sizes in pixels, not points: the system's text-size setting does not scale them.
  return QStringLiteral(R"(
    QLineEdit { min-height: 36px; padding: 0 10px; border: 1px solid %1; border-radius: 6px;
                background: white; color: %2; font-size: 15px; lineedit-password-character: 9679; }
    QLineEdit:focus { border: 2px solid %3; padding: 0 9px; }
    QLineEdit:read-only { background: %7; }
    QPushButton { min-height: 40px; padding: 0 16px; border-radius: 6px; font-size: 15px; font-weight: 600; }
    QPushButton[role="primary"] { background: %3; color: white; border: none; }
    QPushButton[role="primary"]:disabled { background: %4; }
    QPushButton[role="primary"]:focus { border: 2px solid %5; }
    QPushButton[role="secondary"] { background: white; color: %6; border: 1px solid %4; }
    QPushButton[role="secondary"]:focus { border: 2px solid %3; }
    QPushButton[role="text"] { background: transparent; color: %6; border: 2px solid transparent;
                               min-height: 32px; padding: 0 10px; }
    QPushButton[role="text"]:focus { border-color: %3; }
    QComboBox { min-height: 36px; padding: 0 10px; border: 1px solid %1; border-radius: 6px;
                background: white; color: %2; font-size: 15px; }
    QComboBox:focus { border: 2px solid %3; padding: 0 9px; }
    QComboBox:disabled { background: %7; }
    QComboBox::drop-down { border: none; width: 26px; }
    QComboBox::down-arrow { image: url(:/assets/images/arrow-down.png); width: 12px; height: 8px; }
    QComboBox QAbstractItemView { border: 1px solid %1; background: white; color: %2;
                                  selection-background-color: %7; selection-color: %2; }
    QLabel[role="field"] { font-size: 15px; color: %2; }
    QToolButton[role="eye"] { border: 2px solid transparent; border-radius: 6px; background: transparent; }
    QToolButton[role="eye"]:focus { border-color: %3; }
  )")
      .arg(css(kOutline), css(kInk), css(kPrimary), css(kPrimaryMuted), css(kPrimaryDark), css(kAccent), css(kSurface));
}

QFrame* card(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("card"));
  frame->setStyleSheet(QStringLiteral("QFrame#card { background: white; border-radius: 12px; }"));
  return frame;
}

}  // namespace mivra::theme
