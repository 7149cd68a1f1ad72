// HTTP responses as a server could send them: status line, headers, interim answers and a body
// framed by chunks, Content-Length or the end of the connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/conn.hpp"
#include "net/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace net = torvane::net;
  constexpr size_t kMaxBody = 4096;
  auto conn = net::Conn::FromBytes(std::string(reinterpret_cast<const char*>(data), size));
  size_t last = 0;
  auto resp = net::ReadResponse(*conn, kMaxBody, [&](size_t received, size_t total) {
    if (received > total || received < last) std::abort();
    last = received;
  });
  if (!resp) return 0;
  if (resp->body.size() > kMaxBody || resp->status_code < 100 || resp->status_code > 999) {
    std::abort();
  }
  (void)resp->Header("Location");
  return 0;
}
