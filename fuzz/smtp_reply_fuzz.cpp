// SMTP server replies: single and multi-line replies read one after another as a session
// would, and the EHLO extension list. The first byte picks the code each reply must have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/conn.hpp"
#include "net/smtp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace net = torvane::net;
  if (size == 0) return 0;
  static constexpr int kExpect[] = {2, 25, 220, 250, 235, 354, 5, 221};
  int expect = kExpect[data[0] % (sizeof kExpect / sizeof kExpect[0])];
  auto conn = net::Conn::FromBytes(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  for (int i = 0; i < 16; ++i) {
    auto reply = net::ReadReply(*conn, expect);
    if (!reply) return 0;
    if (reply->code < 100 || reply->code > 999) std::abort();
    for (const auto& [key, value] : net::ParseExtensions(reply->text)) {
      if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) {
        std::abort();
      }
    }
  }
  return 0;
}
