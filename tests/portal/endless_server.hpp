// A server on the loopback that answers without end, or announces more than it sends: the
// portal the session must not trust with its memory or its disk.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvelo::testing {

class EndlessServer {
 public:
  EndlessServer() {
    // A body that never ends, 1 MiB at a time, of the type the path names.
    svr_.Get("/sin-fin/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_chunked_content_provider(
          req.matches[1].str() == "html" ? "text/html" : "application/pdf",
          [this](size_t, httplib::DataSink& sink) {
            static const std::string block(1 << 20, 'x');
            sent_ += block.size();
            return sink.write(block.data(), block.size());
          });
    });
    // An answer of exactly `n` bytes (a PDF) given in the path.
    svr_.Get(R"(/exacto/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::string body(std::stoull(req.matches[1].str()), ' ');
      body.replace(0, 5, "%PDF-");
      body.replace(body.size() - 5, 5, "%%EOF");
      res.set_content(body, "text/html");
    });
    // Announces `n` bytes and sends a small PDF before closing.
    svr_.Get(R"(/anuncia/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content_provider(std::stoull(req.matches[1].str()), "application/pdf",
                               [this](size_t, size_t, httplib::DataSink& sink) {
                                 static const std::string pdf =
                                     "%PDF-" + std::string(200, ' ') + "%%EOF";
                                 sent_ += pdf.size();
                                 sink.write(pdf.data(), pdf.size());
                                 return false;
                               });
    });
    // A client under load (a Windows build under Wine beside other work) may take longer
    // than the library's 5 s to drain 32 MB; the cases here are about sizes, not time.
    svr_.set_write_timeout(120, 0);
    port_ = svr_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::yield();
  }
  ~EndlessServer() {
    svr_.stop();
    thread_.join();
  }
  EndlessServer(const EndlessServer&) = delete;
  EndlessServer& operator=(const EndlessServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Bytes of bodies handed to the connection so far.
  uint64_t sent() const { return sent_; }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<uint64_t> sent_{0};
};

}  // namespace orvelo::testing
