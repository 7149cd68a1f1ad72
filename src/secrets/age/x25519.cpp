/*
 * Wraps an age file key for an X25519 recipient and unwraps it with the matching identity. Both
 * directions go through agree, which yields the shared secret, and wrapKey, which turns that into
 * the key sealing or opening the stanza body. The two sides must arrive at the same shared secret,
 * share, recipient and label, or the body does not open. Generating and parsing an identity both
 * end in fromSecret, so its public half is computed from the secret and not read from input.
 */
#include "secrets/age/x25519.hpp"

#include <fmt/format.h>

#include <cstring>

#include "core/base64.hpp"
#include "core/error_format.hpp"
#include "platform/random.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/age/bech32.hpp"

namespace torvane::secrets::age {
namespace {

constexpr std::string_view kStanzaType = "X25519";
constexpr std::string_view kLabel = "age-encryption.org/v1/X25519";
constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "AGE-SECRET-KEY-";

// Copies k.size() bytes without checking the length, so `bytes` must hold at least that many; the
// callers here reject any length but 32 first.
Key32 toKey(std::string_view bytes) {
  Key32 k{};
  std::memcpy(k.data(), bytes.data(), k.size());
  return k;
}

// The HKDF salt is the share followed by the recipient, 32 + 32 = 64 bytes, which binds the key to
// both. Swapping them would derive another key and leave existing stanzas unopenable.
Key32 wrapKey(const Key32& shared, const Key32& share, const Key32& recipient,
              std::string_view label) {
  std::string salt(AsView(share));
  salt += AsView(recipient);
  return HkdfSha256(AsView(shared), salt, label);
}

// X25519(secret, peer), then X25519(tweak, that) when a tweak is given.
Result<Key32> agree(const Key32& secret, const Key32& peer, const Key32* tweak) {
  auto shared = X25519Shared(secret, peer);
  if (!shared || tweak == nullptr) return shared;
  auto tweaked = X25519Shared(*tweak, *shared);
  // Wiped whether or not the second step succeeded, since only `tweaked` is returned from here.
  platform::Wipe(shared->data(), shared->size());
  return tweaked;
}

Unexpected stanzaError(std::string_view detail) {
  return Unexpected(KindError(kMalformedHeader, fmt::format("invalid X25519 stanza: {}", detail)));
}

}  // namespace

Result<X25519Recipient> X25519Recipient::Parse(std::string_view text) {
  auto decoded = DecodeBech32(text);
  if (!decoded) return Failf("malformed recipient \"{}\": {}", text, decoded.error().Message());
  if (decoded->hrp != kRecipientHrp) {
    return Failf("malformed recipient \"{}\": invalid type \"{}\"", text, decoded->hrp);
  }
  if (decoded->data.size() != 32)
    return Failf("malformed recipient \"{}\": invalid key length", text);
  return X25519Recipient(toKey(decoded->data));
}

std::string X25519Recipient::String() const {
  return EncodeBech32(kRecipientHrp, AsView(public_key_)).value_or("");
}

Result<X25519Wrapped> WrapX25519(const FileKey& file_key, const Key32& recipient,
                                 std::string_view label, const Key32* tweak) {
  Key32 ephemeral{};
  if (auto st = platform::KernelRandom(ephemeral.data(), ephemeral.size()); !st) return Fail(st.error());
  auto share = X25519Public(ephemeral);
  auto shared = agree(ephemeral, recipient, tweak);
  // Wiped ahead of both checks below, so that an early return does not leave the one-time secret
  // in memory.
  platform::Wipe(ephemeral.data(), ephemeral.size());
  if (!share) return Fail(share.error());
  if (!shared) return Fail(shared.error());
  // `recipient` goes in as given even when a tweak changed the shared secret; UnwrapX25519 does
  // the same, and the two must stay alike.
  Key32 key = wrapKey(*shared, *share, recipient, label);
  platform::Wipe(shared->data(), shared->size());
  auto body = SealFileKey(key, file_key);
  platform::Wipe(key.data(), key.size());
  if (!body) return Fail(body.error());
  return X25519Wrapped{*share, std::move(*body)};
}

Result<std::optional<FileKey>> UnwrapX25519(std::string_view body, const Key32& share,
                                            const Key32& secret, const Key32& recipient,
                                            std::string_view label, const Key32* tweak) {
  auto shared = agree(secret, share, tweak);
  if (!shared) return Fail(shared.error());
  Key32 key = wrapKey(*shared, share, recipient, label);
  platform::Wipe(shared->data(), shared->size());
  FileKey file_key{};
  bool ok = OpenFileKey(key, body, &file_key);
  platform::Wipe(key.data(), key.size());
  if (!ok) return std::nullopt;
  return file_key;
}

// Yields one stanza whose single argument is the base64 share and whose body is the sealed file
// key, the shape Unwrap insists on.
Result<std::vector<Stanza>> X25519Recipient::Wrap(const FileKey& file_key) const {
  auto wrapped = WrapX25519(file_key, public_key_, kLabel);
  if (!wrapped) return Fail(wrapped.error());
  Stanza s{std::string(kStanzaType),
           {Base64EncodeRaw(AsView(wrapped->share))},
           std::move(wrapped->body)};
  return std::vector<Stanza>{std::move(s)};
}

// A copied identity holds its own secret_, so each copy wipes its own bytes.
X25519Identity::~X25519Identity() { platform::Wipe(secret_.data(), secret_.size()); }

Result<X25519Identity> X25519Identity::fromSecret(const Key32& secret) {
  auto pub = X25519Public(secret);
  if (!pub) return Fail(pub.error());
  return X25519Identity(secret, *pub);
}

Result<X25519Identity> X25519Identity::Generate() {
  Key32 secret{};
  if (auto st = platform::KernelRandom(secret.data(), secret.size()); !st) return Fail(st.error());
  auto id = fromSecret(secret);
  platform::Wipe(secret.data(), secret.size());
  return id;
}

Result<X25519Identity> X25519Identity::Parse(std::string_view text) {
  auto decoded = DecodeBech32(text);
  if (!decoded) return Failf("malformed secret key: {}", decoded.error().Message());
  // The prefix must match exactly, upper case included, and is the only part of the input quoted
  // in the message.
  if (decoded->hrp != kIdentityHrp) {
    return Failf("malformed secret key: unknown type \"{}\"", decoded->hrp);
  }
  if (decoded->data.size() != 32) return Fail("malformed secret key: invalid key length");
  Key32 secret = toKey(decoded->data);
  platform::Wipe(decoded->data.data(), decoded->data.size());
  auto id = fromSecret(secret);
  platform::Wipe(secret.data(), secret.size());
  return id;
}

std::string X25519Identity::String() const {
  return EncodeBech32(kIdentityHrp, AsView(secret_)).value_or("");
}

Result<std::optional<FileKey>> X25519Identity::Unwrap(const Stanza& stanza) const {
  // Another stanza type gives nullopt, not an error, so a caller can go on to other stanzas. Once
  // the type matches, a wrong shape is an error.
  if (stanza.type != kStanzaType) return std::nullopt;
  if (stanza.args.size() != 1) return stanzaError("wrong number of arguments");
  auto share_bytes = Base64DecodeRaw(stanza.args[0]);
  if (!share_bytes || share_bytes->size() != 32) return stanzaError("invalid ephemeral share");
  // A 16-byte file key plus its 16-byte Poly1305 tag. Checking here reports a wrong length as
  // malformed; otherwise it could pass for a key that does not match.
  if (stanza.body.size() != 32) return stanzaError("invalid body length");
  auto key = UnwrapX25519(stanza.body, toKey(*share_bytes), secret_, public_key_, kLabel);
  if (!key) return stanzaError(key.error().Message());
  return key;
}

}  // namespace torvane::secrets::age
