#include "platform/errno_text.hpp"

#include <cstring>

namespace torvane::platform {
namespace {

// strerror_r comes in two forms: GNU returns the text (not always in `buf`), XSI fills `buf`.
[[maybe_unused]] const char* textOf(const char* gnu, const char* /*buf*/) { return gnu; }
[[maybe_unused]] const char* textOf(int xsi, const char* buf) {
  return xsi == 0 ? buf : "Unknown error";
}

}  // namespace

std::string ErrnoText(int err) {
  char buf[256] = {};
  return textOf(::strerror_r(err, buf, sizeof buf), buf);
}

}  // namespace torvane::platform
