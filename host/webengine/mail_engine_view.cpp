/*
 * Builds a new context menu for each request, from what the engine says lies under the pointer:
 * editing items in a field, otherwise copy items for the selection, link or image. The
 * application's actions and the inspect item follow. The menu is shown without waiting, so the
 * choice arrives later through signals, and the handlers act on the page as it is then.
 */
#include "host/webengine/mail_engine_view.h"

#include "host/webengine/spell_check.h"
#include "toolkit/debug_print.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace mivra::host {

MailEngineView::MailEngineView(QWidget* parent, std::function<QList<QAction*>()> extraActions,
                               std::function<void()> inspect, std::function<bool()> canInspect,
                               std::function<void(bool on)> spellCheckToggled)
    : QWebEngineView(parent),
      extraActions_(std::move(extraActions)),
      inspect_(std::move(inspect)),
      canInspect_(std::move(canInspect)),
      spellCheckToggled_(std::move(spellCheckToggled)) {}

void MailEngineView::contextMenuEvent(QContextMenuEvent* event) {
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  // Without the engine's description of the spot there is nothing to build from, so no menu opens.
  if (!request) return;
  // A window of its own, with no parent widget: a screen reader reads it
  // among the application's windows (host/accessibility.h), its parent
  // being the application. It goes with the view all the same.
  auto* menu = new QMenu;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
  // Whatever chose an item (a click, a key, a screen reader's action on
  // it), the menu closes, as after a click.
  connect(menu, &QMenu::triggered, menu, &QMenu::close);
  // Adds an item with our own text in place of the engine's action. Whether it is enabled is
  // copied once, as the menu is built; choosing it triggers the engine's action on the page.
  const auto add = [this, menu](QWebEnginePage::WebAction action, const QString& text) {
    QAction* engine = page()->action(action);
    QAction* item = menu->addAction(text);
    item->setEnabled(engine->isEnabled());
    connect(item, &QAction::triggered, this, [this, action] { page()->triggerAction(action); });
  };
  if (request->isContentEditable()) {
    // A misspelled word: the spell checker's suggestions first.
    if (!request->misspelledWord().isEmpty()) {
      const QStringList suggestions = request->spellCheckerSuggestions();
      tk::debugPrint(QStringLiteral("拼写建议: %1 个").arg(suggestions.size()));
      // At most five are offered: of eight suggestions the first five appear, though the debug
      // line says eight.
      for (const QString& suggestion : suggestions.mid(0, 5)) {
        QAction* item = menu->addAction(suggestion);
        // The word is captured by value, as the list is gone by the time an item is chosen.
        connect(item, &QAction::triggered, this, [this, suggestion] { page()->replaceMisspelledWord(suggestion); });
      }
      if (suggestions.isEmpty()) menu->addAction(QStringLiteral("没有拼写建议"))->setEnabled(false);
      menu->addSeparator();
    }
    add(QWebEnginePage::Undo, QStringLiteral("撤销"));
    menu->addSeparator();
    add(QWebEnginePage::Cut, QStringLiteral("剪切"));
    add(QWebEnginePage::Copy, QStringLiteral("复制"));
    add(QWebEnginePage::Paste, QStringLiteral("粘贴"));
    menu->addSeparator();
    add(QWebEnginePage::SelectAll, QStringLiteral("全选"));
    // Only where the spell checker can work at all.
    if (!spellCheckDictionary().file.isEmpty()) {
      QWebEngineProfile* profile = page()->profile();
      QAction* spelling = menu->addAction(QStringLiteral("检查拼写"));
      spelling->setCheckable(true);
      // Set before toggled is connected, so that showing the present state does not count as the
      // user's change.
      spelling->setChecked(profile->isSpellCheckEnabled());
      connect(spelling, &QAction::toggled, this, [this, profile](bool on) {
        useSpellCheck(profile, on);
        if (spellCheckToggled_) spellCheckToggled_(on);
      });
    }
  } else {
    if (!request->selectedText().isEmpty()) add(QWebEnginePage::Copy, QStringLiteral("复制"));
    if (!request->linkUrl().isEmpty()) add(QWebEnginePage::CopyLinkToClipboard, QStringLiteral("复制链接地址"));
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
      add(QWebEnginePage::CopyImageToClipboard, QStringLiteral("复制图片"));
    }
    // Navigation items appear only when there was no selection, link or image to copy.
    if (menu->isEmpty()) {
      add(QWebEnginePage::Back, QStringLiteral("后退"));
      add(QWebEnginePage::Forward, QStringLiteral("前进"));
      add(QWebEnginePage::Reload, QStringLiteral("重新加载"));
    }
  }
  // Asked for at each opening. addActions() does not take ownership, so these actions outlive the
  // menu.
  const QList<QAction*> extra = extraActions_ ? extraActions_() : QList<QAction*>();
  if (!extra.isEmpty()) {
    menu->addSeparator();
    menu->addActions(extra);
  }
  // An empty canInspect_ means yes; an empty inspect_ leaves the item out.
  if (inspect_ && (!canInspect_ || canInspect_())) {
    menu->addSeparator();
    QAction* inspect = menu->addAction(QStringLiteral("检查元素"));
    connect(inspect, &QAction::triggered, this, [this] {
      // The tools are opened first, so that they are there to show the element.
      inspect_();
      page()->triggerAction(QWebEnginePage::InspectElement);
    });
  }
  // popup() returns at once, which is why the menu lives on the heap and deletes itself on
  // closing.
  menu->popup(event->globalPos());
}

}  // namespace mivra::host
