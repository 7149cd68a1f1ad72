// Key lists: one key per line, LF or CR LF line ends, lines not trimmed, empty lines
// and lines starting with "#" skipped. A bad line rejects the whole list by number.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/age/x25519.hpp"

namespace torvane::secrets::age {

// X25519 identities ("AGE-SECRET-KEY-1..."). An empty list is an error.
Result<std::vector<X25519Identity>> ParseIdentities(std::string_view text);

// X25519 recipients ("age1..."). An empty list is an error.
Result<std::vector<X25519Recipient>> ParseRecipients(std::string_view text);

}  // namespace torvane::secrets::age
