#include "host/accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QMenu>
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

// Qt's application interface, with the menus that show as popups among its
// children, after its windows: Qt leaves popup windows out, so that a
// context menu is nowhere in the tree that a screen reader walks.
class ApplicationAccessible final : public QAccessibleApplication {
 public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }

  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QWidgetList menus = popups();
    return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - windows)) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (const int window = QAccessibleApplication::indexOfChild(child); window >= 0) return window;
    if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
    const qsizetype menu = popups().indexOf(static_cast<QWidget*>(child->object()));
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + int(menu);
  }

 private:
  // The menus shown as windows of their own (a context menu; a submenu's
  // menu has its menu as its parent), in the order they were made.
  static QWidgetList popups() {
    QWidgetList menus;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMenu*>(window) && window->isVisible() && window->windowType() == Qt::Popup &&
          !qobject_cast<QMenu*>(window->parentWidget())) {
        menus << window;
      }
    }
    return menus;
  }
};

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
  if (object == qApp && className == QLatin1String(object->metaObject()->className())) {
    return new ApplicationAccessible;
  }
  return nullptr;
}

// Qt keeps one interface for an action, made for the first menu that was
// read with it and naming that menu as its owner: an action of the
// application's own that each new context menu shows (返回登录) is invalid
// in every later menu once the first is gone, and missing from what a
// screen reader reads there. Each menu, as it shows, has the interfaces of
// its actions that another menu owns made anew, for it.
class MenuItemsClaim final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && QAccessible::isActive()) {
      if (auto* menu = qobject_cast<QMenu*>(watched)) claim(menu);
    }
    return false;
  }

 private:
  static void claim(QMenu* menu) {
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(menu);
    for (QAction* action : menu->actions()) {
      // (Only the cache answers for an action: no factory makes one.)
      QAccessibleInterface* item = QAccessible::queryAccessibleInterface(action);
      if (item && (!item->isValid() || item->parent() != own)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(item));
      }
    }
  }
};

}  // namespace

void installAccessibilityFixes() {
  QAccessible::installFactory(scrollAreaFactory);
  QAccessible::installFactory(applicationFactory);
  qApp->installEventFilter(new MenuItemsClaim(qApp));
}

}  // namespace mivra::host
