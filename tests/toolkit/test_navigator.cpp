/*
 * Drives a Navigator through its public calls and checks its stack of screens, the dialogs above
 * them, keyboard focus and the timed notice. Each test builds its own Navigator around a home
 * screen, keeps the Route that push or showDialog returns, and reads that route's result once it
 * has closed. The Route pointers are used after the removal, so a route must outlive its place in
 * the navigator. Tests that click or check geometry resize and show the navigator first.
 */
#include "tests/support/activate.h"
#include "toolkit/navigator.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using mivra::tk::DialogOptions;
using mivra::tk::Navigator;
using mivra::tk::Route;

namespace {

// The widget has no parent, so its deletion is left to the navigator that takes it. Tests tell
// screens apart by the object name.
QWidget* screen(const QString& name) {
  auto* widget = new QWidget;
  widget->setObjectName(name);
  return widget;
}

// Runs the event loop until the result is ready, so close the route before calling this or the
// test hangs. An invalid QVariant means that the route closed without a value.
QVariant resultOf(Route* route) { return QCoro::waitFor(route->result()); }

QWidget* topScreenWidget(const Navigator& navigator) { return navigator.topScreen()->widget(); }

}  // namespace

class NavigatorTest : public QObject {
  Q_OBJECT
 private slots:
  void pushAndPopCarryResults() {
    Navigator navigator(screen("home"));
    Route* settings = navigator.push(screen("settings"));
    QCOMPARE(topScreenWidget(navigator)->objectName(), QStringLiteral("settings"));
    navigator.pop(1);
    QCOMPARE(resultOf(settings), QVariant(1));
    QCOMPARE(topScreenWidget(navigator)->objectName(), QStringLiteral("home"));

    // The home screen alone is never popped.
    navigator.pop(2);
    QCOMPARE(navigator.screens().size(), size_t(1));
    QVERIFY(navigator.topScreen()->isActive());
  }

  void replaceTopRemovesTheReplacedScreen() {
    Navigator navigator(screen("home"));
    Route* settings = navigator.push(screen("settings"));
    // A QPointer turns null when its widget is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<QWidget> settingsWidget = settings->widget();
    navigator.replaceTop(screen("mailbox"));
    // A replaced route still completes, with an invalid result, so code awaiting it is not left
    // hanging.
    QVERIFY(!resultOf(settings).isValid());
    QCOMPARE(navigator.screens().size(), size_t(2));
    QCOMPARE(navigator.screens()[0]->widget()->objectName(), QStringLiteral("home"));
    QCOMPARE(topScreenWidget(navigator)->objectName(), QStringLiteral("mailbox"));
    // Polls, since the widget may be deleted only after replaceTop() has returned to the event
    // loop.
    QTRY_VERIFY(settingsWidget.isNull());
  }

  void dialogIsClosedOnlyByItsOwner() {
    Navigator navigator(screen("home"));
    navigator.resize(400, 300);
    navigator.show();
    auto* card = new QLabel("toast");
    card->setFixedSize(100, 40);
    // The false turns off closing by click and by Escape, which leaves removeRoute() to end this
    // dialog.
    Route* toast = navigator.showDialog(card, DialogOptions{QColor(0x5E, 0x5E, 0x5E, 77), false});
    // The route's widget is the barrier that fills the navigator, not the card passed in.
    QWidget* barrier = toast->widget();
    QCOMPARE(barrier->geometry(), navigator.rect());

    // Clicks on the barrier and the dismiss key do nothing.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(barrier, Qt::Key_Escape);
    QVERIFY(toast->isActive());

    // A screen replaced underneath leaves the dialog above it; the dialog's own
    // removal leaves the new screen.
    Route* other = navigator.showDialog(new QLabel("other"), DialogOptions{Qt::transparent, false});
    // Two dialogs are open here. Home is swapped for mailbox below them, then toast is taken from
    // under `other`, which leaves one dialog.
    navigator.replaceTop(screen("mailbox"));
    navigator.removeRoute(toast, QStringLiteral("done"));
    QCOMPARE(resultOf(toast), QVariant(QStringLiteral("done")));
    QVERIFY(other->isActive());
    QCOMPARE(navigator.dialogs().size(), size_t(1));
    QCOMPARE(topScreenWidget(navigator)->objectName(), QStringLiteral("mailbox"));
    navigator.removeRoute(toast);  // already gone: nothing happens
    QVERIFY(other->isActive());
  }

  void dismissibleDialogClosesOnClickOutsideOnly() {
    Navigator navigator(screen("home"));
    navigator.resize(400, 300);
    navigator.show();
    auto* card = new QLabel("message");
    card->setFixedSize(100, 40);
    Route* dialog = navigator.showDialog(card);
    // The click is sent to the barrier itself, even at the card's centre, so the barrier has to
    // tell inside from outside by position.
    QTest::mouseClick(dialog->widget(), Qt::LeftButton, {}, card->geometry().center());
    QVERIFY(dialog->isActive());
    QTest::mouseClick(dialog->widget(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!dialog->isActive());
    QVERIFY(!resultOf(dialog).isValid());
  }

  void dialogKeepsTheKeyboard() {
    auto* home = screen("home");
    auto* field = new QLineEdit(home);
    Navigator navigator(home);
    navigator.resize(400, 300);
    navigator.show();
    QVERIFY(mivra::test::activate(&navigator));
    // Before Qt 6.5 activate() returns without waiting, and focusWidget() is reliable only once
    // the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&navigator));
    field->setFocus();

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* first = new QPushButton("a");
    auto* second = new QPushButton("b");
    layout->addWidget(first);
    layout->addWidget(second);
    Route* dialog = navigator.showDialog(content);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), second);
    // Tab on the last button wraps to the first instead of reaching the field on the screen below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);

    // Escape closes a dismissible dialog; the focus returns where it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!dialog->isActive());
    QCOMPARE(QApplication::focusWidget(), field);
  }

  void noticeGoesAwayByItself() {
    Navigator navigator(screen("home"));
    navigator.resize(400, 300);
    navigator.show();
    navigator.showNotice(QStringLiteral("再按一次退出应用"), std::chrono::milliseconds(200));
    // The cast gives null both for a missing notice and for one that is not a label.
    auto* notice = qobject_cast<QLabel*>(navigator.notice());
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("再按一次退出应用"));
    // In a navigator 300 pixels high, the notice has to end in the lowest 50.
    QVERIFY(notice->geometry().bottom() > 250);
    QTRY_VERIFY_WITH_TIMEOUT(!navigator.notice(), 1000);
  }
};

QTEST_MAIN(NavigatorTest)
#include "test_navigator.moc"
