// Bech32 (BIP 173) without the 90-character limit, as age uses it for keys.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace torvane::secrets::age {

struct Bech32Data {
  std::string hrp;   // as written (upper or lower case)
  std::string data;  // the decoded bytes
};

// Lower-case HRP in, lower-case text out; upper-case HRP gives upper-case text.
Result<std::string> EncodeBech32(std::string_view hrp, std::string_view data);
// Rejects mixed case, bad characters, bad checksums and non-zero padding.
Result<Bech32Data> DecodeBech32(std::string_view text);

}  // namespace torvane::secrets::age
