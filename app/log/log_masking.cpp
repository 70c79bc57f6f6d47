/*
 * Masks client tokens in a copy of the text, using a pattern built once and kept.
 */
#include "app/log/log_masking.h"

#include <QRegularExpression>

namespace mivra {

QString maskClientToken(const QString& text) {
  static const QRegularExpression token(QStringLiteral("ClientToken=[^&]*"));
  QString masked = text;
  return masked.replace(token, QStringLiteral("ClientToken=") + QLatin1String(kSecretMask));
}

}  // namespace mivra
