/*
 * Seals and opens whole age files, in which one 16-byte file key ties the header to the payload.
 * Encrypt draws that key, has the recipients wrap it into stanzas, MACs the header and leaves the
 * payload to EncryptUnder. Opening runs the other way: parse the header, obtain the key, check the
 * MAC, then decrypt the payload. DecryptTo and DecryptWithFileKey differ only in where the key
 * comes from and share openWithKey for the rest.
 */
#include "secrets/age/age.hpp"

#include "platform/random.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/age/stream.hpp"

namespace torvane::secrets::age {
namespace {

constexpr std::string_view kScryptType = "scrypt";

// Finds the file key; an scrypt stanza must stand alone, so that a passphrase file
// cannot be silently re-addressed to someone else.
Result<FileKey> unwrapFileKey(const Header& header, const std::vector<const Identity*>& with) {
  // This pass covers the whole list before an identity is tried, so a mixed file is refused even
  // when an identity could open one of its other stanzas.
  for (const Stanza& s : header.stanzas) {
    if (s.type == kScryptType && header.stanzas.size() != 1) {
      return Fail(KindError(kMalformedHeader, "an scrypt stanza must be the only one"));
    }
  }
  for (const Stanza& s : header.stanzas) {
    for (const Identity* id : with) {
      auto key = id->Unwrap(s);
      // An error ends the search at once, while an empty optional just moves on to the next
      // identity.
      if (!key) return Fail(key.error());
      if (const auto& found = *key) return *found;
    }
  }
  return Fail(kNoIdentityMatch);
}

}  // namespace

Result<std::string> Encrypt(std::string_view plaintext, const std::vector<const Recipient*>& to,
                            KeptHeader* kept) {
  if (to.empty()) return Fail("no recipients");
  KeptHeader made;
  if (auto st = platform::KernelRandom(made.file_key.data(), made.file_key.size()); !st) {
    return Fail(st.error());
  }
  Header header;
  for (const Recipient* r : to) {
    auto stanzas = r->Wrap(made.file_key);
    if (!stanzas) return Fail(stanzas.error());
    for (Stanza& s : *stanzas) header.stanzas.push_back(std::move(s));
  }
  // The check counts stanzas, not recipients, and has to wait until wrapping is done because the
  // type is known only from the stanzas.
  for (const Stanza& s : header.stanzas) {
    if (s.type == kScryptType && header.stanzas.size() != 1) {
      return Fail("an scrypt recipient must be the only one");
    }
  }
  header.mac = HeaderMac(made.file_key, MarshalWithoutMac(header));
  made.header = MarshalHeader(header);
  auto out = EncryptUnder(made, plaintext);
  // KeptHeader declares only copy operations, so this copies, and the destructor of `made` still
  // wipes its own key. A failed payload leaves `*kept` as it was.
  if (out && kept != nullptr) *kept = std::move(made);
  return out;
}

Result<std::string> EncryptUnder(const KeptHeader& kept, std::string_view plaintext) {
  std::string out = kept.header;
  if (auto st = EncryptPayload(kept.file_key, plaintext, &out); !st) return Fail(st.error());
  return out;
}

namespace {

// The rest of opening once a candidate file key is known: header MAC, then payload.
Status openWithKey(std::string_view file, const ParsedHeader& parsed, const FileKey& file_key,
                   std::string* out, KeptHeader* kept) {
  // The strict grammar admits one encoding per header, so the bytes as read are the
  // bytes the sender's MAC covered.
  Key32 mac = HeaderMac(file_key, file.substr(0, parsed.mac_input_size));
  // Checking before the payload step means a wrong key or an altered header returns with `out`
  // untouched.
  if (!ConstantTimeEqual(AsView(mac), AsView(parsed.header.mac))) return Fail(kBadHeaderMac);
  if (auto st = DecryptPayload(file_key, file.substr(parsed.payload_offset), out); !st) return st;
  if (kept != nullptr) {
    kept->file_key = file_key;
    // The copy runs up to the payload, so it includes the MAC line and its LF, which is the form
    // EncryptUnder appends to.
    kept->header = std::string(file.substr(0, parsed.payload_offset));
  }
  return Ok();
}

}  // namespace

Status DecryptTo(std::string_view file, const std::vector<const Identity*>& with, std::string* out,
                 KeptHeader* kept) {
  auto parsed = ParseHeader(file);
  if (!parsed) return Fail(parsed.error());
  auto file_key = unwrapFileKey(parsed->header, with);
  if (!file_key) return Fail(file_key.error());
  auto st = openWithKey(file, *parsed, *file_key, out, kept);
  // Holding the status in `st` lets the key be wiped on success and failure alike.
  platform::Wipe(file_key->data(), file_key->size());
  return st;
}

Status DecryptWithFileKey(std::string_view file, const FileKey& file_key, std::string* out,
                          KeptHeader* kept) {
  auto parsed = ParseHeader(file);
  if (!parsed) return Fail(parsed.error());
  return openWithKey(file, *parsed, file_key, out, kept);
}

Result<std::string> Decrypt(std::string_view file, const std::vector<const Identity*>& with) {
  std::string out;
  if (auto st = DecryptTo(file, with, &out); !st) {
    // Chunks decrypted before the failure may be in `out`; they are wiped here and not handed on.
    platform::Wipe(out.data(), out.size());
    return Fail(st.error());
  }
  return out;
}

}  // namespace torvane::secrets::age
