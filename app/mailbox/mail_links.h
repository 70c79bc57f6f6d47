#pragma once

// Mail links (mailto:, RFC 6068): what one asks for, and where the mail
// server writes a new mail: the address that its pages offered for mail
// links (navigator.registerProtocolHandler), kept per account, or the compose
// address of a web-mail that Mivra knows by its pages.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace mivra {

// A new mail that a mailto: address asks for. Addresses and texts are
// percent-decoded (UTF-8), and RFC 2047 encoded words in the subject decoded.
struct MailtoAddress {
  QStringList to;
  QStringList cc;
  QStringList bcc;
  QString subject;
  QString body;
  QString text;  // the address as it came, percent-encoded (never handed on: mailtoText())
};

// Reads a mailto: address: the recipients before "?" (separated by commas)
// and in "to" fields, "cc", "bcc", "subject" and "body" (field names in any
// case; others ignored). Nothing for another scheme, or for a text that is
// not one address (a line break, an unencoded space).
std::optional<MailtoAddress> parseMailto(const QString& text);

// The mailto: address of the fields read (recipients, cc, bcc, subject and
// body), each percent-encoded as RFC 6068 wants; nothing else of the link
// it was read from.
QString mailtoText(const MailtoAddress& mail);

// Roundcube's compose page's query for the fields read: "_task=mail&
// _action=compose" and "_to", "_cc", "_bcc", "_subject", "_body", each
// encoded as Roundcube reads it.
QString roundcubeComposeQuery(const MailtoAddress& mail);

// The recipients for the user to read: "a@b.cn, c@d.cn".
QString recipientsOf(const MailtoAddress& mail);

// What the mail server's pages said about mail links for an account: whether
// the user let them open there, and their address with "%s" for the link.
struct MailtoHandler {
  QString account;
  bool allowed = false;
  QString urlTemplate;
};

// The answer kept in the settings file for `account` (one account's at a time).
std::optional<MailtoHandler> savedMailtoHandler(const QString& account);
void saveMailtoHandler(const MailtoHandler& handler);
// Forgets it (the account is removed, or another takes its place).
void forgetMailtoHandler();

// A template that the mail origin's page registered, whole: of `mailOrigin`,
// http or https, with "%s" in it. Its text with "%s" where the page wrote it
// (the engine gives it encoded, "%25s"); nothing for any other.
std::optional<QString> mailtoTemplateOf(const QUrl& registered, const QUrl& mailOrigin);

// Whether `page`, of the mail server's, shows a web-mail whose compose page
// is known by its address: Roundcube's, whose every page names its task
// ("_task=").
bool isKnownWebmailPage(const QUrl& page, const QUrl& mailOrigin);

// Where a new mail for `mail` is written: the page's own template when the
// user allowed it ("%s" given mailtoText(), encoded), else the compose
// address of a web-mail known by the pages that the server served
// (`pageSeen`: one of its pages), else nothing. Known by their pages:
// Roundcube (addresses with "_task=", its compose address
// roundcubeComposeQuery()). Only the fields read reach the web-mail.
std::optional<QUrl> composeAddressFor(const MailtoAddress& mail, const std::optional<MailtoHandler>& handler,
                                      const QUrl& mailOrigin, const QUrl& pageSeen);

}  // namespace mivra
