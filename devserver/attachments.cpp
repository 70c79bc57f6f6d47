// Attachments: their bytes and names, the links the mailbox shows, and the
// downloads (by token, by session cookie, a posted form's zip).

#include "mail_server.h"
#include "site.h"

#include "tests/support/gzip.h"

#include <cstring>
#include <thread>
#include <vector>

#include <zlib.h>

namespace devserver {

namespace {

// The names, as the cookie-session mode gives them in Content-Disposition: RFC
// 5987, plain with spaces and "+", and RFC 2047 in GB18030 as Chinese mail
// programs write them.
const Attachment kAttachments[] = {
    {1, "%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A.txt", "年度报告.txt",
     "attachment; filename*=UTF-8''%E5%B9%B4%E5%BA%A6%E6%8A%A5%E5%91%8A.txt"},
    {2, "my+notes%20v2.txt", "my+notes v2.txt", "attachment; filename=\"my+notes v2.txt\""},
    {3, "a%2Fb.txt", "a/b.txt（名字里有斜杠）", "attachment; filename=\"a/b.txt\""},
    {4, "large.bin", "large.bin（大文件）", "attachment; filename=\"large.bin\""},
    {5, "%E5%8E%8B%E7%BC%A9.txt", "压缩.txt（gzip 传输）", "attachment; filename*=UTF-8''%E5%8E%8B%E7%BC%A9.txt"},
    {6, "redirect.txt", "redirect.txt（经过跳转）", "attachment; filename=\"redirect.txt\""},
    {7, "missing.txt", "missing.txt（服务器上不存在）", "attachment; filename=\"missing.txt\""},
};

// Offered in the cookie-session mode, after the others.
const Attachment kCookieAttachments[] = {
    {12, "", "会议纪要.txt（GB18030 编码的名字）", "attachment; filename=\"=?GB18030?B?u+HS6bzN0qoudHh0?=\""},
};

// Offered with --faults only, after the others.
const Attachment kFaultAttachments[] = {
    {8, "cut.bin", "cut.bin（传到一半断开）", "attachment; filename=\"cut.bin\""},
    {10, "%E5%90%8D%E5%AD%97.txt", "名字.txt（跳转后的地址没有名字）",
     "attachment; filename*=UTF-8''%E5%90%8D%E5%AD%97.txt"},
};

// The tables are searched whatever the options say, so an attachment whose link is not shown can
// still be found by its id. The pointer is into a table that lives as long as the program; null
// means that no table has the id.
const Attachment* findAttachment(int id) {
  for (const Attachment& a : kAttachments)
    if (a.id == id) return &a;
  for (const Attachment& a : kCookieAttachments)
    if (a.id == id) return &a;
  for (const Attachment& a : kFaultAttachments)
    if (a.id == id) return &a;
  return nullptr;
}

// A zip archive (stored, not compressed) of the given files, names in UTF-8.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) {
  // Local headers with their data go straight into `out`, while the matching central directory
  // records collect in `directory`. The directory has to follow the last file, so it is appended
  // after the loop.
  std::string out;
  std::string directory;
  // Zip numbers are little-endian, written low byte first whatever the machine: 0x0800 becomes the
  // bytes 00 08.
  const auto u16 = [](std::string& to, unsigned value) {
    to += char(value & 0xFF);
    to += char((value >> 8) & 0xFF);
  };
  const auto u32 = [&u16](std::string& to, unsigned long value) {
    u16(to, unsigned(value & 0xFFFF));
    u16(to, unsigned((value >> 16) & 0xFFFF));
  };
  for (const auto& [name, data] : files) {
    const unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    // Taken before the header is appended, since the directory record must point at the header's
    // first byte. The first file has offset 0.
    const unsigned long offset = out.size();
    out += "PK\x03\x04";
    u16(out, 20);      // version needed
    u16(out, 0x0800);  // UTF-8 names
    u16(out, 0);       // stored
    u16(out, 0);
    u16(out, 0x21);  // 1980-01-01
    u32(out, crc);
    // Compressed size, then uncompressed size: the same number twice, because the data is stored
    // as it is.
    u32(out, data.size());
    u32(out, data.size());
    // The length counts UTF-8 bytes, not characters, so a Chinese character usually adds three.
    u16(out, unsigned(name.size()));
    u16(out, 0);
    out += name + data;
    // The directory record repeats the flags, date, CRC, sizes and name length of the local
    // header. A change to one must be made in the other, or readers will see two descriptions of
    // the same file.
    directory += "PK\x01\x02";
    u16(directory, 20);
    u16(directory, 20);
    u16(directory, 0x0800);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0x21);
    u32(directory, crc);
    u32(directory, data.size());
    u32(directory, data.size());
    u16(directory, unsigned(name.size()));
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u32(directory, 0);
    u32(directory, offset);
    directory += name;
  }
  // The end record needs the place where the directory starts, so it is noted before the directory
  // is appended. With no files this is 0, and the result is the 22-byte end record alone, a valid
  // empty archive.
  const unsigned long start = out.size();
  out += directory;
  out += "PK\x05\x06";
  u16(out, 0);
  u16(out, 0);
  // Entries on this disk, then entries in total; they are equal as the archive has one part.
  u16(out, unsigned(files.size()));
  u16(out, unsigned(files.size()));
  u32(out, directory.size());
  u32(out, start);
  u16(out, 0);
  return out;
}

// The large attachment's bytes from `offset` on: a pattern that a reader can
// check, byte n being 'a' + (n * 7 + n / 4096) % 26. Made by the page, so that
// the server sends as fast as the network takes them. For offset = 4096 * page + within, (offset * 7 +
// page) % 26 = ((within + 3 * page) * 7) % 26, since 4096 * 7 + 1 = 21 = 3 * 7
// (mod 26): each page is the sequence 'a' + (i * 7) % 26 read from a shifted start.
void largeBytes(std::uint64_t offset, char* out, size_t size) {
  // Built once, on first use, and only read afterwards, so requests on several threads can share
  // it. The 26 extra bytes leave room for the shift: the furthest read starts at 25 and takes 4096
  // bytes, ending within the 4122.
  static const std::string base = [] {
    std::string b(4096 + 26, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + (i * 7) % 26);
    return b;
  }();
  while (size > 0) {
    // For example, offset 4096 is page 1, within 0, so the copy starts at base[3], which is 'a' +
    // 21 = 'v'. The formula gives the same: (4096 * 7 + 1) % 26 = 21.
    const std::uint64_t page = offset / 4096;
    const size_t within = offset % 4096;
    // A copy stops at the page's end because the next page has another shift. Ten bytes from
    // offset 4090 are copied as 6 and then 4.
    const size_t n = std::min<size_t>(size, 4096 - within);
    std::memcpy(out, base.data() + (within + 3 * (page % 26)) % 26, n);
    out += n;
    offset += n;
    size -= n;
  }
}

}  // namespace

// Gives the content as it is before any transfer encoding. Ids 4 and 8 have none here, since
// serveAttachment streams them before it would ask; for id 7 and unknown ids the empty result
// becomes its 404 page.
std::optional<std::string> MailServer::attachmentBytes(int id) {
  switch (id) {
    case 1:
      return std::string("年度报告\n\n一、收入稳步增长。\n二、新产品按时上线。\n三、明年继续努力。\n");
    case 2:
      return std::string("Notes, version 2: a name with a plus sign and a space.\n");
    case 3:
      return std::string("A file whose name carries an encoded slash.\n");
    case 5: {
      std::string text;
      for (int i = 0; i < 2000; ++i) text += "这一行会被压缩传输。 line " + std::to_string(i) + "\n";
      return text;
    }
    case 6:
      return std::string("Reached through a redirect.\n");
    case 10:
      return std::string("名字只在跳转前的链接里。\n");
    case 12:
      return std::string("会议纪要\n\n一、下周一上午十点开会。\n二、请带上季度报告。\n");
    default:
      return std::nullopt;
  }
}

// A minimal message: two header lines, an empty line, then the body. An id that no mail has gives
// an empty string.
std::string MailServer::mailText(int id) {
  for (const Mail& mail : kMails) {
    if (mail.id == id) {
      return std::string("From: ") + mail.from + "\r\nSubject: " + mail.subject + "\r\n\r\n" + mail.body + "\r\n";
    }
  }
  return {};
}

// The files follow the order of the ids. An id without a mail adds nothing, and a repeated id adds
// its mail again.
std::string MailServer::mailsZip(const std::vector<int>& ids) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int id : ids) {
    for (const Mail& mail : kMails) {
      if (mail.id == id) files.emplace_back(std::string(mail.subject) + ".eml", mailText(id));
    }
  }
  return zipOf(files);
}

int MailServer::servedCount(int id) const {
  std::lock_guard lock(mutex_);
  // A lookup with find, so that asking about an attachment never served does not add an entry for
  // it.
  const auto it = served_.find(id);
  return it == served_.end() ? 0 : it->second;
}

std::string MailServer::attachmentLinks() const {
  std::string body;
  const bool cookies = options_.cookieSession;
  const auto row = [&body, cookies](const Attachment& attachment) {
    // With the session in the cookie, the link names no file, as in real web-mail.
    const std::string href =
        cookies ? "/src/get.php?_uid=" + std::to_string(attachment.id) + "&amp;_part=2"
                : "/src/download.php?id=" + std::to_string(attachment.id) + "&filename=" + attachment.encodedName;
    // The label is plain text and is escaped here; the encoded name is already percent-encoded in
    // the table and goes into the link unchanged.
    body += "<a class='row' id='attachment" + std::to_string(attachment.id) + "' href='" + href + "'>" +
            escapeHtml(attachment.label) + "</a>";
  };
  for (const Attachment& attachment : kAttachments) row(attachment);
  if (cookies) {
    for (const Attachment& attachment : kCookieAttachments) row(attachment);
  }
  if (options_.faults) {
    for (const Attachment& attachment : kFaultAttachments) row(attachment);
  }
  if (cookies) {
    // All mails as one zip: a posted form, whose answer a second request
    // (a GET) would not give.
    body += "<form id='zipform' method='post' action='/src/zip.php'>";
    // The fields share one name, so the form posts an id for each mail, and the zip route reads
    // them back by index.
    for (const Mail& mail : kMails) body += "<input type='hidden' name='id' value='" + std::to_string(mail.id) + "'>";
    body += "<button class='row' id='zip'>全部邮件打包下载（zip，表单提交）</button></form>";
  }
  return body;
}

// Sends the content for both kinds of link. Callers check the session or token and set
// Content-Disposition first; this method adds the body and, for a missing attachment, takes that
// header away again.
void MailServer::serveAttachment(int id, httplib::Response& response) const {
  {
    // The count goes up before the outcome is known, so a 404 or a broken transfer counts too. The
    // inner block releases the lock before any content is made.
    std::lock_guard lock(mutex_);
    ++served_[id];
  }
  if (id == 4) {
    const std::uint64_t size = options_.largeSize;
    // Copied into the provider below, which runs after this method has returned.
    const std::uint64_t rate = options_.largeRate;
    response.set_content_provider(size, "application/octet-stream",
                                  [rate](size_t offset, size_t length, httplib::DataSink& sink) {
                                    // At most 64 KiB a call; the library calls again with a later
                                    // offset until the whole size is sent.
                                    std::string block(std::min<size_t>(length, 64 * 1024), '\0');
                                    largeBytes(offset, block.data(), block.size());
                                    // The rate is in bytes per second, and 0 means no limit. At
                                    // 1000000, a block of 65536 bytes waits 65536 microseconds
                                    // before it is sent.
                                    if (rate > 0) {
                                      std::this_thread::sleep_for(
                                          std::chrono::microseconds(block.size() * 1000000ull / rate));
                                    }
                                    return sink.write(block.data(), block.size());
                                  });
    return;
  }
  if (id == 8) {
    // Declares 1 MiB, sends 64 KiB, then drops the connection.
    response.set_content_provider(1 << 20, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
      const std::string block(64 * 1024, 'c');
      sink.write(block.data(), block.size());
      return false;  // and the connection closes
    });
    return;
  }
  const auto bytes = attachmentBytes(id);
  if (!bytes) {
    // The server's own page says so; it is no file to save.
    response.status = 404;
    // Both callers have set this header by now; left in place, it would make the browser save the
    // error page instead of showing it.
    response.headers.erase("Content-Disposition");
    response.set_content(page("404", "<header>404 附件不存在</header><div class='mail'>这个附件在服务器上找不到了。"
                                     "</div>"),
                         "text/html");
    return;
  }
  if (id == 5) {
    // The client has to undo this encoding to get the file, and the length it is told is that of
    // the compressed body.
    response.set_header("Content-Encoding", "gzip");
    response.set_content(testsupport::gzip(*bytes), "application/octet-stream");
    return;
  }
  response.set_content(*bytes, "application/octet-stream");
}

void MailServer::attachmentRoutes() {
  const auto part = [this](const httplib::Request& request, httplib::Response& response) {
    if (!cookieSessionOr(request, response)) return;
    // A missing or non-numeric value becomes 0, which no table has, so it ends in the 404 below.
    const int id = std::atoi(request.get_param_value("_uid").c_str());
    const Attachment* attachment = findAttachment(id);
    if (!attachment) {
      response.status = 404;
      return;
    }
    // Only the first address redirects; part.php runs this same handler and must serve the file,
    // or the redirect would loop. Returning here also keeps the download from being counted twice.
    if (id == 6 && request.path == "/src/get.php") {
      response.set_redirect("/src/part.php?_uid=6&_part=2");
      return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Disposition", attachment->disposition);
    serveAttachment(id, response);
  };
  server_->Get("/src/get.php", part);
  server_->Get("/src/part.php", part);

  server_->Post("/src/zip.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (!cookieSessionOr(request, response)) return;
    {
      std::lock_guard lock(mutex_);
      ++served_[0];  // the zip form counts as attachment 0
    }
    std::vector<int> ids;
    for (size_t i = 0; i < request.get_param_value_count("id"); ++i) {
      ids.push_back(std::atoi(request.get_param_value("id", i).c_str()));
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Disposition", "attachment; filename=\"mails.zip\"");
    response.set_content(mailsZip(ids), "application/zip");
  });

  // Serves both download.php and file.php. Unlike the cookie route it looks up no table entry, so
  // an unknown id reaches serveAttachment and gets its 404 page.
  const auto download = [this](const httplib::Request& request, httplib::Response& response) {
    if (!validToken(request)) {
      response.status = 403;
      return;
    }
    const int id = std::atoi(request.get_param_value("id").c_str());
    // No file name is given, which leaves the client to find one in the address.
    response.set_header("Content-Disposition", "attachment");
    response.set_header("Cache-Control", "no-store");
    if ((id == 6 || id == 10) && request.path == "/src/download.php") {
      std::string target = "/src/file.php?id=" + std::to_string(id);
      // The second request passes the same token check, so these parameters must travel with it.
      // The filename parameter is not carried over, so the new address does not have it.
      for (const char* key : {"ClientToken", "username"}) {
        if (request.has_param(key)) target += std::string("&") + key + "=" + request.get_param_value(key);
      }
      response.set_redirect(target);
      return;
    }
    serveAttachment(id, response);
  };
  server_->Get("/src/download.php", download);
  server_->Get("/src/file.php", download);
}

}  // namespace devserver
