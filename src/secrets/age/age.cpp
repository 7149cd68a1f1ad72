#include "secrets/age/age.hpp"

#include "secrets/age/stream.hpp"

namespace torvane::secrets::age {
namespace {

constexpr std::string_view kScryptType = "scrypt";

// Finds the file key; an scrypt stanza must stand alone, so that a passphrase file
// cannot be silently re-addressed to someone else.
Result<FileKey> unwrapFileKey(const Header& header, const std::vector<const Identity*>& with) {
  for (const Stanza& s : header.stanzas) {
    if (s.type == kScryptType && header.stanzas.size() != 1) {
      return Fail(KindError(kMalformedHeader, "an scrypt stanza must be the only one"));
    }
  }
  for (const Stanza& s : header.stanzas) {
    for (const Identity* id : with) {
      auto key = id->Unwrap(s);
      if (!key) return Fail(key.error());
      if (const auto& found = *key) return *found;
    }
  }
  return Fail(kNoIdentityMatch);
}

}  // namespace

Result<std::string> Encrypt(std::string_view plaintext, const std::vector<const Recipient*>& to) {
  if (to.empty()) return Fail("no recipients");
  FileKey file_key{};
  if (auto st = RandomBytes(file_key.data(), file_key.size()); !st) return Fail(st.error());
  Header header;
  for (const Recipient* r : to) {
    auto stanzas = r->Wrap(file_key);
    if (!stanzas) {
      Wipe(file_key.data(), file_key.size());
      return Fail(stanzas.error());
    }
    for (Stanza& s : *stanzas) header.stanzas.push_back(std::move(s));
  }
  for (const Stanza& s : header.stanzas) {
    if (s.type == kScryptType && header.stanzas.size() != 1) {
      Wipe(file_key.data(), file_key.size());
      return Fail("an scrypt recipient must be the only one");
    }
  }
  std::string out = MarshalWithoutMac(header);
  header.mac = HeaderMac(file_key, out);
  out = MarshalHeader(header);
  auto st = EncryptPayload(file_key, plaintext, &out);
  Wipe(file_key.data(), file_key.size());
  if (!st) return Fail(st.error());
  return out;
}

Status DecryptTo(std::string_view file, const std::vector<const Identity*>& with,
                 std::string* out) {
  auto parsed = ParseHeader(file);
  if (!parsed) return Fail(parsed.error());
  auto file_key = unwrapFileKey(parsed->header, with);
  if (!file_key) return Fail(file_key.error());
  // The strict grammar admits one encoding per header, so the bytes as read are the
  // bytes the sender's MAC covered.
  Key32 mac = HeaderMac(*file_key, file.substr(0, parsed->mac_input_size));
  if (!ConstantTimeEqual(AsView(mac), AsView(parsed->header.mac))) {
    Wipe(file_key->data(), file_key->size());
    return Fail(kBadHeaderMac);
  }
  auto st = DecryptPayload(*file_key, file.substr(parsed->payload_offset), out);
  Wipe(file_key->data(), file_key->size());
  return st;
}

Result<std::string> Decrypt(std::string_view file, const std::vector<const Identity*>& with) {
  std::string out;
  if (auto st = DecryptTo(file, with, &out); !st) {
    Wipe(out.data(), out.size());
    return Fail(st.error());
  }
  return out;
}

}  // namespace torvane::secrets::age
