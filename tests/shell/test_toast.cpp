/*
 * Runs showToast() in a real view and checks the dialog it opens: text and width, that a click and
 * Escape leave it open, and that its own timer closes it and nothing else. Before each test init()
 * shows a new view and takes navigator_ from runApp(); cleanup() destroys that view.
 */
#include "app/shell/Global.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_util.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace mivra;

namespace {

QLabel* toastText(tk::Route* route) { return route->widget()->findChild<QLabel*>(); }

// A closed route is deleted soon after; hold it by QPointer.
bool isClosed(const QPointer<tk::Route>& route) { return !route || !route->isActive(); }

}  // namespace

class ToastTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    view_ = std::make_unique<tk::ViewController>(QString(), nullptr);
    // The card checks depend on this width: 0.8 of 500 is the 400 they expect.
    view_->resize(500, 400);
    view_->show();
    tk::AppConfig config;
    navigator_ = tk::runApp(config);
    tk::ScreenUtil::init(view_.get());
  }
  void cleanup() { view_.reset(); }

  void showsACardAndClosesAfterOneSecond() {
    QElapsedTimer clock;
    clock.start();
    showToast(QStringLiteral("端口格式有误 "));
    QCOMPARE(navigator_->dialogs().size(), size_t(1));
    tk::Route* toast = navigator_->dialogs().front();
    QLabel* text = toastText(toast);
    QCOMPARE(text->text(), QStringLiteral("端口格式有误 "));
    QCOMPARE(text->parentWidget()->width(), 400);  // 0.8 × the measured width
    QVERIFY(text->wordWrap());

    // Modal and not dismissible.
    QTest::mouseClick(toast->widget(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(toast->widget(), Qt::Key_Escape);
    QVERIFY(toast->isActive());

    // Waits until the toast closes. The clock was started before showToast(), so the lower bound
    // of 1000 ms covers the toast's whole time on screen.
    QCoro::waitFor(toast->result());
    QVERIFY(clock.elapsed() >= 1000);
    QVERIFY(clock.elapsed() < 1500);
  }

  // Each toast closes on its own timer, and nothing else closes with it: not the
  // other toast, not a screen that was put in place meanwhile.
  void toastsCloseOnlyThemselves() {
    showToast(QStringLiteral("第一"));
    const QPointer<tk::Route> first = navigator_->dialogs().back();
    // The gap keeps the two timers about 400 ms apart, which leaves a moment when the first toast
    // is closed and the second still open.
    QTest::qWait(400);
    showToast(QStringLiteral("第二"));
    const QPointer<tk::Route> second = navigator_->dialogs().back();
    auto* mailbox = new QWidget;
    navigator_->replaceTop(mailbox);

    QTRY_VERIFY_WITH_TIMEOUT(isClosed(first), 1500);
    QVERIFY(!isClosed(second));
    QTRY_VERIFY_WITH_TIMEOUT(isClosed(second), 1000);
    QCOMPARE(navigator_->topScreen()->widget(), mailbox);
    QVERIFY(navigator_->dialogs().empty());
  }

  void emptyAndLongMessages() {
    showToast(QString());
    tk::Route* empty = navigator_->dialogs().back();
    QCOMPARE(toastText(empty)->parentWidget()->width(), 400);
    showToast(QStringLiteral("这是一条很长的提示信息，").repeated(8));
    tk::Route* longer = navigator_->dialogs().back();
    // Lets pending layout events run, so that the label has its wrapped height when it is
    // measured.
    QApplication::processEvents();
    QLabel* text = toastText(longer);
    QVERIFY(text->height() > 2 * text->fontMetrics().height());  // wrapped
    QCOMPARE(text->alignment(), Qt::AlignCenter);
  }

 private:
  std::unique_ptr<tk::ViewController> view_;
  tk::Navigator* navigator_ = nullptr;
};

QTEST_MAIN(ToastTest)
#include "test_toast.moc"
