#pragma once

#include "app/net/network_policy.h"
#include "app/ui/credentials_dialog.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mivra {

// "代理服务器需要登录": the proxy's user name and password, filled with what is
// known (from the proxy's address, or saved), and 记住密码. When the user
// signs in, the proxy gets them (net::setProxyLogin) and they are returned;
// nothing when the user cancels. `refused`: the last ones were refused.
QCoro::Task<std::optional<net::ProxyLogin>> askProxyLogin(QString proxy, bool refused);

// The same question, answered without giving or keeping anything: the
// mailbox keeps the answer once a page has loaded with it
// (net::setProxyLogin).
QCoro::Task<std::optional<TypedCredentials>> askProxyCredentials(QString proxy, bool refused);

}  // namespace mivra
