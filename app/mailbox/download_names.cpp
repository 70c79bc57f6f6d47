/*
 * Works out the name under which a download is offered, from the engine's suggestion or the
 * address, and decodes the header forms a name can arrive in. proposeFileName prefers a filename=
 * value in the address; without one, a suggestion that says more than the address goes through
 * serverFileName. Both ways end in cleanFileName, and a name made from the clock stands in when
 * nothing usable is left. contentDispositionFileName is a separate entry for a raw header and
 * returns its name uncleaned. Nothing is kept between calls but constant patterns and lists.
 */
#include "app/mailbox/download_names.h"

#include "app/log/log_masking.h"

#include "toolkit/debug_print.h"

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace mivra {

namespace {

// -1 marks a character that is no hex digit; the decoder tests for it before it combines two
// digits.
int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// Strict: one bad escape, raw non-ASCII character or invalid UTF-8 sequence fails the whole text.
// `error` may be null and is written only on failure.
std::optional<QString> decodeUriComponent(const QString& text, bool plusIsSpace, QString* error) {
  const auto failWith = [error](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Text with nothing to decode is returned as it came. A non-ASCII character rules this shortcut
  // out, so that the loop below can reject it with its position.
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
      // Two digits must follow the percent sign: in "a%4" it stands at 1, and 1 + 2 reaches the
      // size 3, so the escape is incomplete.
      if (i + 2 >= text.size()) {
        return failWith(QStringLiteral("第 %1 个字符处的百分号编码不完整").arg(i));
      }
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return failWith(QStringLiteral("第 %1 个字符处的百分号编码无效").arg(i));
      // Bytes are gathered first and decoded together, because one character may span several
      // escapes: "%E6%8A%A5" gives three bytes and a single character.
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
  // decode() returns a lazy object, and the conversion runs when it becomes a QString. With `auto`
  // here, hasError() would be asked before anything was decoded.
  QString decoded = utf8.decode(bytes);
  if (utf8.hasError()) return failWith(QStringLiteral("解码后的字节不是合法的 UTF-8"));
  return decoded;
}

QString fallbackFileName() { return QStringLiteral("download_%1.file").arg(QDateTime::currentMSecsSinceEpoch()); }

// Never fails: text that no stage can decode comes back unchanged. The direct stage keeps a plus
// sign, so "a+b.pdf" stays "a+b.pdf".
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

// Each forbidden character gets its own underscore: "a/b:c.txt" becomes "a_b_c.txt". Leading dots
// and control characters are left to cleanFileName.
QString _sanitizeFileName(const QString& name) {
  static const QRegularExpression forbidden(QStringLiteral(R"([<>:"/\\|?*])"));
  QString clean = name;
  return clean.replace(forbidden, QStringLiteral("_"));
}

namespace {

// At least one character must follow the equals sign, so "filename=&id=1" counts as having no
// name.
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
  // Matched on the raw address, with its escapes still in place: in "filename=a%26b.pdf" the
  // encoded ampersand does not end the value, and decoding then gives "a&b.pdf".
  const QRegularExpressionMatch match = fileNameParameter().match(url);
  if (!match.hasMatch()) return fallbackFileName();
  const QString encoded = match.captured(1);
  tk::debugPrint(QStringLiteral("手动提取的编码文件名: ") + encoded);
  const QString decoded = _safeDecodeFilename(encoded);
  tk::debugPrint(QStringLiteral("解码后的文件名: ") + decoded);
  // Sanitised after decoding, since an encoded "%2F" turns into a slash only there.
  return _sanitizeFileName(decoded);
}

}  // namespace

bool hasFileNameParameter(const QString& url) { return fileNameParameter().match(url).hasMatch(); }

namespace {

constexpr qsizetype kLongestName = 200;  // characters; well inside a file system's 255 bytes

// Text in `charset`, or nothing when no converter knows it.
std::optional<QString> decodeCharset(const QByteArray& bytes, const QByteArray& charset) {
  QByteArray name = charset.trimmed().toLower();
  if (const qsizetype star = name.indexOf('*'); star >= 0) name.truncate(star);  // RFC 2231 language
  if (name == "gb2312" || name == "gbk") name = "gb18030";  // its superset, as mail programs mean it
  QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
  if (!decoder.isValid()) return std::nullopt;
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// Raw header bytes: UTF-8 when they are, else GB18030 (what Chinese mail
// programs send), else Latin-1.
QString decodeRaw(const QByteArray& bytes) {
  // The order matters: UTF-8 rejects most text in other encodings, while Latin-1 accepts any byte
  // and so has to come last. It also serves when Qt has no GB18030 converter.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  if (std::optional<QString> gb = decodeCharset(bytes, "gb18030")) return *gb;
  return QString::fromLatin1(bytes);
}

QByteArray percentDecoded(const QByteArray& text) { return QByteArray::fromPercentEncoding(text); }

// RFC 5987 / 2231: charset'language'percent-encoded; nothing when malformed.
std::optional<QString> decodeExtendedValue(const QByteArray& value) {
  // For "UTF-8'en'a%20b.txt" the quotes stand at 5 and 8: the charset is "UTF-8", the language is
  // dropped, and the rest decodes to "a b.txt".
  const qsizetype first = value.indexOf('\'');
  const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
  if (second < 0) return std::nullopt;
  return decodeCharset(percentDecoded(value.mid(second + 1)), value.left(first));
}

// RFC 2047 encoded words (=?charset?B|Q?text?=) decoded in place; white
// space between two of them goes, as the RFC says; a word that cannot be
// decoded stays as it is.
QString decodeEncodedWords(const QString& text) {
  static const QRegularExpression word(QStringLiteral(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)"));
  static const QRegularExpression between(QStringLiteral(R"((\?=)\s+(=\?))"));
  QString joined = text;
  joined.replace(between, QStringLiteral("\\1\\2"));
  QString result;
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = word.globalMatch(joined);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    result += joined.mid(last, match.capturedStart() - last);
    last = match.capturedEnd();
    const QByteArray encoded = match.captured(3).toLatin1();
    QByteArray bytes;
    if (match.captured(2).compare(u"B", Qt::CaseInsensitive) == 0) {
      // Aborting on bad Base64 lets a damaged word stay visible as written, where the lenient
      // decoder would skip characters and yield wrong bytes.
      const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) {
        result += match.captured(0);
        continue;
      }
      bytes = *decoded;
    } else {
      QByteArray spaced = encoded;
      // The Q form escapes with "=" and writes a space as "_". Underscores are replaced before
      // decoding, so that one sent as "=5F" survives as an underscore.
      bytes = QByteArray::fromPercentEncoding(spaced.replace('_', ' '), '=');
    }
    const std::optional<QString> decoded = decodeCharset(bytes, match.captured(1).toLatin1());
    result += decoded ? *decoded : match.captured(0);
  }
  return result + joined.mid(last);
}

// The parameters of a header value, names lower-cased, quoted strings unquoted.
QList<std::pair<QByteArray, QByteArray>> headerParameters(const QByteArray& header) {
  // A list, not a map, keeps the header's order and its duplicates for the caller to choose from.
  // Whatever precedes the first semicolon is skipped; without a semicolon the list is empty.
  QList<std::pair<QByteArray, QByteArray>> parameters;
  qsizetype i = header.indexOf(';');
  while (i >= 0 && i < header.size()) {
    ++i;  // past ';'
    const qsizetype equals = header.indexOf('=', i);
    const qsizetype nextSemicolon = header.indexOf(';', i);
    // A part without an equals sign of its own is passed over; otherwise its text would run into
    // the next parameter's name. At the last part, i becomes -1 and the loop ends.
    if (equals < 0 || (nextSemicolon >= 0 && nextSemicolon < equals)) {
      i = nextSemicolon;
      continue;
    }
    const QByteArray name = header.mid(i, equals - i).trimmed().toLower();
    qsizetype j = equals + 1;
    while (j < header.size() && (header[j] == ' ' || header[j] == '\t')) ++j;
    QByteArray value;
    if (j < header.size() && header[j] == '"') {
      // Inside quotes a semicolon belongs to the value and a backslash takes the next character
      // literally. A missing closing quote lets the value run to the header's end.
      for (++j; j < header.size() && header[j] != '"'; ++j) {
        if (header[j] == '\\' && j + 1 < header.size()) ++j;
        value += header[j];
      }
      i = header.indexOf(';', j);
    } else {
      const qsizetype end = header.indexOf(';', j);
      value = header.mid(j, end < 0 ? -1 : end - j).trimmed();
      i = end;
    }
    parameters.append({name, value});
  }
  return parameters;
}

// No suffix counts as a script too: an address ending in "/attachment" tells nothing of the file's
// type.
bool isServerScript(const QString& suffix) {
  static const QStringList scripts = {QStringLiteral("php"), QStringLiteral("asp"), QStringLiteral("aspx"),
                                      QStringLiteral("jsp"), QStringLiteral("cgi"), QStringLiteral("pl"),
                                      QStringLiteral("py"),  QStringLiteral("do"),  QStringLiteral("action")};
  return suffix.isEmpty() || scripts.contains(suffix.toLower());
}

// True when `suggested` is what the engine makes of the address alone (its
// last path segment, or the host) and says nothing of the file.
bool onlyRepeatsTheAddress(const QString& suggested, const QString& url) {
  const QUrl parsed = QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode);
  if (suggested == parsed.host() || suggested == u"download") return true;
  const QString segment = parsed.fileName(QUrl::FullyDecoded);
  const qsizetype dot = segment.lastIndexOf(u'.');
  // "getfile.php" from an address ending in "/getfile.php" is thrown away, but "report.pdf" from
  // "/report.pdf" is kept, as its ending describes a file.
  return suggested == segment && isServerScript(dot < 0 ? QString() : segment.mid(dot + 1));
}

}  // namespace

QString decodeHeaderWords(const QString& text) { return decodeEncodedWords(text); }

std::optional<QString> contentDispositionFileName(const QByteArray& header) {
  const auto parameters = headerParameters(header);
  // filename* first, then its RFC 2231 continuations, then plain filename.
  for (const auto& [name, value] : parameters) {
    if (name == "filename*") {
      // A malformed or empty value is no final answer: the search goes on to the weaker forms.
      if (std::optional<QString> decoded = decodeExtendedValue(value); decoded && !decoded->isEmpty()) return decoded;
    }
  }
  // Sorted by number, so the pieces may arrive in any order; a repeated number overwrites the
  // earlier piece.
  QMap<int, std::pair<QByteArray, bool>> pieces;  // number → value, extended
  static const QRegularExpression piece(QStringLiteral(R"(^filename\*(\d{1,3})(\*?)$)"));
  for (const auto& [name, value] : parameters) {
    const QRegularExpressionMatch match = piece.match(QString::fromLatin1(name));
    if (match.hasMatch()) pieces.insert(match.captured(1).toInt(), {value, !match.captured(2).isEmpty()});
  }
  // Piece 0 has to be there, because it alone can name the charset.
  if (!pieces.isEmpty() && pieces.firstKey() == 0) {
    QByteArray charset;
    QByteArray bytes;
    for (auto it = pieces.cbegin(); it != pieces.cend(); ++it) {
      QByteArray value = it->first;
      if (it.key() == 0 && it->second) {
        const qsizetype first = value.indexOf('\'');
        const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
        // Leaves `bytes` empty, so the joined name is empty and the plain filename gets its turn.
        if (second < 0) break;
        charset = value.left(first);
        value = value.mid(second + 1);
      }
      // Joined as bytes before any charset decoding, since a character may be split between
      // pieces: "%E6%8A" in one and "%A5.pdf" in the next.
      bytes += it->second ? percentDecoded(value) : value;
    }
    const std::optional<QString> joined =
        charset.isEmpty() ? std::optional(decodeRaw(bytes)) : decodeCharset(bytes, charset);
    if (joined && !joined->isEmpty()) return joined;
  }
  for (const auto& [name, value] : parameters) {
    if (name == "filename" && !value.isEmpty()) return decodeEncodedWords(decodeRaw(value));
  }
  return std::nullopt;
}

// Returns nothing when no character is left, as for "..."; the caller then has to find another
// name.
std::optional<QString> cleanFileName(const QString& name) {
  QString clean = _sanitizeFileName(name);
  for (QChar& c : clean) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) c = u'_';
  }
  // Bidirectional controls, which make "invoice\u202Efdp.exe" show as
  // "invoiceexe.pdf", go.
  clean.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
  });
  // No hidden file, no name of dots alone, no spaces at the ends.
  while (!clean.isEmpty() && (clean.front() == u'.' || clean.front().isSpace())) clean.remove(0, 1);
  // Leading dots are stripped only after the bidirectional controls are gone, or a control in
  // front of a dot would hide it from that loop.
  clean = clean.trimmed();
  if (clean.isEmpty()) return std::nullopt;
  if (clean.size() > kLongestName) {
    const qsizetype dot = clean.lastIndexOf(u'.');
    // An ending of up to 16 characters, dot included, survives the cut: a 250-character name in
    // ".pdf" keeps 196 characters and the ending, 200 in all. A longer ending is cut like the
    // rest.
    const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    qsizetype keep = kLongestName - extension.size();
    if (clean.at(keep - 1).isHighSurrogate()) --keep;  // a character is not cut in half
    clean = clean.left(keep) + extension;
  }
  return clean;
}

std::optional<QString> serverFileName(const QString& name) {
  QString decoded = name;
  static const QRegularExpression extended(QStringLiteral(R"(^[A-Za-z0-9_-]+'[A-Za-z-]*'.+$)"));
  if (extended.match(decoded).hasMatch()) {
    // An ordinary name can fit the pattern: "rock'n'roll.mp3" reads as charset "rock", which no
    // converter knows, so the name stays as it was.
    if (std::optional<QString> value = decodeExtendedValue(decoded.toLatin1())) decoded = *value;
  }
  if (decoded.contains(QLatin1String("=?"))) decoded = decodeEncodedWords(decoded);
  return cleanFileName(decoded);
}

// `offeredBy` only changes the debug line, never the name.
QString proposeFileName(const QString& url, const QString& suggested, const QString& offeredBy) {
  if (!hasFileNameParameter(url) && !suggested.isEmpty() && !onlyRepeatsTheAddress(suggested, url)) {
    if (std::optional<QString> name = serverFileName(suggested)) {
      tk::debugPrint(
          (offeredBy.isEmpty() ? QStringLiteral("服务器提供的文件名: ") : offeredBy + QStringLiteral("，其文件名: ")) +
          *name);
      return *name;
    }
  }
  // The address's name is cleaned as the server's is.
  const QString fromUrl = _getFileNameFromUrl(url);
  const std::optional<QString> clean = cleanFileName(fromUrl);
  // An unchanged name, a clock-made one included, returns without the debug line about cleaning.
  if (clean && *clean == fromUrl) return fromUrl;
  const QString proposed = clean ? *clean : fallbackFileName();
  tk::debugPrint(QStringLiteral("清理后的文件名: ") + proposed);
  return proposed;
}

// Turns a standard exception into the clock-made name, so that a failed extraction still leaves a
// name to propose.
QString _getFileNameFromUrl(const QString& url) {
  try {
    return fileNameFromUrl(url);
  } catch (const std::exception& error) {
    tk::debugPrint(QStringLiteral("文件名提取错误: ") + QString::fromUtf8(error.what()));
    return fallbackFileName();
  }
}

}  // namespace mivra
