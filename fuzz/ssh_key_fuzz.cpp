// OpenSSH key files and public key lines. A file that parses is also opened: plain files
// always, sealed ones only with few bcrypt rounds, so that one input stays cheap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "secrets/ssh/key_file.hpp"

namespace ssh = torvane::secrets::ssh;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = ssh::ParseKeyFile(text);
  if (file && (!file->Encrypted() || file->rounds <= 1)) {
    (void)ssh::OpenKeyFile(*file, "correct horse battery");
  }
  (void)ssh::ParsePublicKeyLine(text);
  (void)ssh::ParsePublicKeyBlob(text);
  return 0;
}
