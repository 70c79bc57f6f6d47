#pragma once

#include "app/settings/logic.h"

#include <QObject>

#include <functional>

namespace mivra {

// Removes what the mailbox kept on this machine of an account that is gone
// (删除, or another account saved in its place): the web engine's cookies,
// disk cache and visited links, the storage of its mail server's pages, and
// the mailbox's zoom level. Runs on by itself.
void forgetAccount(const SavedAccount& left);

// Runs `then` once nothing of a gone account is being removed any more: at
// once when nothing is, else when that is done (never when `context` has
// gone by then). A mailbox of the next account loads only then, so that the
// removal cannot take the new session's cookies.
void afterAccountForgotten(QObject* context, std::function<void()> then);

}  // namespace mivra
