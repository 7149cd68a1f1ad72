// The certificates the operating system trusts for TLS, where OpenSSL cannot read them itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace torvane::platform {

// The DER certificates of the system's trust stores: on Windows the ROOT and CA stores of the
// user and of the machine (OpenSSL 3.0 never reads them). None on POSIX, where OpenSSL's
// default paths are the system store.
Result<std::optional<std::vector<std::string>>> SystemCertificates();

}  // namespace torvane::platform
