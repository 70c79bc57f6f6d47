/*
 * A search bar with a text field, a match count and a close button, working through whatever
 * search function it is given. Typing, Enter and findNext() all lead to search(), whose callback
 * brings the active match and the total back to showCount(). dismiss() ends the search with an
 * empty text and gives the focus back to the page.
 */
#include "toolkit/find_bar.h"

#include "toolkit/web_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace mivra::tk {

// The view serves both as the target of the search and as the page that gets the focus back. The
// lambda holds a plain pointer, so the view must outlive the bar's use of it.
FindBar::FindBar(WebView* view, QColor divider, QWidget* parent)
    : FindBar([view](const QString& text, bool backward,
                     std::function<void(int, int)> found) { view->find(text, backward, std::move(found)); },
              view, divider, parent) {}

FindBar::FindBar(Find find, QWidget* page, QColor divider, QWidget* parent)
    : QFrame(parent), find_(std::move(find)), page_(page), field_(new QLineEdit(this)), count_(new QLabel(this)) {
  setObjectName(QStringLiteral("findBar"));
  setStyleSheet(QStringLiteral("QFrame#findBar { background: white; border-top: 1px solid %1; }").arg(divider.name()));
  field_->setObjectName(QStringLiteral("findField"));
  field_->setPlaceholderText(QStringLiteral("查找"));
  field_->setAccessibleName(QStringLiteral("查找"));
  field_->setClearButtonEnabled(true);
  // The filter sees the field's keys before the field does; Enter and Escape are taken there.
  field_->installEventFilter(this);
  count_->setMinimumWidth(64);
  count_->setAlignment(Qt::AlignCenter);
  count_->setAccessibleName(QStringLiteral("匹配"));
  auto* close = new QToolButton(this);
  close->setText(QStringLiteral("✕"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("关闭查找"));
  close->setAccessibleName(QStringLiteral("关闭查找"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(8);
  layout->addWidget(field_, 1);
  layout->addWidget(count_);
  layout->addWidget(close);
  connect(field_, &QLineEdit::textEdited, this, [this] { search(false); });
  connect(close, &QToolButton::clicked, this, &FindBar::dismiss);
  hide();
}

void FindBar::open() {
  show();
  raise();
  field_->setFocus(Qt::ShortcutFocusReason);
  // With the old text selected, typing replaces it, while Enter searches for it again.
  field_->selectAll();
}

void FindBar::dismiss() {
  hide();
  showCount({});
  find_(QString(), false, nullptr);  // ends the search, clears the highlight
  page_->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext(bool backward) {
  // A hidden bar opens first and then searches at once for the text left in its field.
  if (!isVisible()) open();
  search(backward);
}

QString FindBar::countText() const { return count_->text(); }

void FindBar::search(bool backward) {
  const QString text = field_->text();
  // An empty text ends the search; no callback is passed, so the count is cleared here.
  if (text.isEmpty()) {
    showCount({});
    find_(QString(), false, nullptr);
    return;
  }
  // Should the answer come after the bar is destroyed, the pointer is null and the answer is
  // dropped.
  const QPointer<FindBar> self(this);
  find_(text, backward, [self](int active, int total) {
    // Match 2 of 5 shows as "2/5"; a total of 0 shows "无匹配".
    if (self) self->showCount(total > 0 ? QStringLiteral("%1/%2").arg(active).arg(total) : QStringLiteral("无匹配"));
  });
}

void FindBar::showCount(const QString& count) {
  count_->setText(count);
  // What a screen reader reads: the count with its meaning, on the label and
  // on the field the user types in ("匹配 2/5", "无匹配").
  const QString spoken = count.isEmpty() || count == u"无匹配" ? (count.isEmpty() ? QStringLiteral("匹配") : count)
                                                               : QStringLiteral("匹配 ") + count;
  count_->setAccessibleName(spoken);
  field_->setAccessibleDescription(count.isEmpty() ? QString() : spoken);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Shift with Enter searches backward.
      search(key->modifiers() & Qt::ShiftModifier);
      // Returning true keeps the key from the field and from the widgets around it.
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      dismiss();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace mivra::tk
