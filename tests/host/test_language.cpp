/*
 * Opens a real save dialog through the host's file picker and checks that its buttons and labels
 * are Chinese. The picker's answer stays pending while the dialog is open, so the test inspects
 * the dialog first, then rejects it and collects an empty answer.
 */
#include "host/platform/native_plugins.h"
#include "host/process.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace mivra;

// Qt's own dialogs speak Chinese whatever the system's language. The test
// runs once per environment (tests/CMakeLists.txt): LANG=zh_CN.UTF-8, no
// language at all, and LANG=en_US.UTF-8.
class LanguageTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { host::installTranslations(); }

  void theSaveDialogSpeaksChinese() {
    QWidget parent;
    host::FilePickerPlugin picker(&parent);
    auto answer = picker.saveFile({QStringLiteral("保存文件"), QStringLiteral("报告.txt"), QDir::tempPath()});
    QFileDialog* dialog = nullptr;
    // The dialog may appear only once events run, so the search under the parent is repeated until
    // it is visible.
    QTRY_VERIFY((dialog = parent.findChild<QFileDialog*>()) && dialog->isVisible());

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    const QString save = buttons->button(QDialogButtonBox::Save) ? buttons->button(QDialogButtonBox::Save)->text()
                                                                 : buttons->buttons().first()->text();
    const QString cancel = buttons->button(QDialogButtonBox::Cancel)->text();
    const QString lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
    // translate() returns the English source text when it finds no translation, and that text
    // would fail the check for 已 below.
    const QString replace =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
    QVERIFY2(save.contains(QStringLiteral("保存")), qPrintable(save));
    QVERIFY2(cancel.contains(QStringLiteral("取消")), qPrintable(cancel));
    QVERIFY2(!lookIn.contains(QStringLiteral("Look in")), qPrintable(lookIn));
    QVERIFY2(replace.contains(QStringLiteral("已")), qPrintable(replace));
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    // Must come before waitFor(), which would otherwise wait on a dialog that nobody closes.
    dialog->reject();
    QVERIFY(!QCoro::waitFor(answer).has_value());
  }
};

QTEST_MAIN(LanguageTest)
#include "test_language.moc"
