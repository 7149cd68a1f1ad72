// The POSIX permission bits each protection intent stands for.
#pragma once

#include "platform/fs.hpp"

namespace torvane::platform {

inline unsigned FileModeFor(Protection p) {
  switch (p) {
    case Protection::Private:
      return 0600;
    case Protection::Executable:
      return 0755;
    case Protection::Shared:
      break;
  }
  return 0644;
}

inline unsigned DirModeFor(Protection p) { return p == Protection::Private ? 0700 : 0755; }

}  // namespace torvane::platform
