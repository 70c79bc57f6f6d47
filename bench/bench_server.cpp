// Serves GET /bytes/<n>: n bytes of a repeating pattern with a Content-Length,
// streamed from one 1 MiB buffer, and GET /offer/<n>: a page whose script
// follows a link to /bytes/<n> (a download), on 127.0.0.1 and a free port,
// which it prints.

#include <httplib.h>

#include <cstdio>
#include <string>

int main() {
  static const std::string block = [] {
    std::string b(1 << 20, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 26);
    return b;
  }();
  httplib::Server server;
  server.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const size_t total = std::stoull(request.matches[1]);
    response.set_content_provider(total, "application/octet-stream",
                                  [](size_t offset, size_t length, httplib::DataSink& sink) {
                                    const size_t at = offset % block.size();
                                    const size_t n = std::min(length, block.size() - at);
                                    return sink.write(block.data() + at, n);
                                  });
  });
  server.Get(R"(/offer/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const std::string link = "/bytes/" + std::string(request.matches[1]) + "?filename=bench.bin";
    response.set_content("<html><body><a id='file' href='" + link +
                             "'>bench.bin</a>"
                             "<script>document.getElementById('file').click()</script></body></html>",
                         "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::printf("%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
}
