#include "app/mailbox/unread_count.h"

#include <QRegularExpression>

namespace mivra {

namespace {

constexpr int kMostUnread = 999999;

std::optional<int> countOf(const QString& digits) {
  bool ok = false;
  const int count = digits.toInt(&ok);
  if (!ok || count < 0 || count > kMostUnread) return std::nullopt;
  return count;
}

}  // namespace

std::optional<int> unreadCountInTitle(const QString& title) {
  // At the start, in brackets of its own and followed by the rest of the
  // title: "(3) 收件箱 - …", "[12] Inbox", "（3）收件箱".
  static const QRegularExpression leading(QStringLiteral(R"(^\s*[(\[（【]\s*(\d{1,6})\s*[)\]）】]\s*(?=\S))"));
  // Right after the name of the inbox: "收件箱 (3)", "Inbox (3) - …",
  // "收件箱（3）", "INBOX [3]".
  static const QRegularExpression afterInbox(
      QStringLiteral(R"((?:收件箱|收件夹|Inbox|INBOX|Posteingang)\s*[(\[（【]\s*(\d{1,6})\s*[)\]）】])"),
      QRegularExpression::CaseInsensitiveOption);
  const QString text = title.trimmed();
  if (const QRegularExpressionMatch match = leading.match(text); match.hasMatch()) return countOf(match.captured(1));
  if (const QRegularExpressionMatch match = afterInbox.match(text); match.hasMatch()) {
    return countOf(match.captured(1));
  }
  return std::nullopt;
}

QString titleWithUnread(std::optional<int> count) {
  if (!count || *count <= 0) return QStringLiteral("Mivra");
  return QStringLiteral("Mivra - %1 封未读邮件").arg(*count);
}

}  // namespace mivra
