#pragma once

// The mailbox's unread count, as web-mails keep it in their page's title.

#include <QString>

#include <optional>

namespace mivra {

// The unread count that `title` carries: "(3) 收件箱 - …", "[3] …",
// "收件箱 (3)", "Inbox (3) - …", "收件箱（3）". Nothing when it carries none
// (no unread mail, or a count the page does not say): a number that is part
// of a subject, a date, a time or a product's name ("Mail 2.0", "2024-05-01",
// "第 3 季度") is not one.
std::optional<int> unreadCountInTitle(const QString& title);

// "Mivra - 3 封未读邮件"; "Mivra" without a count.
QString titleWithUnread(std::optional<int> count);

}  // namespace mivra
