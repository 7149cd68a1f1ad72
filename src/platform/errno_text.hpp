// The text of an errno value, safe to call from any thread.
#pragma once

#include <string>

namespace torvane::platform {

// What strerror(err) says, read through strerror_r: helper threads report errors too.
std::string ErrnoText(int err);

}  // namespace torvane::platform
