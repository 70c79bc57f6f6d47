#include "app/ui/Global.h"
#include "app/ui/dialogs.h"
#include "toolkit/app_root.h"
#include "toolkit/navigator.h"
#include "toolkit/screen_util.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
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
    view_->resize(500, 400);
    view_->show();
    tk::AppConfig config;
    navigator_ = tk::runApp(config);
    tk::ScreenUtil::init(view_.get());
  }
  void cleanup() { view_.reset(); }

  // A notice and a toast are high enough for their whole text, at the
  // scale the test runs with (QT_SCALE_FACTOR 1, 1.5 and 2): none is cut.
  void noticesAreReadWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("renewal") << QStringLiteral("登录已过期，正在重新登录…");
    QTest::newRow("press again") << QStringLiteral("再按一次退出应用");
    QTest::newRow("long") << QString(12, u'长') + QStringLiteral("的通知，在窄窗口里会换行，") + QString(40, u'字');
  }
  void noticesAreReadWhole() {
    QFETCH(QString, text);
    for (const int width : {500, 260}) {
      view_->resize(width, 400);
      navigator_->showNotice(text, std::chrono::milliseconds(2000));
      auto* notice = qobject_cast<QLabel*>(navigator_->notice());
      QVERIFY(notice);
      // Its height is what its text needs at its width, and at least a line and its padding.
      QCOMPARE(notice->height(), notice->heightForWidth(notice->width()));
      QVERIFY2(notice->height() >= notice->fontMetrics().height() + 2 * 12,
               qPrintable(QStringLiteral("%1 px").arg(notice->height())));
      QVERIFY(navigator_->rect().contains(notice->geometry()));
    }
    tk::ScreenUtil::init(view_.get());
    showToast(text);
    QLabel* label = toastText(navigator_->dialogs().back());
    QTRY_VERIFY(label->isVisible() && label->height() >= label->heightForWidth(label->width()));
  }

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

    QCoro::waitFor(toast->result());
    QVERIFY(clock.elapsed() >= 1000);
    QVERIFY(clock.elapsed() < 1500);
  }

  // Each toast closes on its own timer, and nothing else closes with it: not the
  // other toast, not a screen that was put in place meanwhile.
  void toastsCloseOnlyThemselves() {
    showToast(QStringLiteral("第一"));
    const QPointer<tk::Route> first = navigator_->dialogs().back();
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
    QApplication::processEvents();
    QLabel* text = toastText(longer);
    QVERIFY(text->height() > 2 * text->fontMetrics().height());  // wrapped
    QCOMPARE(text->alignment(), Qt::AlignCenter);
  }

  // A server's text is shown as it stands: tags and entities are text, not markup.
  void messagesAreShownLiterally_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("a tag") << "<b>登录失败</b>";
    QTest::newRow("starts like HTML") << "<html><body>Error 500</body></html>";
    QTest::newRow("an entity") << "a&lt;b.txt";
    QTest::newRow("a line break tag") << "第一行<br>第二行";
  }
  void messagesAreShownLiterally() {
    QFETCH(QString, message);
    showToast(message);
    QLabel* text = toastText(navigator_->dialogs().back());
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QCOMPARE(text->text(), message);
    // The dialogs' lines too (a file name, an error).
    CardDialog dialog{QStringLiteral("下载失败"), Qt::black, {dialogLine(message)}, {}};
    QPointer<tk::Route> route = showCardDialog(dialog);
    auto* line = route->widget()->findChildren<QLabel*>().back();
    QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(line->text(), message);
  }

  // Toasts and dialog cards stand centred in the window and show all of their
  // text, in narrow windows and wide ones.
  void cardsAreCentredAndWhole_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QString>("message");
    const QString longer = QStringLiteral("服务器的应答无法识别，请稍后再试或联系管理员。").repeated(6);
    for (int width : {800, 1200}) {
      QTest::newRow(qPrintable(QStringLiteral("%1, short").arg(width))) << width << QStringLiteral("登录失败");
      QTest::newRow(qPrintable(QStringLiteral("%1, long").arg(width))) << width << longer;
    }
  }
  void cardsAreCentredAndWhole() {
    QFETCH(int, windowWidth);
    QFETCH(QString, message);
    view_->resize(windowWidth, 700);
    tk::ScreenUtil::init(view_.get());
    QApplication::processEvents();
    showToast(message);
    QPointer<tk::Route> toast = navigator_->dialogs().back();
    QPointer<tk::Route> dialog = showCardDialog(
        {QStringLiteral("下载失败"), Qt::black, {dialogLine(message)}, {{QStringLiteral("确定"), {}, true}}});
    QApplication::processEvents();
    for (tk::Route* route : {toast.data(), dialog.data()}) {
      QWidget* overlay = route->widget();
      QWidget* card = overlay->findChild<QFrame*>(QStringLiteral("card"));
      QVERIFY(card);
      QVERIFY2(qAbs(card->geometry().center().x() - overlay->width() / 2) <= 1,
               qPrintable(QStringLiteral("card %1 in %2").arg(card->geometry().x()).arg(overlay->width())));
      QVERIFY(overlay->rect().contains(card->geometry()));
      // The whole text fits inside the card: the label is as high as its text needs.
      for (QLabel* text : card->findChildren<QLabel*>()) {
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY(card->rect().contains(text->geometry()));
      }
    }
  }

 private:
  std::unique_ptr<tk::ViewController> view_;
  tk::Navigator* navigator_ = nullptr;
};

QTEST_MAIN(ToastTest)
#include "test_toast.moc"
