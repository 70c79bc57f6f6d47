#pragma once

#include <QList>
#include <QWebEngineView>

#include <functional>

class QAction;
class QContextMenuEvent;

namespace mivra::host {

// The engine view with the application's context menu: what fits a mail
// client, in Chinese (no "save page", no "view source"); in a field, the
// spell checker's suggestions for a misspelled word and 检查拼写 (where its
// dictionary is there); then the application's own actions, then "检查元素"
// where developer tools are allowed.
class MailEngineView final : public QWebEngineView {
 public:
  // `extraActions` gives the application's actions; `inspect`, when set and
  // when `canInspect` says so, opens the developer tools.
  // `spellCheckToggled` hears of 检查拼写 turned on or off.
  MailEngineView(QWidget* parent, std::function<QList<QAction*>()> extraActions, std::function<void()> inspect,
                 std::function<bool()> canInspect = {}, std::function<void(bool on)> spellCheckToggled = {});

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::function<QList<QAction*>()> extraActions_;
  std::function<void()> inspect_;
  std::function<bool()> canInspect_;
  std::function<void(bool on)> spellCheckToggled_;
};

}  // namespace mivra::host
