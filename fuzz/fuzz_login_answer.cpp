// The login answer reader and the mask of its debug line.
#include "app/session/login_request.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const mivra::LoginAnswer answer = mivra::readLoginAnswer(text);
  if (answer.kind != mivra::LoginAnswer::Kind::Token && !answer.clientToken.isEmpty()) std::abort();
  const QString masked = mivra::maskLoginAnswer(text);
  // A plain token (no escapes) never survives the mask in its member.
  if (answer.kind == mivra::LoginAnswer::Kind::Token && !answer.clientToken.isEmpty() &&
      !answer.clientToken.contains(u'"') && !answer.clientToken.contains(u'\\') &&
      masked.contains(QStringLiteral("\"ClientToken\":\"") + answer.clientToken + u'"')) {
    std::abort();
  }
  return 0;
}
