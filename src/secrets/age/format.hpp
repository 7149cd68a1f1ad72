// The age v1 header: stanzas, parsing with the strict grammar, serialisation and MAC.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secrets/age/crypto.hpp"

namespace torvane::secrets::age {

// Kinds of failure while reading an age file; tests and callers tell them apart with Is().
extern const ErrorKind kMalformedHeader;  // "invalid header"
extern const ErrorKind kNoIdentityMatch;  // "no identity matched any of the recipients"
extern const ErrorKind kBadHeaderMac;     // "bad header MAC"
extern const ErrorKind kBadPayload;       // "invalid payload"
extern const ErrorKind kBadArmor;         // "invalid armor"

// An error of `kind` whose message reads "<kind text>: <detail>".
Error KindError(const ErrorKind& kind, std::string_view detail);

constexpr std::string_view kVersionLine = "age-encryption.org/v1";

struct Stanza {
  std::string type;               // the first argument
  std::vector<std::string> args;  // the arguments after the type
  std::string body;               // decoded bytes
};

struct Header {
  std::vector<Stanza> stanzas;
  Key32 mac{};
};

struct ParsedHeader {
  Header header;
  size_t mac_input_size = 0;  // bytes up to and including "---"
  size_t payload_offset = 0;  // first byte after the MAC line
};

// Parses the header at the start of `file`. Every failure is kMalformedHeader.
Result<ParsedHeader> ParseHeader(std::string_view file);

// The header text up to and including "---" (the MAC input).
std::string MarshalWithoutMac(const Header& header);
// The whole header text, MAC line included.
std::string MarshalHeader(const Header& header);

// HMAC-SHA-256 under HKDF(file key, "header") over the MAC input.
Key32 HeaderMac(const FileKey& file_key, std::string_view mac_input);

}  // namespace torvane::secrets::age
