// age v1 file encryption: recipients wrap a fresh file key into header stanzas,
// identities unwrap it, and the payload is sealed with keys derived from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/secret_memory.hpp"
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

// The file key of an age file and its header as written (MAC line included). Another file
// made of this header, a fresh payload nonce and a payload sealed under the same key is a valid
// age file for the same recipients, made without wrapping the key again.
struct KeptHeader {
  FileKey file_key{};
  std::string header;

  KeptHeader() = default;
  KeptHeader(const KeptHeader&) = default;
  KeptHeader& operator=(const KeptHeader&) = default;
  ~KeptHeader() { platform::Wipe(file_key.data(), file_key.size()); }
};

// Binary age file for `plaintext`. An scrypt recipient must be the only one. With `kept`, the
// new file's key and header are given back.
Result<std::string> Encrypt(std::string_view plaintext, const std::vector<const Recipient*>& to,
                            KeptHeader* kept = nullptr);

// Another binary age file under `kept`'s header: same file key, fresh payload nonce.
Result<std::string> EncryptUnder(const KeptHeader& kept, std::string_view plaintext);

// Decrypts a binary age file into `out`. After a payload failure `out` holds the
// chunks that authenticated before it. Errors carry kMalformedHeader,
// kNoIdentityMatch, kBadHeaderMac or kBadPayload. With `kept`, the file key and header of a
// file that opened are given back.
Status DecryptTo(std::string_view file, const std::vector<const Identity*>& with, std::string* out,
                 KeptHeader* kept = nullptr);

// Decrypts with a file key known from before; the header MAC proves it is this file's key
// (kBadHeaderMac otherwise).
Status DecryptWithFileKey(std::string_view file, const FileKey& file_key, std::string* out,
                          KeptHeader* kept = nullptr);

Result<std::string> Decrypt(std::string_view file, const std::vector<const Identity*>& with);

}  // namespace torvane::secrets::age
