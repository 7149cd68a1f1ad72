// Test helpers: the aiosmtpd test server (tests/email/smtp_server.py) and its event lines.
#pragma once

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/test_server.hpp"

namespace torvane::testing {

// One event line of the server, e.g. {"event": "auth", "login": "u", "tls": true, ...}.
struct SmtpEvent {
  std::string raw;

  std::string kind() const { return Str("event"); }
  // A string member (simple escapes only; the server writes ASCII).
  std::string Str(std::string_view key) const {
    std::string needle = fmt::format("\"{}\": \"", key);
    size_t at = raw.find(needle);
    if (at == std::string::npos) return "";
    std::string out;
    for (size_t i = at + needle.size(); i < raw.size() && raw[i] != '"'; ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out += raw[i];
    }
    return out;
  }
  bool Bool(std::string_view key) const {
    return raw.find(fmt::format("\"{}\": true", key)) != std::string::npos;
  }
  bool Has(std::string_view text) const { return raw.find(text) != std::string::npos; }
  // The "content" member decoded from base64.
  std::string Content() const {
    std::string b64 = Str("content");
    std::string out(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return "<bad base64>";
    size_t pad = b64.size() - b64.find_last_not_of('=') - 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
  }
};

class SmtpServer {
 public:
  // Starts smtp_server.py with `flags`; nullptr (and a test failure) when it cannot start.
  static std::unique_ptr<SmtpServer> Start(const std::vector<std::string>& flags) {
    std::vector<std::string> argv = {kSystemPython, EmailScript("smtp_server.py")};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto proc = ServerProcess::Start(argv);
    if (!proc) return nullptr;
    return std::unique_ptr<SmtpServer>(new SmtpServer(std::move(proc)));
  }

  int port() const { return proc_->port(); }

  // Events up to and including "quit", or until nothing comes for `timeout_ms`.
  std::vector<SmtpEvent> Session(int timeout_ms = 3000) {
    std::vector<SmtpEvent> events;
    for (;;) {
      std::string line = proc_->ReadLine(timeout_ms);
      if (line.empty()) return events;
      events.push_back({line});
      if (events.back().kind() == "quit") return events;
    }
  }

  // The events must outlive the pointer: a temporary list is refused at compile time.
  static const SmtpEvent* Find(std::vector<SmtpEvent>&& events, std::string_view kind) = delete;
  static const SmtpEvent* Find(const std::vector<SmtpEvent>& events, std::string_view kind) {
    for (const auto& e : events) {
      if (e.kind() == kind) return &e;
    }
    return nullptr;
  }
  static int Count(const std::vector<SmtpEvent>& events, std::string_view kind) {
    int n = 0;
    for (const auto& e : events) n += e.kind() == kind;
    return n;
  }

 private:
  explicit SmtpServer(std::unique_ptr<ServerProcess> proc) : proc_(std::move(proc)) {}
  std::unique_ptr<ServerProcess> proc_;
};

}  // namespace torvane::testing
