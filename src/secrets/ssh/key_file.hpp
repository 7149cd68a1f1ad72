// OpenSSH keys: public keys in their wire and ".pub" line forms, and private key files in
// the "openssh-key-v1" format, plain or protected by a passphrase (bcrypt + aes256-ctr).
// Only ed25519 and rsa keys are accepted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets::ssh {

// The most bcrypt rounds a protected key may ask for (more is a malformed key).
inline constexpr uint32_t kMaxBcryptRounds = 1024;

enum class KeyType { Ed25519, Rsa };

struct PublicKey {
  KeyType type = KeyType::Ed25519;
  std::string blob;     // the wire encoding, as in the base64 field of a ".pub" line
  std::string ed25519;  // 32 bytes (ed25519)
  std::string rsa_e;    // big-endian magnitudes without leading zeros (rsa)
  std::string rsa_n;
};

struct PrivateKey {
  PublicKey public_key;
  std::string ed25519_seed;  // 32 bytes (ed25519)
  std::string rsa_d;         // big-endian magnitudes (rsa)
  std::string rsa_p;
  std::string rsa_q;
  std::string rsa_iqmp;

  PrivateKey() = default;
  PrivateKey(const PrivateKey&) = default;
  PrivateKey& operator=(const PrivateKey&) = default;
  ~PrivateKey();
};

// A private key file as stored: the public key is readable, the private part may still be
// sealed under a passphrase.
struct KeyFile {
  PublicKey public_key;
  std::string cipher;  // "none" or "aes256-ctr"
  std::string salt;    // bcrypt salt (sealed files)
  uint32_t rounds = 0;
  std::string sealed;  // the private section, encrypted unless the cipher is "none"

  bool Encrypted() const { return cipher != "none"; }
};

// The wire encoding of an ed25519 or rsa public key.
Result<PublicKey> ParsePublicKeyBlob(std::string_view blob);

// The first key line of a ".pub" file: "TYPE BASE64 [COMMENT]"; empty lines and lines
// starting with "#" are skipped. The type word must match the type inside the key.
Result<PublicKey> ParsePublicKeyLine(std::string_view text);

// Whether `text` is a PEM-style key file (its first non-blank line begins "-----BEGIN ").
bool LooksLikePemKey(std::string_view text);

// An "-----BEGIN OPENSSH PRIVATE KEY-----" file. Costs nothing: no passphrase is needed yet.
Result<KeyFile> ParseKeyFile(std::string_view text);

// Opens the private section with `passphrase` (ignored for plain files) and checks that it
// holds the key of the public part; "incorrect passphrase" when the passphrase does not fit.
Result<PrivateKey> OpenKeyFile(const KeyFile& file, std::string_view passphrase);

}  // namespace torvane::secrets::ssh
