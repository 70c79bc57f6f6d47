#include "app/mailbox/download_names.h"

#include "app/net/masking.h"

#include "toolkit/debug_print.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace mivra {

namespace {

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<QString> decodeUriComponent(const QString& text, bool plusIsSpace, QString* error) {
  const auto failWith = [error](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  bool plain = !text.contains(u'%') && !(plusIsSpace && text.contains(u'+'));
  for (QChar c : text) {
    if (c.unicode() > 0x7F) {
      plain = false;
      break;
    }
  }
  if (plain) return text;

  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() > 0x7F) return failWith(QStringLiteral("第 %1 个字符不是 ASCII 字符").arg(i));
    if (c == u'%') {
      if (i + 2 >= text.size()) {
        return failWith(QStringLiteral("第 %1 个字符处的百分号编码不完整").arg(i));
      }
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return failWith(QStringLiteral("第 %1 个字符处的百分号编码无效").arg(i));
      bytes.append(char(high * 16 + low));
      i += 2;
    } else if (plusIsSpace && c == u'+') {
      bytes.append(' ');
    } else {
      bytes.append(char(c.unicode()));
    }
  }
  // Stateless: a sequence cut off at the end is an error too, not left pending.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(bytes);
  if (utf8.hasError()) return failWith(QStringLiteral("解码后的字节不是合法的 UTF-8"));
  return decoded;
}

QString fallbackFileName() {
  return QStringLiteral("download_%1.file").arg(QDateTime::currentMSecsSinceEpoch());
}

QString _safeDecodeFilename(const QString& encoded) {
  QString error;
  if (auto direct = decodeUriComponent(encoded, false, &error)) return *direct;
  tk::debugPrint(QStringLiteral("直接解码失败: ") + error);

  QString spaced = encoded;
  spaced.replace(u'+', u' ');
  if (auto stepwise = decodeUriComponent(spaced, true, &error)) return *stepwise;
  tk::debugPrint(QStringLiteral("分步解码失败: ") + error);

  // The lenient stage decodes exactly as the direct one: a name that failed
  // there fails again, so a name that cannot be decoded always leaves all three
  // debug lines behind, the record that every way was tried.
  if (auto lenient = decodeUriComponent(encoded, false, &error)) return *lenient;
  tk::debugPrint(QStringLiteral("宽松解码失败: ") + error);
  return encoded;
}

QString _sanitizeFileName(const QString& name) {
  static const QRegularExpression forbidden(QStringLiteral(R"([<>:"/\\|?*])"));
  QString clean = name;
  return clean.replace(forbidden, QStringLiteral("_"));
}

namespace {

const QRegularExpression& fileNameParameter() {
  // QRegularExpression, not std::regex: its matcher does not recurse per
  // character, so a very long URL cannot exhaust the stack.
  static const QRegularExpression parameter(QStringLiteral("filename=([^&]+)"));
  return parameter;
}

QString fileNameFromUrl(const QString& url) {
  const QUrl parsed(url, QUrl::TolerantMode);
  if (!parsed.isValid()) {
    tk::debugPrint(QStringLiteral("文件名提取错误: ") + maskClientToken(parsed.errorString()));
    return fallbackFileName();
  }
  const QRegularExpressionMatch match = fileNameParameter().match(url);
  if (!match.hasMatch()) return fallbackFileName();
  const QString encoded = match.captured(1);
  tk::debugPrint(QStringLiteral("手动提取的编码文件名: ") + encoded);
  const QString decoded = _safeDecodeFilename(encoded);
  tk::debugPrint(QStringLiteral("解码后的文件名: ") + decoded);
  return _sanitizeFileName(decoded);
}

}  // namespace

bool hasFileNameParameter(const QString& url) { return fileNameParameter().match(url).hasMatch(); }

QString _getFileNameFromUrl(const QString& url) {
  try {
    return fileNameFromUrl(url);
  } catch (const std::exception& error) {
    tk::debugPrint(QStringLiteral("文件名提取错误: ") + QString::fromUtf8(error.what()));
    return fallbackFileName();
  }
}

}  // namespace mivra
