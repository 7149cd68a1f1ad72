/*
 * Turns an errno value into text, with "Unknown error" when strerror_s fails.
 */
#include "platform/errno_text.hpp"

#include <cstring>

namespace torvane::platform {

std::string ErrnoText(int err) {
  char buf[256] = {};
  if (::strerror_s(buf, sizeof buf, err) != 0) return "Unknown error";
  return buf;
}

}  // namespace torvane::platform
