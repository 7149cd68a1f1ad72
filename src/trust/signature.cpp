/*
 * Checks that bytes were signed by one of a given set of keys and that payloads have the SHA-256
 * expected of them. Both document checks decode the hexadecimal signature and try the keys through
 * FindSigner, which leaves sizes to VerifySignature and the arithmetic to Ed25519Verify. The
 * package check then goes on to the payload hashes, so its errors come in a fixed order: signature
 * format, signer, payloads in list order. On success both give back the raw key that signed.
 */
#include "trust/signature.hpp"

#include <fmt/format.h>

#include "core/error_format.hpp"
#include "core/parallel.hpp"
#include "trust/crypto.hpp"
#include "trust/ed25519.hpp"
#include "trust/keys.hpp"

namespace torvane::trust {

std::optional<std::string> FindSigner(const std::vector<std::string>& public_keys,
                                      std::string_view message, std::string_view signature) {
  // Keys are tried in list order and the first match ends the search; an empty list gives no
  // signer, so verification fails.
  for (const auto& key : public_keys) {
    if (VerifySignature(key, message, signature)) return key;
  }
  return std::nullopt;
}

bool VerifySignature(std::string_view public_key, std::string_view message,
                     std::string_view signature) {
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  return Ed25519Verify(public_key, message, signature);
}

namespace {

Status checkHash(std::string_view computed, std::string_view expected) {
  // A missing hash reaches this point as "" and has to fail under its own message, not as a
  // mismatch.
  if (expected.empty()) return Fail("empty expected hash");
  if (computed != expected) return Failf("hash mismatch: expected {}, got {}", expected, computed);
  return Ok();
}

}  // namespace

Status VerifyPayloadHashSingle(std::string_view payload, std::string_view expected) {
  // Tested before the call as well, so that a large payload is not hashed for nothing.
  if (expected.empty()) return Fail("empty expected hash");
  return checkHash(Sha256Hex(payload), expected);
}

std::string SignatureFileText(std::string_view signature) { return HexEncode(signature) + "\n"; }

Result<std::string> VerifyDetachedSignature(std::string_view signed_bytes,
                                            std::string_view signature_text,
                                            const std::vector<std::string>& keys,
                                            std::string_view what) {
  std::string_view hex = signature_text;
  // The line feed goes first so that a "\r\n" ending comes off whole. At most one of each is
  // dropped; a second line end fails the length test.
  if (hex.ends_with("\n")) hex.remove_suffix(1);
  if (hex.ends_with("\r")) hex.remove_suffix(1);
  if (hex.size() != 2 * kSignatureSize || !IsLowerHex(hex)) {
    return Failf("{} signature is malformed: expected 128 lower-case hexadecimal digits", what);
  }
  auto signature = HexDecode(hex);
  if (!signature) return Wrap(signature.error(), fmt::format("{} signature is malformed", what));
  auto signer = FindSigner(keys, signed_bytes, *signature);
  if (!signer) return Failf("{} signature verification failed (invalid or tampered)", what);
  return std::move(*signer);
}

Result<std::string> VerifyPackageSignature(std::string_view signed_message,
                                           std::string_view signature_hex,
                                           const std::vector<std::string>& public_keys,
                                           const std::vector<SignedPayload>& payloads) {
  // Upper-case digits pass here, unlike in VerifyDetachedSignature. A wrong length surfaces later
  // as a failed verification, because VerifySignature refuses it.
  auto signature = HexDecode(signature_hex);
  if (!signature) return Wrap(signature.error(), "invalid signature format");

  // The signature hashes the whole message with SHA-512 while the executables get SHA-256:
  // independent passes over large buffers, so they run side by side.
  std::optional<std::string> signer;
  // Sized up front so that the hashing task just fills slots; the two tasks write separate
  // variables and need no lock.
  std::vector<std::string> hashes(payloads.size());
  RunBoth(
      signed_message.size() >= kParallelThreshold,
      [&] { signer = FindSigner(public_keys, signed_message, *signature); },
      [&] {
        for (size_t i = 0; i < payloads.size(); ++i) hashes[i] = Sha256Hex(payloads[i].bytes);
      });
  // The signer comes before the hash comparison, since expected hashes carry weight only once the
  // message is known to be signed.
  if (!signer) return Fail("plugin signature verification failed (invalid or tampered package)");

  for (size_t i = 0; i < payloads.size(); ++i) {
    const SignedPayload& p = payloads[i];
    if (!p.platform) {
      if (auto st = checkHash(hashes[i], p.sha256.value_or("")); !st) {
        return Wrap(st.error(), "payload hash verification failed");
      }
      continue;
    }
    if (!p.sha256) return Failf("missing hash for platform {}", *p.platform);
    if (auto st = checkHash(hashes[i], *p.sha256); !st) {
      return WrapF(st.error(), "payload hash verification failed for {}: {}", *p.platform,
                   st.error().Message());
    }
  }
  return std::move(*signer);
}

}  // namespace torvane::trust
