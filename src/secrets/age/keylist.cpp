/*
 * Splits text into lines and parses the key lines with the parser of the requested key type. Both
 * public functions use one template with a different type, parse function and message for an empty
 * result.
 */
#include "secrets/age/keylist.hpp"

#include <fmt/format.h>

namespace torvane::secrets::age {
namespace {

// Calls `parse(line)` for every key line; stops at the first failure with its line number.
template <typename T, typename ParseFn>
Result<std::vector<T>> parseList(std::string_view text, ParseFn parse, std::string_view none) {
  std::vector<T> keys;
  size_t pos = 0;
  // Skipped lines count too, so the number matches what an editor shows.
  for (int number = 1; pos < text.size(); ++number) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without LF this is one past the size, which still ends the loop.
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    auto key = parse(line);
    if (!key) {
      return Unexpected(Error::WithCause(
          fmt::format("error at line {}: {}", number, key.error().Message()), key.error()));
    }
    keys.push_back(std::move(*key));
  }
  if (keys.empty()) return Fail(std::string(none));
  return keys;
}

}  // namespace

Result<std::vector<X25519Identity>> ParseIdentities(std::string_view text) {
  return parseList<X25519Identity>(text, &X25519Identity::Parse, "no secret keys found");
}

Result<std::vector<X25519Recipient>> ParseRecipients(std::string_view text) {
  return parseList<X25519Recipient>(text, &X25519Recipient::Parse, "no recipients found");
}

}  // namespace torvane::secrets::age
