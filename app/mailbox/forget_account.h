#pragma once

#include "app/settings/logic.h"

namespace mivra {

// Removes what the mailbox kept on this machine of an account that is gone
// (删除, or another account saved in its place): the web engine's cookies,
// disk cache and visited links, the storage of its mail server's pages, and
// the mailbox's zoom level. Runs on by itself.
void forgetAccount(const SavedAccount& left);

}  // namespace mivra
