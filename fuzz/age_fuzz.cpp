// age files: armour, header and payload, decrypted with the testkit's X25519 identity; the same
// text also goes through the key list readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "age_input.hpp"
#include "secrets/age/armor.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/format.hpp"
#include "secrets/age/keylist.hpp"
#include "secrets/age/x25519.hpp"

namespace age = torvane::secrets::age;

namespace {

const age::X25519Identity& TestkitIdentity() {
  static const age::X25519Identity identity = [] {
    auto id = age::X25519Identity::Parse(
        "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0");
    if (!id) std::abort();
    return *id;
  }();
  return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The database reader takes both forms: a binary file comes back exactly as it was.
  auto decoded = age::DecodeAgeFile(text);
  if (text.starts_with("age-encryption.org/v1\n") && (!decoded || *decoded != text)) std::abort();
  auto input = AgeFileFromInput(text);
  if (!input) return 0;
  const std::string& file = *input;
  auto header = age::ParseHeader(file);
  (void)header;
  std::vector<const age::Identity*> with{&TestkitIdentity()};
  auto plain = age::Decrypt(file, with);
  (void)plain;

  (void)age::ParseIdentities(text);
  (void)age::ParseRecipients(text);
  return 0;
}
