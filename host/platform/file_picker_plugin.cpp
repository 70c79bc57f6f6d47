/*
 * Runs a save dialog as a coroutine: the dialog opens over the view's window, the coroutine waits
 * for it to finish, and the caller gets the chosen path, or no value after a cancel.
 */
#include "host/platform/native_plugins.h"

#include <QCoroSignal>
#include <QFileDialog>

namespace mivra::host {

void FilePickerPlugin::registerWithRegistrar(tk::PluginRegistrar* registrar) {
  registrar->publish(std::make_unique<FilePickerPlugin>(registrar->view()));
}

QCoro::Task<std::optional<QString>> FilePickerPlugin::saveFile(tk::SaveFileRequest request) {
  QPointer<QFileDialog> dialog =
      new QFileDialog(view_ ? view_->window() : nullptr, request.title, request.initialDirectory);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(request.fileName);
  dialog->open();
  const int outcome = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<QString> path;
  // The window that owns the dialog can delete it during the wait, so it is used only while the
  // guarded pointer still holds it.
  if (dialog) {
    const QStringList chosen = dialog->selectedFiles();
    if (outcome == QDialog::Accepted && !chosen.isEmpty()) path = chosen.first();
    dialog->deleteLater();
  }
  co_return path;
}

}  // namespace mivra::host
