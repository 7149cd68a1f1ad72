// Ed25519 signature verification (RFC 8032), the cofactorless check libcrypto makes: the
// signature (R, S) is good when S < L and the encoding of [S]B - [SHA-512(R || A || M)]A is R.
// One difference from libcrypto: a public key in non-canonical encoding (y >= p, or x = 0 with
// the sign bit set) is refused, as RFC 8032's decoding requires; libcrypto accepts it.
// Every input is public, so the arithmetic is variable-time. It exists because libcrypto only
// verifies Ed25519 through its provider machinery, whose set-up costs a plugin run about 2 ms.
#pragma once

#include <string_view>

namespace torvane::trust {

// False for a key or signature of the wrong size, a key that is not a curve point in canonical
// encoding, a non-canonical S, or a signature that does not match.
bool Ed25519Verify(std::string_view public_key, std::string_view message,
                   std::string_view signature);

}  // namespace torvane::trust
