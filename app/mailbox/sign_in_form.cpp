#include "app/mailbox/sign_in_form.h"

#include <QFile>

namespace mivra {

QString signInFormScript() {
  // Compiled in (mailbox/scripts/mailbox_scripts.qrc): it is there.
  QFile file(QStringLiteral(":/mailbox/scripts/sign_in_form.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace mivra
