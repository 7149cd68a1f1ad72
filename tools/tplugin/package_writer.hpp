// Making and signing plugin packages: the author's side of the package format.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "plugins/manifest.hpp"

namespace torvane::tplugin {

// An Ed25519 private key read from a PKCS#8 PEM file (as written by `openssl genpkey -algorithm
// ed25519` or `tplugin keygen`).
class SigningKey {
 public:
  SigningKey() = default;
  ~SigningKey();
  SigningKey(SigningKey&& other) noexcept : pkey_(other.pkey_) { other.pkey_ = nullptr; }
  SigningKey& operator=(SigningKey&&) = delete;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  static Result<SigningKey> Load(const std::string& pem_path);
  static Result<SigningKey> Generate();

  // The 32-byte public key.
  std::string PublicKey() const;
  // PKCS#8 PEM text of the private key.
  Result<std::string> PrivatePem() const;
  // The 64-byte Ed25519 signature of `message`.
  Result<std::string> Sign(std::string_view message) const;

 private:
  void* pkey_ = nullptr;  // EVP_PKEY
};

// What goes into a package besides the manifest's descriptive members.
struct PackageContents {
  plugins::PluginManifest manifest;
  std::map<std::string, std::string> payloads;  // platform key -> executable (multi-platform)
  std::string payload;                          // the single executable (older layout)
};

// Fills in the hashes (and the platform list when the manifest has none), signs, and returns the
// package file's text. With platform executables the multi-platform layout is written;
// otherwise the single executable.
Result<std::string> BuildPackage(PackageContents contents, const SigningKey& key);

// The package file's text for exactly these members, signed by `signature` (hexadecimal); no
// member is filled in. Tests use it to write packages that break one rule at a time.
// `signer_hex`, when given, names the public key that signed: outside the signature, it only
// lets a reader that does not trust that key say so.
std::string WritePackageText(const plugins::PluginManifest& manifest,
                             const std::map<std::string, std::string>& payloads,
                             std::string_view payload, std::string_view signature_hex,
                             std::string_view signer_hex = {});

}  // namespace torvane::tplugin
