#pragma once

#include "toolkit/export.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace mivra::tk {

// A dialog that a page's script asks for: alert(), confirm(), prompt(), or the
// question before leaving a page that asked for it (beforeunload).
struct ScriptDialog {
  enum class Kind { Alert, Confirm, Prompt, LeavePage };
  Kind kind = Kind::Alert;
  QString message;      // the page's own text; empty for LeavePage
  QString defaultText;  // what a prompt's field starts with
};

struct ScriptDialogAnswer {
  bool accepted = false;  // OK (or leave); false for cancel, or a dialog closed another way
  QString text;           // what the user typed into a prompt
};

// Shows a script dialog and answers when the user has.
using ScriptDialogHandler = std::function<QCoro::Task<ScriptDialogAnswer>(ScriptDialog)>;

enum class ConsoleLevel { Info, Warning, Error };

// An embedded web view, as the web view plugin's native half provides it.
class MIVRA_TK_EXPORT WebView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~WebView() override;

  virtual void load(const QUrl& url) = 0;
  virtual QUrl url() const = 0;
  virtual bool canGoBack() const = 0;
  // Goes back one entry in the history, without waiting for the page.
  virtual void goBack() = 0;
  virtual bool canGoForward() const = 0;
  virtual void goForward() = 0;
  virtual void reload() = 0;

  // The page's zoom: 1.0 is 100 %.
  virtual double zoomFactor() const = 0;
  virtual void setZoomFactor(double factor) = 0;

  // Finds `text` in the page with the engine's own find: the next match, or
  // the previous one when `backward`, every match highlighted. `found` gets
  // the active match (from 1) and the number of matches. Empty text ends the
  // search and clears the highlight.
  virtual void find(const QString& text, bool backward, std::function<void(int active, int count)> found) = 0;

  // Opens the print dialog for the page and prints it through the engine
  // (to a printer, or to a PDF file).
  virtual void print() = 0;

  // Who answers the page's script dialogs. Without one, an alert is taken as
  // read and every question is answered with cancel.
  void setScriptDialogHandler(ScriptDialogHandler handler) { scriptDialogs_ = std::move(handler); }
  const ScriptDialogHandler& scriptDialogHandler() const { return scriptDialogs_; }

 signals:
  void loadStarted(const QUrl& url);
  // 0 to 100.
  void progressChanged(int percent);
  // The load has ended, whether it succeeded, failed or was stopped.
  void loadStopped(const QUrl& url);
  // The page asked for a download. The engine's own download has already been
  // cancelled; `url` is the URL as fully encoded text, escapes untouched.
  void downloadRequested(const QString& url, const QString& suggestedFileName);
  // A link or script asked for a new window (target=_blank, window.open). The
  // view opens nothing by itself.
  void newWindowRequested(const QUrl& url);
  // A message the page wrote to its console; `source` is the script's URL.
  void consoleMessage(mivra::tk::ConsoleLevel level, const QString& message, int line, const QString& source);

 private:
  ScriptDialogHandler scriptDialogs_;
};

}  // namespace mivra::tk
