#include "host/webengine/page_printer.h"

#include "toolkit/debug_print.h"
#include "toolkit/file_modes.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace mivra::host {

PagePrinter::PagePrinter(QWebEngineView* view) : QObject(view), view_(view) {
  connect(view_, &QWebEngineView::printFinished, this, [this](bool printed) { finish(printed); });
  connect(view_->page(), &QWebEnginePage::pdfPrintingFinished, this,
          [this](const QString& file, bool printed) { finish(printed, file); });
}

PagePrinter::~PagePrinter() = default;

void PagePrinter::print(std::function<void()> done) {
  if (printer_) return;  // one print at a time
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  done_ = std::move(done);
  // A child of the view: it goes with the view, which owns the printer.
  auto* dialog = new QPrintDialog(printer_.get(), view_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted) {
      printer_.reset();
      if (done_) std::exchange(done_, nullptr)();
    } else if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty()) {
      view_->page()->printToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges());
    } else {
      view_->print(printer_.get());  // printFinished releases the printer
    }
  });
  dialog->open();
}

void PagePrinter::finish(bool printed, const QString& pdfFile) {
  if (!printed) tk::debugPrint(QStringLiteral("打印失败"));
  // A PDF is the user's own file, with the modes his other files get.
  if (printed && !pdfFile.isEmpty()) tk::giveUsualFileMode(pdfFile);
  printer_.reset();
  if (finished) finished(printed, pdfFile);
  if (done_) std::exchange(done_, nullptr)();
}

}  // namespace mivra::host
