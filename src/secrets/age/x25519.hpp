// The X25519 recipient and identity types, and their Bech32 text forms
// ("age1..." and "AGE-SECRET-KEY-1...").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/age/age.hpp"

namespace torvane::secrets::age {

// The key agreement of the X25519-based stanzas: an ephemeral share, a shared secret with
// `recipient` (then multiplied by `tweak` when one is given), and a wrap key derived with
// `label` from the shared secret, the share and `recipient`.
struct X25519Wrapped {
  Key32 share;
  std::string body;
};
Result<X25519Wrapped> WrapX25519(const FileKey& file_key, const Key32& recipient,
                                 std::string_view label, const Key32* tweak = nullptr);
// The other side, with the recipient's `secret`: nullopt when the body does not open. The
// error (a low-order share) has no kind; callers name their stanza.
Result<std::optional<FileKey>> UnwrapX25519(std::string_view body, const Key32& share,
                                            const Key32& secret, const Key32& recipient,
                                            std::string_view label, const Key32* tweak = nullptr);

class X25519Recipient final : public Recipient {
 public:
  explicit X25519Recipient(const Key32& public_key) : public_key_(public_key) {}
  // A recipient in its text form; the error names the offending text.
  static Result<X25519Recipient> Parse(std::string_view text);

  std::string String() const;
  const Key32& PublicKey() const { return public_key_; }
  Result<std::vector<Stanza>> Wrap(const FileKey& file_key) const override;

 private:
  Key32 public_key_;
};

class X25519Identity final : public Identity {
 public:
  static Result<X25519Identity> Generate();
  // An identity in its text form; the error never repeats the secret.
  static Result<X25519Identity> Parse(std::string_view text);

  X25519Identity(const X25519Identity& other) = default;
  X25519Identity& operator=(const X25519Identity& other) = default;
  ~X25519Identity() override;

  std::string String() const;
  X25519Recipient ToRecipient() const { return X25519Recipient(public_key_); }
  Result<std::optional<FileKey>> Unwrap(const Stanza& stanza) const override;

 private:
  X25519Identity(const Key32& secret, const Key32& public_key)
      : secret_(secret), public_key_(public_key) {}
  static Result<X25519Identity> fromSecret(const Key32& secret);

  Key32 secret_;
  Key32 public_key_;
};

}  // namespace torvane::secrets::age
