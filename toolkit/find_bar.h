#pragma once

#include "toolkit/export.h"

#include <QColor>
#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;

namespace mivra::tk {

class WebView;

// A slim find bar over the bottom of a page: a field ("查找"), the match
// count ("3/12", "无匹配"), the next match on Enter, the previous one on
// Shift+Enter. Escape closes it and clears the highlight. The engine's own
// find does the work.
class MIVRA_TK_EXPORT FindBar : public QFrame {
  Q_OBJECT
 public:
  // Finds `text` (see WebView::find); `page` takes the keyboard back when
  // the bar closes. `divider` is the colour of its top line.
  using Find =
      std::function<void(const QString& text, bool backward, std::function<void(int active, int count)> found)>;
  FindBar(Find find, QWidget* page, QColor divider, QWidget* parent);
  // Over a web view of the application's.
  FindBar(WebView* view, QColor divider, QWidget* parent);

  // Shows the bar with the keyboard in its field, the text selected.
  void open();
  void dismiss();
  // The next (or previous) match of the field's text; opens the bar first.
  void findNext(bool backward = false);

  QLineEdit* field() const { return field_; }
  QString countText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void search(bool backward);
  void showCount(const QString& count);

  Find find_;
  QWidget* page_;
  QLineEdit* field_;
  QLabel* count_;
};

}  // namespace mivra::tk
