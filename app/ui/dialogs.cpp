/*
 * Builds the application's modal cards and the text widgets that go in them. showCardDialog stacks
 * title, content and buttons in a card, shows it on the root navigator and hands back the route; a
 * click on a button closes that route with the button's result, which a caller can await there.
 * dialogMessage picks a plain label or a scrolling text view by the length of the text.
 */
#include "app/ui/dialogs.h"

#include "app/ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mivra {

namespace {

constexpr int kMinimumWidth = 320;
constexpr int kMaximumWidth = 560;
// The card's left and right margins around its content.
constexpr int kSideMargin = 24;
constexpr double kMessageHeightShare = 0.5;  // of the window's height, at most
// In characters: a text of 4000 is still measured, one of 4001 is not.
constexpr qsizetype kMeasuredLength = 4000;
constexpr qsizetype kShortMessage = 600;
constexpr qsizetype kShortMessageLines = 8;  // longer texts take the most height without measuring

// Read-only text whose height follows its width, so that the layout gives it what the wrapped text
// needs, up to a limit.
class DialogMessage final : public QPlainTextEdit {
 public:
  explicit DialogMessage(const QString& text) {
    setPlainText(text);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);  // Enter stays with the dialog's buttons
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; font-size: 14px; }"));
    document()->setDocumentMargin(0);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QWidget* top = window();
    // Half the window's height but no less than three lines: with 20-pixel lines, a window of 800
    // gives 400 and one of 100 gives 60.
    const int most = qMax(fontMetrics().height() * 3, int(top->height() * kMessageHeightShare));
    const QString text = toPlainText();
    if (text.size() > kMeasuredLength) return most;
    // The rectangle's height is left open so that the whole text is measured; qMax keeps its width
    // positive when the layout asks for less than 5 pixels.
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, qMax(1, width - 4), INT_MAX),
                                                    Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return qMin(most, needed.height() + 6);
  }
  // The widest card less both margins: 560 - 48 = 512.
  QSize sizeHint() const override { return {kMaximumWidth, heightForWidth(kMaximumWidth - 2 * kSideMargin)}; }
  QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
};

}  // namespace

// Seven line breaks still make a label, eight make a DialogMessage, as do more than 600
// characters.
QWidget* dialogMessage(const QString& text) {
  // A short message is a plain line that the card fits snugly; a long one scrolls.
  if (text.size() <= kShortMessage && text.count(u'\n') < kShortMessageLines) return dialogLine(text);
  return new DialogMessage(text);
}

QLabel* dialogLine(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("font-size: 14px;"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QPointer<tk::Route> showCardDialog(const CardDialog& dialog) {
  tk::Navigator* navigator = tk::Navigator::root();
  if (!navigator) {
    // The dialog owns its content, so with no card to take the widgets they are deleted here; the
    // caller must not use them after a null route.
    qDeleteAll(dialog.content);
    return nullptr;
  }
  QFrame* card = theme::card();
  card->setMinimumWidth(kMinimumWidth);
  card->setMaximumWidth(kMaximumWidth);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(kSideMargin, 20, kSideMargin, 16);
  layout->setSpacing(14);
  auto* heading = new QLabel(dialog.title, card);
  heading->setObjectName(QStringLiteral("title"));
  heading->setTextFormat(Qt::PlainText);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: %1;").arg(dialog.titleColor.name()));
  layout->addWidget(heading);
  // The layout already belongs to the card, so adding a widget makes the card its parent.
  for (QWidget* widget : dialog.content) layout->addWidget(widget);

  QList<QPair<QPushButton*, QVariant>> buttons;
  QPushButton* primary = nullptr;
  if (!dialog.buttons.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    for (const DialogButton& wanted : dialog.buttons) {
      auto* button = new QPushButton(wanted.text, card);
      button->setProperty("role", QByteArray(wanted.primary ? "primary" : "secondary"));
      button->setDefault(wanted.primary);
      button->setAutoDefault(true);
      row->addWidget(button);
      buttons << qMakePair(button, wanted.result);
      if (wanted.primary) primary = button;
    }
    layout->addLayout(row);
  }

  const QPointer<tk::Route> route =
      navigator->showDialog(card, tk::DialogOptions{dialog.barrierColor, dialog.dismissible, dialog.fades,
                                                    dialog.escapeCloses});
  // Connected only now because the handlers need the route, which exists once the card is shown.
  for (const auto& [button, result] : buttons) {
    QObject::connect(button, &QPushButton::clicked, card, [route, result = result] { tk::closeRoute(route, result); });
  }
  // The keyboard starts in the content (a text field) if it takes it, else on the primary button.
  const bool contentTakesFocus = std::any_of(dialog.content.begin(), dialog.content.end(),
                                             [](QWidget* widget) { return widget->focusPolicy() & Qt::TabFocus; });
  // ClickFocus lacks the TabFocus bit, so a DialogMessage leaves the keyboard to the button. A
  // QLineEdit has it; no focus is set here then, and askCredentials picks the field itself.
  if (primary && !contentTakesFocus) primary->setFocus(Qt::OtherFocusReason);
  return route;
}

}  // namespace mivra
