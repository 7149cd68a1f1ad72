/*
 * Checks an alias record for missing or oversized parts, and derives a short name when none is
 * stored. Both work on the record alone: whether the command is allowed or the short name already
 * taken is not judged here.
 */
#include "alias/types.hpp"

#include <string_view>

#include "alias/text.hpp"
#include "core/utf8.hpp"

namespace torvane::alias {

const ErrorKind kDescriptionRequired{"alias description is required"};
const ErrorKind kCommandRequired{"alias command is required"};
const ErrorKind kUsageRequired{"alias usage is required"};
// The numbers in these texts are typed by hand, so a changed limit in types.hpp needs its text
// changed too.
const ErrorKind kDescriptionTooLong{"alias description too long (max 200 chars)"};
const ErrorKind kUsageTooLong{"alias usage too long (max 100 chars)"};
const ErrorKind kTooManyArgs{"too many args (max 50)"};
const ErrorKind kTooManyParams{"too many params (max 10)"};

Status Alias::Validate() const {
  if (Description.empty()) return Fail(kDescriptionRequired);
  if (Command.empty()) return Fail(kCommandRequired);
  if (Usage.empty()) return Fail(kUsageRequired);
  if (Description.size() > kMaxDescriptionBytes) return Fail(kDescriptionTooLong);
  if (Usage.size() > kMaxUsageBytes) return Fail(kUsageTooLong);
  if (Args.size() > kMaxArgs) return Fail(kTooManyArgs);
  if (Params.size() > kMaxParams) return Fail(kTooManyParams);
  return Ok();
}

namespace {

bool isAsciiVowel(char32_t c) {
  return std::u32string_view(U"aeiouAEIOU").find(c) != std::u32string_view::npos;
}

}  // namespace

std::string Alias::GenerateShortName() const {
  if (!ShortName.empty()) return ShortName;
  std::string out;
  bool first = true;
  for (size_t i = 0; i < Name.size();) {
    utf8::Rune r = utf8::Decode(Name, i);
    char32_t cp = r.cp;
    i += r.size;
    if (first) {
      // The first character is kept whatever it is, even a vowel.
      utf8::Append(out, cp);
      first = false;
      continue;
    }
    if (cp == U'-' || cp == U'_') continue;
    if (!isAsciiVowel(cp)) utf8::Append(out, cp);
    // Tested after the append: "kubernetes" collects k, b, r, n, t and stops at "kbrnt", while a
    // multi-byte character can carry the result past five bytes.
    if (out.size() >= 5) break;
  }
  return out;
}

}  // namespace torvane::alias
