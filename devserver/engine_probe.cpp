// Pages that ask the web engine what it lets a page of the mail server do:
// /src/engine.php probes WebAssembly, WebRTC (in the page and in frames of
// both origins), service workers and sound that plays by itself, and says
// each answer on the console ("引擎探测: …"); a click anywhere on it plays a
// tone, and its link to another site opens in the browser. /src/heavy.php is a mailbox of a few thousand rows that its
// script builds, sorts and filters, for timing the engine's script. With
// --mailbox-page NAME the mailbox (boxList.php) sends its visitor there.

#include "mail_server.h"
#include "site.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace devserver {

namespace {

// A second of a 440 Hz tone, 8 kHz mono 16-bit PCM, as a WAV file.
std::string toneWav() {
  constexpr int kRate = 8000;
  constexpr int kSamples = kRate;
  std::string wav;
  const auto put32 = [&wav](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const auto put16 = [&wav](std::uint16_t value) {
    wav += static_cast<char>(value & 0xff);
    wav += static_cast<char>(value >> 8);
  };
  wav += "RIFF";
  put32(36 + kSamples * 2);
  wav += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(kRate);
  put32(kRate * 2);
  put16(2);
  put16(16);
  wav += "data";
  put32(kSamples * 2);
  for (int i = 0; i < kSamples; ++i) {
    put16(
        static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / kRate))));
  }
  return wav;
}

// The script that probes WebRTC where it runs and says so, `where` naming
// the place: whether the constructor is there, and whether two connections
// of the page reach each other over a data channel.
std::string webRtcProbe(const std::string& where) {
  return "<script>(async () => {"
         " const say = (what) => console.log('引擎探测: WebRTC（" +
         where +
         "）: ' + what);"
         " const Made = window.RTCPeerConnection || window.webkitRTCPeerConnection;"
         " if (typeof Made !== 'function') return say('无');"
         " try {"
         "  const a = new Made(), b = new Made();"
         "  let found = 0;"
         "  a.onicecandidate = (e) => { if (e.candidate) { ++found; b.addIceCandidate(e.candidate); } };"
         "  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);"
         "  const opened = new Promise((done) => { b.ondatachannel = (e) => { e.channel.onopen = () => done('连通'); }; });"
         "  a.createDataChannel('probe');"
         "  await a.setLocalDescription(await a.createOffer()); await b.setRemoteDescription(a.localDescription);"
         "  await b.setLocalDescription(await b.createAnswer()); await a.setRemoteDescription(b.localDescription);"
         "  const end = await Promise.race([opened, new Promise((done) => setTimeout(() => done('未连通'), 4000))]);"
         "  say(end + '（' + found + ' 个候选地址）');"
         " } catch (e) { say('不可用 ' + e.name); }"
         "})();</script>";
}

// The bytes of a WebAssembly module that exports f() returning 42.
constexpr char kWasmBytes[] = "[0,97,115,109,1,0,0,0,1,5,1,96,0,1,127,3,2,1,0,7,5,1,1,102,0,0,10,6,1,4,0,65,42,11]";

std::string probePage(const std::string& otherFrame, const std::string& outside) {
  std::string body = "<button id='play' style='display:block;width:100%;height:300px;font:20px sans-serif'>"
                     "点击播放声音</button>";
  body += "<a id='outside' target='_blank' href='" + outside +
          "' style='display:block;height:100px;font:20px sans-serif'>另一个网站（在浏览器中打开）</a>";
  body += "<audio id='autoplay' autoplay src='/src/engine-tone.wav'></audio>";
  body += "<audio id='scripted' src='/src/engine-tone.wav'></audio>";
  body += "<audio id='clicked' src='/src/engine-tone.wav'></audio>";
  body += "<script>const say = (what) => console.log('引擎探测: ' + what);";
  // WebAssembly: whether it is there, and whether a module runs.
  body += std::string("(async () => {"
                      " if (typeof WebAssembly !== 'object') return say('WebAssembly: 无');"
                      " try {"
                      "  const made = await WebAssembly.instantiate(new Uint8Array(") +
          kWasmBytes +
          "));"
          "  say('WebAssembly: 运行了 ' + made.instance.exports.f());"
          " } catch (e) { say('WebAssembly: 不可用 ' + e.name); }"
          "})();";
  // Service workers.
  body += "(async () => {"
          " if (!('serviceWorker' in navigator)) return say('Service Worker: 无');"
          " try {"
          "  await navigator.serviceWorker.register('/src/engine-worker.js');"
          "  say('Service Worker: 已注册');"
          " } catch (e) { say('Service Worker: 注册失败 ' + e.name); }"
          "})();";
  // Sound that starts by itself, by the element's autoplay and by script.
  body += "const autoplay = document.getElementById('autoplay');"
          "autoplay.addEventListener('playing', () => say('自动播放: 播放了'));"
          "setTimeout(() => { if (autoplay.paused) say('自动播放: 未播放'); }, 3000);"
          "document.getElementById('scripted').play().then(() => say('脚本播放: 播放了'),"
          " (e) => say('脚本播放: 被拒绝 ' + e.name));"
          "document.getElementById('play').addEventListener('click', () =>"
          " document.getElementById('clicked').play().then(() => say('点击后播放: 播放了'),"
          " (e) => say('点击后播放: 被拒绝 ' + e.name)));"
          "</script>";
  body += webRtcProbe("页面");
  // The same probe in a frame of the mail server's own and of another site.
  body += "<iframe style='height:40px' srcdoc=\"" + escapeHtml(webRtcProbe("同源框架")) + "\"></iframe>";
  body += "<iframe style='height:40px' src='" + otherFrame + "'></iframe>";
  return page("引擎探测", body);
}

// A mailbox of `rows` mails that its script builds: rows of a table made
// from data, sorted by date and filtered by a word, then drawn.
std::string heavyPage(int rows) {
  std::string body = "<header>收件箱 · 大量邮件</header>"
                     "<a class='row' id='compose' href='/src/compose.php'>写邮件</a>"
                     "<table id='mails' style='font:12px sans-serif'></table>";
  body += "<script>const started = performance.now();"
          "const mails = [];"
          "for (let i = 0; i < " +
          std::to_string(rows) +
          "; ++i) mails.push({id: i, from: '发件人' + (i * 7919 % 1000) + '@example.test',"
          " subject: '邮件主题 ' + i.toString(36).repeat(3), date: (i * 104729) % 100000, size: (i * 31) % 9000});"
          "for (let round = 0; round < 20; ++round) {"
          " mails.sort((a, b) => round % 2 ? a.date - b.date : b.size - a.size || a.id - b.id);"
          " mails.filter((m) => m.subject.includes(String(round)));"
          "}"
          "const table = document.getElementById('mails');"
          "const parts = [];"
          "for (const m of mails) parts.push('<tr><td>' + m.from + '</td><td>' + m.subject + '</td><td>' + m.date +"
          " '</td><td>' + m.size + '</td></tr>');"
          "table.innerHTML = parts.join('');"
          "console.log('大量邮件已显示: ' + mails.length + ' 行, ' + Math.round(performance.now() - started) + ' ms');"
          "</script>";
  return page("收件箱 - 大量邮件", body);
}

}  // namespace

void MailServer::engineProbeRoutes() {
  server_->Get("/src/engine.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    response.set_content(probePage(otherBase() + "/engine-frame",
                                   "http://localhost:" + std::to_string(boundPort_) + "/outside"),
                         "text/html; charset=utf-8");
  });
  server_->Get("/src/engine-tone.wav", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(toneWav(), "audio/wav");
  });
  server_->Get("/src/engine-worker.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("self.addEventListener('fetch', () => {});", "text/javascript");
  });
  server_->Get("/src/heavy.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (signInFirst(request, response)) return;
    response.set_header("Cache-Control", "no-store");
    response.set_content(heavyPage(5000), "text/html; charset=utf-8");
  });
  other_->Get("/engine-frame", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>" +
                             webRtcProbe("另一个网站的框架") + "</body></html>",
                         "text/html; charset=utf-8");
  });
}

}  // namespace devserver
