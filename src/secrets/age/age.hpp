// age v1 file encryption: recipients wrap a fresh file key into header stanzas,
// identities unwrap it, and the payload is sealed with keys derived from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/age/crypto.hpp"
#include "secrets/age/format.hpp"

namespace torvane::secrets::age {

class Recipient {
 public:
  virtual ~Recipient() = default;
  virtual Result<std::vector<Stanza>> Wrap(const FileKey& file_key) const = 0;
};

class Identity {
 public:
  virtual ~Identity() = default;
  // nullopt when the stanza is not addressed to this identity (or does not open with
  // it); an error when the stanza is addressed to this kind of identity but malformed.
  virtual Result<std::optional<FileKey>> Unwrap(const Stanza& stanza) const = 0;
};

// Binary age file for `plaintext`. An scrypt recipient must be the only one.
Result<std::string> Encrypt(std::string_view plaintext, const std::vector<const Recipient*>& to);

// Decrypts a binary age file into `out`. After a payload failure `out` holds the
// chunks that authenticated before it. Errors carry kMalformedHeader,
// kNoIdentityMatch, kBadHeaderMac or kBadPayload.
Status DecryptTo(std::string_view file, const std::vector<const Identity*>& with, std::string* out);

Result<std::string> Decrypt(std::string_view file, const std::vector<const Identity*>& with);

}  // namespace torvane::secrets::age
