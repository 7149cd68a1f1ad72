// Encryptors: the secrets database to and from an armoured age v1 file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets {

// The method an encryptor was made for: "password", "ssh" or "age".
using EncryptionType = std::string;

inline constexpr std::string_view kEncryptionPassword = "password";
inline constexpr std::string_view kEncryptionSSH = "ssh";
inline constexpr std::string_view kEncryptionAge = "age";

// Encrypt refused: the recipient read from a key file is not the identity's own.
extern const ErrorKind kRecipientMismatch;

// One recipient to encrypt to, one identity to decrypt with. Movable, not copyable.
// Encrypt and Decrypt are const: the only state they touch is a pre-derived key for
// the next save (password method), which never changes what the encryptor means.
class Encryptor {
 public:
  struct Impl;

  explicit Encryptor(std::unique_ptr<Impl> impl);
  Encryptor(Encryptor&&) noexcept;
  Encryptor& operator=(Encryptor&&) noexcept;
  ~Encryptor();

  const EncryptionType& Type() const;

  // Plaintext in, armoured age file out. For the key-file methods the recipient must be the
  // one derived from the identity (kRecipientMismatch otherwise): a wrong public key line
  // would otherwise lock every secret away after the next save.
  Result<std::string> Encrypt(std::string_view plaintext) const;
  // Armoured age file in, plaintext out. Binary (unarmoured) input is refused.
  Result<std::string> Decrypt(std::string_view data) const;

  // Whether a save may follow the first decryption (the default). Only then does the password
  // method derive the next save's key alongside the unlock: for a read the second scrypt would
  // only compete with the first for memory bandwidth.
  void ExpectSave(bool expected);

 private:
  std::unique_ptr<Impl> impl_;
};

// scrypt recipient (work factor 18) and identity (accepting up to 22) from `password`.
// Does not touch any file. Empty: "password cannot be empty".
Result<Encryptor> NewPasswordEncryptor(std::string_view password);

// Asked for the passphrase of a protected OpenSSH key; gets the key's path.
using PassphraseFn = std::function<Result<std::string>(const std::string& key_path)>;

// The identity at `keyPath`, the recipient from `keyPath` + ".pub": either an OpenSSH private
// key (ed25519 or rsa, `passphrase` asked only when the key is protected) with its OpenSSH
// public key, or an X25519 key list with an age recipient list. A recipient that does not
// belong to the identity still opens the database; saving is refused.
Result<Encryptor> NewSSHEncryptor(const std::string& keyPath, const PassphraseFn& passphrase = {});

// X25519 identity from the identity file, recipient from its "# public key:" line (checked
// against the identity as for the ssh method).
Result<Encryptor> NewAgeEncryptor(const std::string& identityPath);

// Writes a new three-line identity file at `path` with mode 0600 (overwrites).
Status GenerateAgeKey(const std::string& path);

}  // namespace torvane::secrets
