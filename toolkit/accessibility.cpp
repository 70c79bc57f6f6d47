/*
 * Gives widgets the alert role for assistive technologies. markAsAlert() leaves a property on the
 * widget, and a factory, installed once per process, looks for it when Qt asks for the widget's
 * interface.
 */
#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace mivra::tk {

namespace {

constexpr char kAlertProperty[] = "mivraAlert";

QAccessibleInterface* alertFactory(const QString&, QObject* object) {
  if (object && object->isWidgetType() && object->property(kAlertProperty).toBool()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
  }
  // Null passes the object on to Qt's other factories, so unmarked widgets keep their usual
  // interface.
  return nullptr;
}

}  // namespace

void markAsAlert(QWidget* widget, const QString& text) {
  static const bool installed = [] {
    QAccessible::installFactory(alertFactory);
    return true;
  }();
  Q_UNUSED(installed);
  widget->setProperty(kAlertProperty, true);
  widget->setAccessibleName(text);
}

void announceAlert(QWidget* widget) {
  QAccessibleEvent event(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

}  // namespace mivra::tk
