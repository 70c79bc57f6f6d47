#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWebEngineView;

namespace mivra::host {

// Prints a view's page through Qt's print dialog: to a printer, or to a PDF
// file with the engine's own PDF, which keeps the text as text (a printer gets
// the pages drawn as pictures). One print at a time.
class PagePrinter final : public QObject {
 public:
  explicit PagePrinter(QWebEngineView* view);
  ~PagePrinter() override;

  // Opens the dialog; `done` runs once the print has ended: printed, failed or
  // cancelled. `finished` hears of each print that was not cancelled: printed
  // or not, and the PDF file it went to.
  void print(std::function<void()> done = {});
  std::function<void(bool printed, const QString& pdfFile)> finished;
  bool isPrinting() const { return printer_ != nullptr; }

 private:
  void finish(bool printed, const QString& pdfFile = {});

  QWebEngineView* view_;
  std::unique_ptr<QPrinter> printer_;  // while a print runs
  std::function<void()> done_;
};

}  // namespace mivra::host
