#pragma once

#include <QString>

#include <optional>

namespace mivra {

// The name proposed for a download, taken from the URL's "filename=" parameter:
// extracted still encoded, decoded, and cleaned of the characters a file name
// must not hold; the fallback name when there is none.
QString _getFileNameFromUrl(const QString& url);

// Decodes a percent-encoded name (direct, then with "+" as space, then leniently);
// the input itself when no stage can.
QString _safeDecodeFilename(const QString& encoded);

// RFC 2047 encoded words (=?UTF-8?Q?caf=C3=A9?=, GB18030 ones too) decoded
// in place; a word that cannot be decoded stays as it is.
QString decodeHeaderWords(const QString& text);

// Replaces each of < > : " / \ | ? * by "_".
QString _sanitizeFileName(const QString& name);

// True when `url` has a "filename=" parameter that names a file.
bool hasFileNameParameter(const QString& url);

// "download_" + milliseconds since the epoch + ".file".
QString fallbackFileName();

// The name that the save dialog proposes for a download from `url`: the URL's
// own (its "filename=" parameter) where it names one; otherwise the name the
// server gave, `suggested` (the engine's reading of the answer's
// Content-Disposition, or a link's download attribute), where it is more than
// the engine's guess from the address; otherwise the fallback name. Whatever
// it comes from, it is cleaned (cleanFileName). `offeredBy` says who gave
// the name on the console where that is not the mail server
// ("来自 127.0.0.1:8082 的文件").
QString proposeFileName(const QString& url, const QString& suggested, const QString& offeredBy = {});

// `name` made safe to propose, wherever it came from: the nine characters of
// _sanitizeFileName and control characters replaced by "_", bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069) removed, no leading dot (no
// hidden file), no spaces at its ends, at most 200 characters, its extension
// kept when a long name is cut. Nothing when no name remains.
std::optional<QString> cleanFileName(const QString& name);

// A name that the server gave, made a file name: decoded where it is still
// encoded (RFC 2047 words, an RFC 5987 value), then cleaned (cleanFileName).
// Nothing when no name remains.
std::optional<QString> serverFileName(const QString& name);

// The file name of a Content-Disposition header (RFC 6266): "filename*" (RFC
// 5987 and RFC 2231, continuations too) before "filename"; a quoted or plain
// "filename", its RFC 2047 encoded words decoded (UTF-8, GBK, GB18030 and
// whatever else the system's converters know), and raw bytes read as UTF-8,
// else GB18030. Nothing when the header names no file.
std::optional<QString> contentDispositionFileName(const QByteArray& header);

// Percent-decoding of a URI component, then strict UTF-8. With `plusIsSpace`
// (the query form) "+" stands for a space. Nothing when it cannot be decoded;
// `error` then says why.
std::optional<QString> decodeUriComponent(const QString& text, bool plusIsSpace, QString* error);

}  // namespace mivra
