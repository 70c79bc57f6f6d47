#include "host/accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace mivra::host {

namespace {

// Qt's QAccessibleAbstractScrollArea, with the index checked.
class ScrollAreaAccessible final : public QAccessibleWidget {
 public:
  explicit ScrollAreaAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

  bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport(); }
  int childCount() const override { return int(children().size()); }

  QAccessibleInterface* child(int index) const override {
    const QWidgetList list = children();
    return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
    return int(children().indexOf(static_cast<QWidget*>(child->object())));
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    if (!area()->isVisible()) return nullptr;
    for (QWidget* child : children()) {
      if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(x, y)) {
        return QAccessible::queryAccessibleInterface(child);
      }
    }
    return nullptr;
  }

 private:
  QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

  // The viewport, the containers of the scroll bars that show, and a corner widget that shows.
  QWidgetList children() const {
    QWidgetList list;
    if (QWidget* viewport = area()->viewport()) list << viewport;
    for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
      if (bar && bar->isVisible() && bar->parentWidget()) list << bar->parentWidget();
    }
    if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible()) list << corner;
    return list;
  }
};

QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
  // Item views, text edits and the like have a class of their own, which Qt
  // matches before the walk up their classes reaches QAbstractScrollArea.
  if (className == u"QScrollArea" || className == u"QAbstractScrollArea") {
    return new ScrollAreaAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

void installAccessibilityFixes() { QAccessible::installFactory(scrollAreaFactory); }

}  // namespace mivra::host
