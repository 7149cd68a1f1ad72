/*
 * Turns the hexadecimal key text compiled into the build into raw 32-byte keys; the list is
 * decoded again on each call and nothing is cached.
 */
#include "trust/keys.hpp"

#include "core/strings.hpp"
#include "trust/crypto.hpp"
#include "version/build_config.hpp"

namespace torvane::trust {

Result<std::string> DecodePublicKey(std::string_view hex) {
  if (hex.empty()) return Fail("no embedded public key configured");
  auto key = HexDecode(hex);
  if (!key) return Wrap(key.error(), "invalid embedded public key");
  // HexDecode takes any even length, so 62 digits decode to 31 bytes and are stopped here.
  if (key->size() != kPublicKeySize) return Fail("invalid embedded public key size");
  return key;
}

Result<std::vector<std::string>> DecodePublicKeys(std::string_view list) {
  std::vector<std::string> keys;
  // One bad item fails the whole list; an item that is blank after trimming gives the empty-key
  // error.
  for (const auto& item : strings::Split(list, ',')) {
    auto key = DecodePublicKey(strings::Trim(item, " "));
    if (!key) return Fail(key.error());
    keys.push_back(std::move(*key));
  }
  return keys;
}

Result<std::vector<std::string>> GetEmbeddedPublicKeys() {
  return DecodePublicKeys(build::kPluginPublicKeyHex);
}

Result<std::string> GetEmbeddedPublicKey() {
  auto keys = GetEmbeddedPublicKeys();
  if (!keys) return Fail(keys.error());
  return std::move(keys->front());
}

std::string KeyId(std::string_view public_key) { return HexEncode(public_key).substr(0, 16); }

}  // namespace torvane::trust
