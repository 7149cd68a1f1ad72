// The scrypt (passphrase) recipient and identity types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/scrypt.hpp"

namespace torvane::secrets::age {

// The work factor is the base-2 logarithm of scrypt's N, so 18 means N = 262144.
constexpr int kScryptDefaultWorkFactor = 18;
// At 22, N is 4194304, sixteen times the default in both memory and time.
constexpr int kScryptMaxWorkFactor = 22;

class ScryptRecipient final : public Recipient {
 public:
  ScryptRecipient(std::string_view passphrase, int work_factor);
  ~ScryptRecipient() override;
  // Copying is deleted so that the passphrase is not duplicated along with the object.
  ScryptRecipient(const ScryptRecipient&) = delete;
  ScryptRecipient& operator=(const ScryptRecipient&) = delete;

  // Draws a fresh salt for every call: a salt never serves two files.
  Result<std::vector<Stanza>> Wrap(const FileKey& file_key) const override;

 private:
  std::string passphrase_;
  int work_factor_;
};

class ScryptIdentity final : public Identity {
 public:
  ScryptIdentity(std::string_view passphrase, int max_work_factor);
  ~ScryptIdentity() override;
  ScryptIdentity(const ScryptIdentity&) = delete;
  ScryptIdentity& operator=(const ScryptIdentity&) = delete;

  // An error and an empty optional are separate outcomes, so callers must test for both before
  // using the key.
  Result<std::optional<FileKey>> Unwrap(const Stanza& stanza) const override;

 private:
  std::string passphrase_;
  int max_work_factor_;
};

}  // namespace torvane::secrets::age
