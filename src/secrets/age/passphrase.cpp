/*
 * Wraps a file key under a passphrase and recovers it from the resulting stanza. Both directions
 * go through deriveKey, which turns passphrase, salt and work factor into the wrapping key that
 * Wrap seals with and Unwrap opens with. The stanza carries the salt and the work factor as its
 * two arguments, so Unwrap needs only the passphrase besides.
 */
#include "secrets/age/passphrase.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "core/base64.hpp"
#include "platform/random.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/age/scrypt.hpp"

namespace torvane::secrets::age {
namespace {

constexpr std::string_view kStanzaType = "scrypt";
constexpr std::string_view kSaltLabel = "age-encryption.org/v1/scrypt";

// The work factor is the base-2 logarithm of N: 18 gives N = 262144, which at r = 8 takes 256 MiB.
// Callers check the range first, as the shift relies on it.
Result<Key32> deriveKey(std::string_view passphrase, std::string_view salt, int work_factor) {
  std::string full_salt(kSaltLabel);
  full_salt += salt;
  auto key = Scrypt(passphrase, full_salt, uint64_t{1} << work_factor, 8, 1, 32);
  if (!key) return Fail(key.error());
  Key32 out{};
  std::memcpy(out.data(), key->data(), out.size());
  platform::Wipe(key->data(), key->size());
  return out;
}

Unexpected stanzaError(std::string_view detail) {
  return Unexpected(KindError(kMalformedHeader, fmt::format("invalid scrypt stanza: {}", detail)));
}

// "^[1-9][0-9]*$", and small enough to be a work factor at all.
std::optional<int> parseWorkFactor(std::string_view text) {
  // Refusing a leading zero leaves one spelling per value: "8" passes, "08" does not. Two digits
  // cap the result at 99.
  if (text.empty() || text.size() > 2 || text[0] < '1' || text[0] > '9') return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

ScryptRecipient::ScryptRecipient(std::string_view passphrase, int work_factor)
    : passphrase_(passphrase), work_factor_(work_factor) {}

ScryptRecipient::~ScryptRecipient() { platform::Wipe(passphrase_.data(), passphrase_.size()); }

Result<std::vector<Stanza>> ScryptRecipient::Wrap(const FileKey& file_key) const {
  if (work_factor_ < 1 || work_factor_ > kScryptMaxWorkFactor) return Fail("invalid work factor");
  std::array<uint8_t, 16> salt{};
  if (auto st = platform::KernelRandom(salt.data(), salt.size()); !st) return Fail(st.error());
  auto key = deriveKey(passphrase_, AsView(salt), work_factor_);
  if (!key) return Fail(key.error());
  auto body = SealFileKey(*key, file_key);
  platform::Wipe(key->data(), key->size());
  if (!body) return Fail(body.error());
  Stanza s{std::string(kStanzaType),
           {Base64EncodeRaw(AsView(salt)), std::to_string(work_factor_)},
           std::move(*body)};
  return std::vector<Stanza>{std::move(s)};
}

ScryptIdentity::ScryptIdentity(std::string_view passphrase, int max_work_factor)
    : passphrase_(passphrase), max_work_factor_(max_work_factor) {}

ScryptIdentity::~ScryptIdentity() { platform::Wipe(passphrase_.data(), passphrase_.size()); }

Result<std::optional<FileKey>> ScryptIdentity::Unwrap(const Stanza& stanza) const {
  // An empty optional means the stanza is not for this identity; an error means it is malformed.
  if (stanza.type != kStanzaType) return std::nullopt;
  if (stanza.args.size() != 2) return stanzaError("wrong number of arguments");
  auto salt = Base64DecodeRaw(stanza.args[0]);
  if (!salt || salt->size() != 16) return stanzaError("invalid salt");
  auto work_factor = parseWorkFactor(stanza.args[1]);
  if (!work_factor) return stanzaError("invalid work factor");
  // The file chooses the work factor and each step up doubles time and memory, so this check must
  // precede deriveKey.
  if (*work_factor > max_work_factor_) {
    return stanzaError(
        fmt::format("work factor {} is above the limit of {}", *work_factor, max_work_factor_));
  }
  if (stanza.body.size() != 32) return stanzaError("invalid body length");
  auto key = deriveKey(passphrase_, *salt, *work_factor);
  if (!key) return Fail(key.error());
  FileKey file_key{};
  bool ok = OpenFileKey(*key, stanza.body, &file_key);
  platform::Wipe(key->data(), key->size());
  // A wrong passphrase shows up here as a failed open and counts as no match, not as an error.
  if (!ok) return std::nullopt;
  return file_key;
}

}  // namespace torvane::secrets::age
