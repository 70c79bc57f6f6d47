#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;

namespace mivra {

namespace tk {
class WebView;
}

// A slim find bar over the bottom of the mailbox: a field ("查找"), the match
// count ("3/12", "无匹配"), the next match on Enter and F3, the previous one on
// Shift+Enter and Shift+F3. Escape closes it and clears the highlight. The
// engine's own find does the work.
class FindBar : public QFrame {
  Q_OBJECT
 public:
  explicit FindBar(tk::WebView* view, QWidget* parent);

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

  tk::WebView* view_;
  QLineEdit* field_;
  QLabel* count_;
};

}  // namespace mivra
