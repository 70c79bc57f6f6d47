#pragma once

// The file half of a download: where the engine writes it, the check of what
// arrived, and the file put in place whole.

#include "app/mailbox/download_transfer.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>
#include <optional>

namespace mivra {

// A file system failure in plain words, by its errno.
QString describeFileError(int error);

// Makes the folder of `savePath` ready for a download: created with its
// parents, and writable. What went wrong when it is not.
std::optional<TransferOutcome> prepareSaveFolder(const QString& savePath);

// Where the engine writes a download that is to end at `savePath`: beside it,
// under its name and ".mivra-part" ("报告.pdf.mivra-part", a number before
// the ending where that is taken), which a user who finds it understands;
// renamed over `savePath` at the end. For a device or a pipe that the user
// chose, in the system's temporary folder. Never a hidden name.
QString asidePathFor(const QString& savePath);

// The journal of the part files being written, in `directory` (the profile):
// a download that a crash or a power cut ends leaves its part file, which the
// next start removes, wherever it is. Without a journal (none set), nothing
// is kept.
void setPartJournal(const QString& directory);
// A download is about to write to `part` (asidePathFor), or has ended: its
// part file is gone, or has become the saved file.
void notePartFile(const QString& part);
void forgetPartFile(const QString& part);
// Removes the part files that the journal names (and what the engine wrote
// beside them), as long as they are ours (a name that ends in ".mivra-part"),
// and empties it. How many it removed.
int removeLeftPartFiles();

// True for a web page's type (text/html, application/xhtml+xml).
bool isWebPageType(const QString& mimeType);

// Whether the bytes that came are a web page where a file was offered: an
// HTML type under a name that is not a page's. `signInPage` when it holds a
// password field (read from its first bytes, `start`).
struct PageCheck {
  bool webPage = false;
  bool signInPage = false;
};
PageCheck checkWebPageInstead(const QString& mimeType, const QString& fileName, const QByteArray& start);

// Puts the finished file at `aside` in `savePath`'s place: flushed to disk
// (fdatasync), then renamed over it in one step, the folder flushed after.
// A device or a pipe at `savePath` is written as it is. What went wrong when
// it cannot; `aside` is left for the caller to remove.
std::optional<TransferOutcome> putInPlace(const QString& aside, const QString& savePath);

}  // namespace mivra
