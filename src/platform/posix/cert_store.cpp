/*
 * Always succeeds with an empty optional, which differs from an empty list.
 */
#include "platform/cert_store.hpp"

namespace torvane::platform {

Result<std::optional<std::vector<std::string>>> SystemCertificates() {
  return std::optional<std::vector<std::string>>();
}

}  // namespace torvane::platform
