// Passphrase-protected age files: the scrypt stanza (salt, work factor, wrapped key) unwrapped
// with the testkit's passphrase, then the header MAC and payload. The work factor limit is
// lower than the program's so that each input stays quick; the code path is the same.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "age_input.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/format.hpp"
#include "secrets/age/passphrase.hpp"

namespace age = torvane::secrets::age;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto input = AgeFileFromInput(text);
  if (!input) return 0;
  static const age::ScryptIdentity identity("password", 10);
  if (auto header = age::ParseHeader(*input)) {
    for (const auto& stanza : header->header.stanzas) (void)identity.Unwrap(stanza);
  }
  std::vector<const age::Identity*> with{&identity};
  (void)age::Decrypt(*input, with);
  return 0;
}
