#pragma once

#include <QString>

namespace mivra {

// What stands in the place of a secret in a debug line or a message.
inline constexpr char kSecretMask[] = "******";

// `text` with the value of every "ClientToken=" parameter (up to the next "&" or
// the end) replaced by the mask.
QString maskClientToken(const QString& text);

}  // namespace mivra
