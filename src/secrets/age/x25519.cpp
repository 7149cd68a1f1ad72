#include "secrets/age/x25519.hpp"

#include <fmt/format.h>

#include <cstring>

#include "core/base64.hpp"
#include "secrets/age/bech32.hpp"

namespace torvane::secrets::age {
namespace {

constexpr std::string_view kStanzaType = "X25519";
constexpr std::string_view kLabel = "age-encryption.org/v1/X25519";
constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "AGE-SECRET-KEY-";

Key32 toKey(std::string_view bytes) {
  Key32 k{};
  std::memcpy(k.data(), bytes.data(), k.size());
  return k;
}

Key32 wrapKey(const Key32& shared, const Key32& share, const Key32& recipient) {
  std::string salt(AsView(share));
  salt += AsView(recipient);
  return HkdfSha256(AsView(shared), salt, kLabel);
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

Result<std::vector<Stanza>> X25519Recipient::Wrap(const FileKey& file_key) const {
  Key32 ephemeral{};
  if (auto st = RandomBytes(ephemeral.data(), ephemeral.size()); !st) return Fail(st.error());
  auto share = X25519Public(ephemeral);
  if (!share) {
    Wipe(ephemeral.data(), ephemeral.size());
    return Fail(share.error());
  }
  auto shared = X25519Shared(ephemeral, public_key_);
  Wipe(ephemeral.data(), ephemeral.size());
  if (!shared) return Fail(shared.error());
  Key32 key = wrapKey(*shared, *share, public_key_);
  Wipe(shared->data(), shared->size());
  auto body = SealFileKey(key, file_key);
  Wipe(key.data(), key.size());
  if (!body) return Fail(body.error());
  Stanza s{std::string(kStanzaType), {Base64EncodeRaw(AsView(*share))}, std::move(*body)};
  return std::vector<Stanza>{std::move(s)};
}

X25519Identity::~X25519Identity() { Wipe(secret_.data(), secret_.size()); }

Result<X25519Identity> X25519Identity::fromSecret(const Key32& secret) {
  auto pub = X25519Public(secret);
  if (!pub) return Fail(pub.error());
  return X25519Identity(secret, *pub);
}

Result<X25519Identity> X25519Identity::Generate() {
  Key32 secret{};
  if (auto st = RandomBytes(secret.data(), secret.size()); !st) return Fail(st.error());
  auto id = fromSecret(secret);
  Wipe(secret.data(), secret.size());
  return id;
}

Result<X25519Identity> X25519Identity::Parse(std::string_view text) {
  auto decoded = DecodeBech32(text);
  if (!decoded) return Failf("malformed secret key: {}", decoded.error().Message());
  if (decoded->hrp != kIdentityHrp) {
    return Failf("malformed secret key: unknown type \"{}\"", decoded->hrp);
  }
  if (decoded->data.size() != 32) return Fail("malformed secret key: invalid key length");
  Key32 secret = toKey(decoded->data);
  Wipe(decoded->data.data(), decoded->data.size());
  auto id = fromSecret(secret);
  Wipe(secret.data(), secret.size());
  return id;
}

std::string X25519Identity::String() const {
  return EncodeBech32(kIdentityHrp, AsView(secret_)).value_or("");
}

Result<std::optional<FileKey>> X25519Identity::Unwrap(const Stanza& stanza) const {
  if (stanza.type != kStanzaType) return std::nullopt;
  if (stanza.args.size() != 1) return stanzaError("wrong number of arguments");
  auto share_bytes = Base64DecodeRaw(stanza.args[0]);
  if (!share_bytes || share_bytes->size() != 32) return stanzaError("invalid ephemeral share");
  if (stanza.body.size() != 32) return stanzaError("invalid body length");
  Key32 share = toKey(*share_bytes);
  auto shared = X25519Shared(secret_, share);
  if (!shared) return stanzaError(shared.error().Message());
  Key32 key = wrapKey(*shared, share, public_key_);
  Wipe(shared->data(), shared->size());
  FileKey file_key{};
  bool ok = OpenFileKey(key, stanza.body, &file_key);
  Wipe(key.data(), key.size());
  if (!ok) return std::nullopt;
  return file_key;
}

}  // namespace torvane::secrets::age
