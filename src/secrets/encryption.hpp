// Encryptors: the secrets database to and from an armoured age v1 file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secrets/age/crypto.hpp"

namespace torvane::secrets {

// The method an encryptor was made for: "password", "ssh" or "age".
using EncryptionType = std::string;

inline constexpr std::string_view kEncryptionPassword = "password";
inline constexpr std::string_view kEncryptionSSH = "ssh";
inline constexpr std::string_view kEncryptionAge = "age";

// One recipient to encrypt to, one identity to decrypt with. Movable, not copyable.
// With the password method the file key and header of the file last read or written are kept:
// later saves reuse them with a fresh payload nonce, so only a new database pays for scrypt.
class Encryptor {
 public:
  struct Impl;

  explicit Encryptor(std::unique_ptr<Impl> impl);
  Encryptor(Encryptor&&) noexcept;
  Encryptor& operator=(Encryptor&&) noexcept;
  ~Encryptor();

  const EncryptionType& Type() const;

  // Plaintext in, armoured age file out. For the key-file methods the recipient must be the
  // one derived from the identity ("... refusing to encrypt to it" otherwise): a wrong key line
  // would otherwise lock every secret away after the next save.
  Result<std::string> Encrypt(std::string_view plaintext);
  // Armoured age file in, plaintext out. Binary (unarmoured) input is refused.
  Result<std::string> Decrypt(std::string_view data);

  // The file key of the file last read or written, when an unlock that a session may spare
  // made this encryptor: the password method, and the ssh method with a passphrase-protected
  // key or a kept file key. nullopt before that and for keys that open without asking.
  std::optional<age::FileKey> FileKey() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The decryption failed because the file is damaged (its armour, header MAC or payload), not
// because the key or password is wrong.
bool IsDamagedFile(const Error& err);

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

// The password method opened with a file key kept from an earlier unlock instead of the
// password. It can open and save an existing database, not make a new one.
Encryptor NewFileKeyEncryptor(const age::FileKey& file_key);

// The ssh method opened with a file key kept from an earlier unlock instead of the private
// key's passphrase. It opens the database the key belongs to and saves to the recipient in
// `keyPath` + ".pub" (a fresh file key each save), which must be the public key stored in the
// OpenSSH key file at `keyPath`.
Result<Encryptor> NewSSHFileKeyEncryptor(const std::string& keyPath, const age::FileKey& file_key);

// X25519 identity from the identity file, recipient from its "# public key:" line (checked
// against the identity as for the ssh method).
Result<Encryptor> NewAgeEncryptor(const std::string& identityPath);

// Writes a new three-line identity file at `path` with mode 0600 (overwrites).
Status GenerateAgeKey(const std::string& path);

}  // namespace torvane::secrets
