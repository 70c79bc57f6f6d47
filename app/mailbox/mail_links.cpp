#include "app/mailbox/mail_links.h"

#include "app/mailbox/download_names.h"
#include "app/settings/settings_store.h"
#include "toolkit/web_view.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace mivra {

namespace {

constexpr char kHandlerKey[] = "mailtoHandler";

// A "+" stays a plus sign, as percent-decoding does not turn it into a space.
QString decoded(const QString& text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8())); }

// Addresses separated by commas, each decoded on its own (an encoded comma
// stays in its address).
QStringList addresses(const QString& encoded) {
  QStringList found;
  for (const QString& part : encoded.split(u',', Qt::SkipEmptyParts)) {
    const QString address = decoded(part).trimmed();
    if (!address.isEmpty()) found << address;
  }
  return found;
}

// Percent-encoded, every character but RFC 3986's unreserved ones and those
// of `keep` (UTF-8).
QString encoded(const QString& text, const QByteArray& keep = {}) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

// Addresses for a mailto: address's part, each encoded on its own and
// separated by commas (RFC 6068: "%", "?", "&", "," and "#" of an address
// encoded, "@" not).
QString encodedAddresses(const QStringList& list) {
  QStringList parts;
  for (const QString& address : list) parts << encoded(address, "@");
  return parts.join(u',');
}

bool isWeb(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

}  // namespace

std::optional<MailtoAddress> parseMailto(const QString& text) {
  if (!text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) return std::nullopt;
  // One address: no space, line break or other control character unencoded.
  for (const QChar c : text) {
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F) return std::nullopt;
  }
  MailtoAddress mail;
  mail.text = text;
  QString rest = text.mid(7);
  // left() with -1 returns the whole string, so a text without "#" stays uncut; the "?" and "="
  // searches below rely on the same.
  rest = rest.left(rest.indexOf(u'#'));  // a fragment says nothing of the mail
  const qsizetype question = rest.indexOf(u'?');
  mail.to = addresses(rest.left(question));
  if (question < 0) return mail;
  // Split before decoding, so an encoded "&" stays in its value: "body=a%26b" gives "a&b".
  for (const QString& field : rest.mid(question + 1).split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype equals = field.indexOf(u'=');
    const QString name = decoded(field.left(equals)).toLower();
    const QString value = equals < 0 ? QString() : field.mid(equals + 1);
    if (name == u"to") {
      mail.to << addresses(value);
    } else if (name == u"cc") {
      mail.cc << addresses(value);
    } else if (name == u"bcc") {
      mail.bcc << addresses(value);
    } else if (name == u"subject") {
      // Percent-decoding comes first, since it brings out the encoded words. A repeated subject or
      // body replaces the earlier one, while repeated recipients add up.
      mail.subject = decodeHeaderWords(decoded(value));
    } else if (name == u"body") {
      mail.body = decoded(value);
    }
  }
  return mail;
}

QString recipientsOf(const MailtoAddress& mail) { return mail.to.join(QStringLiteral(", ")); }

std::optional<MailtoHandler> savedMailtoHandler(const QString& account) {
  const SettingsStore* store = SettingsStore::defaultStore();
  const std::optional<QString> saved = store ? store->read(QString::fromLatin1(kHandlerKey)) : std::nullopt;
  if (!saved) return std::nullopt;
  // Text that is not JSON gives an empty object, so the account is empty and the check below
  // returns nothing.
  const QJsonObject kept = QJsonDocument::fromJson(saved->toUtf8()).object();
  MailtoHandler handler{kept.value(u"account").toString(), kept.value(u"allowed").toBool(),
                        kept.value(u"template").toString()};
  if (handler.account.isEmpty() || handler.account != account) return std::nullopt;
  return handler;
}

void saveMailtoHandler(const MailtoHandler& handler) {
  SettingsStore* store = SettingsStore::defaultStore();
  if (!store) return;
  const QJsonObject kept{{QStringLiteral("account"), handler.account},
                         {QStringLiteral("allowed"), handler.allowed},
                         {QStringLiteral("template"), handler.urlTemplate}};
  store->write(QString::fromLatin1(kHandlerKey), QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
}

void forgetMailtoHandler() {
  if (SettingsStore* store = SettingsStore::defaultStore()) store->remove(QString::fromLatin1(kHandlerKey));
}

std::optional<QString> mailtoTemplateOf(const QUrl& registered, const QUrl& mailOrigin) {
  if (!isWeb(registered) || !tk::sameOrigin(registered, mailOrigin)) return std::nullopt;
  QString text = QString::fromUtf8(registered.toEncoded());
  text.replace(QLatin1String("%25s"), QLatin1String("%s"));
  if (!text.contains(QLatin1String("%s"))) return std::nullopt;
  return text;
}

bool isKnownWebmailPage(const QUrl& page, const QUrl& mailOrigin) {
  // Roundcube: every page's address names its task.
  return isWeb(page) && tk::sameOrigin(page, mailOrigin) && QUrlQuery(page).hasQueryItem(QStringLiteral("_task"));
}

QString mailtoText(const MailtoAddress& mail) {
  QString text = QStringLiteral("mailto:") + encodedAddresses(mail.to);
  QStringList fields;
  if (!mail.cc.isEmpty()) fields << QStringLiteral("cc=") + encodedAddresses(mail.cc);
  if (!mail.bcc.isEmpty()) fields << QStringLiteral("bcc=") + encodedAddresses(mail.bcc);
  if (!mail.subject.isEmpty()) fields << QStringLiteral("subject=") + encoded(mail.subject);
  if (!mail.body.isEmpty()) fields << QStringLiteral("body=") + encoded(mail.body);
  if (!fields.isEmpty()) text += u'?' + fields.join(u'&');
  return text;
}

QString roundcubeComposeQuery(const MailtoAddress& mail) {
  QString query = QStringLiteral("_task=mail&_action=compose");
  // Roundcube cuts its "_to" at a "?", reads the rest as a mailto: address's
  // fields (any of its compose parameters among them), and percent-decodes
  // what stays: each address goes encoded once more, so that no "?" or "%"
  // of one is left for it to read.
  if (!mail.to.isEmpty()) {
    QStringList to;
    for (const QString& address : mail.to) to << encoded(address, "@");
    query += QStringLiteral("&_to=") + encoded(to.join(QStringLiteral(", ")), "@");
  }
  // The others it takes as they are.
  if (!mail.cc.isEmpty()) query += QStringLiteral("&_cc=") + encoded(mail.cc.join(QStringLiteral(", ")), "@");
  if (!mail.bcc.isEmpty()) query += QStringLiteral("&_bcc=") + encoded(mail.bcc.join(QStringLiteral(", ")), "@");
  if (!mail.subject.isEmpty()) query += QStringLiteral("&_subject=") + encoded(mail.subject);
  if (!mail.body.isEmpty()) query += QStringLiteral("&_body=") + encoded(mail.body);
  return query;
}

std::optional<QUrl> composeAddressFor(const MailtoAddress& mail, const std::optional<MailtoHandler>& handler,
                                      const QUrl& mailOrigin, const QUrl& pageSeen) {
  // Only the fields read from the link go on, never the link's own text: a
  // crafted link's other fields (a web-mail's parameters for forwarding or
  // quoting the user's mail) stay behind.
  if (handler && handler->allowed && handler->urlTemplate.contains(QLatin1String("%s"))) {
    QString address = handler->urlTemplate;
    const QUrl compose = QUrl::fromEncoded(address.replace(QLatin1String("%s"), encoded(mailtoText(mail))).toUtf8());
    if (isWeb(compose) && tk::sameOrigin(compose, mailOrigin)) return compose;
  }
  if (isKnownWebmailPage(pageSeen, mailOrigin)) {
    QUrl compose = pageSeen.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    compose.setQuery(roundcubeComposeQuery(mail), QUrl::StrictMode);
    return compose;
  }
  return std::nullopt;
}

}  // namespace mivra
