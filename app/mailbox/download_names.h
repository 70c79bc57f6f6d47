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

// Replaces each of < > : " / \ | ? * by "_".
QString _sanitizeFileName(const QString& name);

// True when `url` has a "filename=" parameter that names a file.
bool hasFileNameParameter(const QString& url);

// "download_" + milliseconds since the epoch + ".file".
QString fallbackFileName();

// Percent-decoding of a URI component, then strict UTF-8. With `plusIsSpace`
// (the query form) "+" stands for a space. Nothing when it cannot be decoded;
// `error` then says why.
std::optional<QString> decodeUriComponent(const QString& text, bool plusIsSpace, QString* error);

}  // namespace mivra
