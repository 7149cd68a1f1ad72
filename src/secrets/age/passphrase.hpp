// The scrypt (passphrase) recipient and identity types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/scrypt.hpp"

namespace torvane::secrets::age {

constexpr int kScryptDefaultWorkFactor = 18;
constexpr int kScryptMaxWorkFactor = 22;

// The costly half of wrapping: a wrap key derived for one fresh random salt.
struct ScryptWrapKey {
  std::array<uint8_t, 16> salt{};
  int work_factor = 0;
  Key32 key{};
};

// Draws a fresh salt and derives its wrap key; `control` can watch and stop it.
Result<ScryptWrapKey> DeriveScryptWrapKey(std::string_view passphrase, int work_factor,
                                          ScryptControl* control = nullptr);

class ScryptRecipient final : public Recipient {
 public:
  ScryptRecipient(std::string_view passphrase, int work_factor);
  // Wraps with a wrap key derived earlier (e.g. on another thread); the key's salt is
  // used for one file only: a second Wrap fails.
  explicit ScryptRecipient(const ScryptWrapKey& prepared);
  ~ScryptRecipient() override;
  ScryptRecipient(const ScryptRecipient&) = delete;
  ScryptRecipient& operator=(const ScryptRecipient&) = delete;

  Result<std::vector<Stanza>> Wrap(const FileKey& file_key) const override;

 private:
  std::string passphrase_;
  int work_factor_;
  std::optional<ScryptWrapKey> prepared_;
  mutable bool prepared_used_ = false;
};

class ScryptIdentity final : public Identity {
 public:
  ScryptIdentity(std::string_view passphrase, int max_work_factor);
  ~ScryptIdentity() override;
  ScryptIdentity(const ScryptIdentity&) = delete;
  ScryptIdentity& operator=(const ScryptIdentity&) = delete;

  Result<std::optional<FileKey>> Unwrap(const Stanza& stanza) const override;

 private:
  std::string passphrase_;
  int max_work_factor_;
};

}  // namespace torvane::secrets::age
