// Strict RFC 8259 reader into the document tree.
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "core/utf8.hpp"
#include "json/json.hpp"
#include "json/rep.hpp"
#include "json/scan.hpp"

namespace torvane::json {

namespace {

// Bounds the recursion of parseValue, parseArray and parseObject, and with it the stack that
// nested input can use. The outermost container has depth 1, so 512 nested brackets pass and the
// 513th fails.
constexpr int kMaxDepth = 512;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only printable ASCII is shown as itself; a line feed reads as "byte 0x0a", which keeps raw
// control bytes and pieces of UTF-8 out of messages.
std::string describe(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  if (u >= 0x20 && u < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", u);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is not a surrogate; parseEscape sees to that. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Recursive descent over one cursor, p_, which every parse method leaves just past what it
// accepted. A method that returns false has already set error_, so callers only pass the false
// upward. Run moves error_ out and the tree borrows from the text, so an instance serves one
// parse.
class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<Value> Run() {
    Value v;
    skipSpace();
    if (!parseValue(v, 0)) return Fail(std::move(error_));
    skipSpace();
    // Catches leftovers that a value parser stopped in front of: "1 2" fails here at offset 2.
    if (p_ != end_) {
      fail(fmt::format("unexpected {} after the end of the document", describe(*p_)));
      return Fail(std::move(error_));
    }
    return v;
  }

 private:
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

  // The offset comes from p_ at the time of the call, so a caller that wants to blame an earlier
  // byte must move p_ back first.
  bool fail(std::string what) {
    error_ = Error(fmt::format("{} at offset {}", what, offset()));
    return false;
  }
  bool failEnd() {
    error_ = Error(fmt::format("unexpected end of JSON input at offset {}", offset()));
    return false;
  }
  bool failChar(std::string_view context) {
    if (p_ >= end_) return failEnd();
    return fail(fmt::format("unexpected {} {}", describe(*p_), context));
  }

  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // The caller has skipped leading space. `depth` counts the containers around this value; only an
  // opening bracket raises it.
  bool parseValue(Value& out, int depth) {
    if (p_ >= end_) return failEnd();
    switch (*p_) {
      case '{':
        return parseObject(out, depth + 1);
      case '[':
        return parseArray(out, depth + 1);
      case '"': {
        out.type_ = Type::String;
        std::string owned;
        bool escaped = false;
        if (!parseString(out.text_, owned, escaped)) return false;
        if (escaped) {
          out.rep_ = std::make_shared<Value::Rep>();
          out.rep_->text = std::move(owned);
          // The view must be set again after the move: parseString left it pointing into the local
          // `owned`, whose characters may sit inside the string object itself and die with it. The
          // text in rep_ stays put while copies of the value share it.
          out.text_ = out.rep_->text;
        }
        return true;
      }
      case 't':
        return parseLiteral("true", out, Type::Bool, true);
      case 'f':
        return parseLiteral("false", out, Type::Bool, false);
      case 'n':
        return parseLiteral("null", out, Type::Null, false);
      default:
        if (*p_ == '-' || isDigit(*p_)) return parseNumber(out);
        return failChar("where a value should start");
    }
  }

  bool parseLiteral(std::string_view word, Value& out, Type type, bool b) {
    for (char c : word) {
      if (p_ >= end_) return failEnd();
      // Compares byte by byte so that the offset names the first wrong one: "nulL" fails at offset
      // 3. What follows the word is left to the caller, so "truex" is refused there.
      if (*p_ != c) return failChar("in " + std::string(word));
      ++p_;
    }
    out.type_ = type;
    out.bool_ = b;
    return true;
  }

  bool parseNumber(Value& out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ >= end_) return failEnd();
    // A leading zero ends the integer part. In "01" the number is just "0", and the caller then
    // refuses the "1" as an unexpected character.
    if (*p_ == '0') {
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return failChar("in a number");
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ >= end_) return failEnd();
      if (!isDigit(*p_)) return failChar("after the decimal point of a number");
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_) return failEnd();
      if (!isDigit(*p_)) return failChar("in the exponent of a number");
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    out.type_ = Type::Number;
    // Keeps the exact spelling beside the double, so digits that a double cannot hold are not
    // lost.
    out.text_ = std::string_view(start, static_cast<size_t>(p_ - start));
    double d = 0;
    auto res = std::from_chars(start, p_, d);
    // from_chars leaves d untouched in this case, so its 0 says nothing about the value. strtod
    // needs a terminated string, which a slice of the source is not; hence the copy.
    if (res.ec == std::errc::result_out_of_range) {
      // Too large or too small for a double: strtod gives ±HUGE_VAL or the nearest zero.
      d = std::strtod(std::string(out.text_).c_str(), nullptr);
    }
    out.number_ = d;
    return true;
  }

  // Reads a string at p_ (on its opening quote). Without escapes `view` points into the
  // source; with escapes the decoded text goes to `owned` and `escaped` is set.
  bool parseString(std::string_view& view, std::string& owned, bool& escaped) {
    ++p_;  // opening quote
    const char* start = p_;
    for (;;) {
      // Jumps over plain ASCII in bulk. It stops at a quote, a backslash, a control character or a
      // byte from 0x80 up, and the branches below cover exactly these.
      p_ = FindStringSpecial(p_, end_);
      if (p_ >= end_) return failEnd();
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (!escaped) {
          view = std::string_view(start, static_cast<size_t>(p_ - start));
        } else {
          owned.append(start, p_);
          view = owned;
        }
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escaped) {
          escaped = true;
          owned.reserve(static_cast<size_t>(p_ - start) + 16);
        }
        // `start` marks the first source byte not yet copied. For a\nb in the source, "a" is
        // copied here, parseEscape adds the line feed, `start` moves to "b", and the closing quote
        // copies that last run.
        owned.append(start, p_);
        if (!parseEscape(owned)) return false;
        start = p_;
        continue;
      }
      if (c < 0x20) return failChar("in a string");
      // Only bytes from 0x80 up get here. A valid sequence is just stepped over and stays part of
      // the pending run, so text without escapes is never copied.
      utf8::Rune r = utf8::DecodeMultiByte(std::string_view(p_, end_ - p_), 0);
      if (!r.valid) return fail("invalid UTF-8 in string");
      p_ += r.size;
    }
  }

  // Takes exactly four digits and leaves p_ after the last one; an early closing quote is reported
  // as an unexpected character.
  bool readHex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ >= end_) return failEnd();
      int h = hexValue(*p_);
      if (h < 0) return failChar("in a \\u escape");
      out = out << 4 | static_cast<uint32_t>(h);
      ++p_;
    }
    return true;
  }

  // p_ is on the backslash.
  bool parseEscape(std::string& out) {
    ++p_;
    if (p_ >= end_) return failEnd();
    char c = *p_;
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        ++p_;
        // p_ is already past the "u", so two back is the backslash. The surrogate errors reset p_
        // to it and so report where the escape began.
        const char* escape_start = p_ - 2;
        uint32_t cp;
        if (!readHex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          p_ = escape_start;
          return fail("lone low surrogate in \\u escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            p_ = escape_start;
            return fail("lone high surrogate in \\u escape");
          }
          p_ += 2;
          uint32_t low;
          if (!readHex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            p_ = escape_start;
            return fail("high surrogate not followed by a low surrogate in \\u escape");
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, cp);
        // Returns instead of breaking, because readHex4 has already passed the last digit and the
        // step after the switch would swallow one more byte.
        return true;
      }
      default:
        return failChar("in an escape sequence");
    }
    ++p_;
    return true;
  }

  enum class Next { More, Done, Failed };

  // After an element or member: a comma (more follow), the closing bracket, or an error.
  Next afterItem(char close, std::string_view context) {
    skipSpace();
    if (p_ >= end_) {
      failEnd();
      return Next::Failed;
    }
    if (*p_ == ',' || *p_ == close) {
      // Consumes the comma or bracket, so the caller continues right behind it.
      return *p_++ == ',' ? Next::More : Next::Done;
    }
    failChar(context);
    return Next::Failed;
  }

  bool parseArray(Value& out, int depth) {
    if (depth > kMaxDepth) return fail(fmt::format("exceeded max depth of {}", kMaxDepth));
    ++p_;
    out = Value::Array();
    auto& items = out.rep_->array;
    skipSpace();
    // The closing bracket is accepted without an element only here. After a comma the loop demands
    // a value, which is how "[1,]" is refused.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skipSpace();
      items.emplace_back();
      if (!parseValue(items.back(), depth)) return false;
      Next next = afterItem(']', "after an array element");
      if (next != Next::More) return next == Next::Done;
    }
  }

  bool parseObject(Value& out, int depth) {
    if (depth > kMaxDepth) return fail(fmt::format("exceeded max depth of {}", kMaxDepth));
    ++p_;
    out = Value::Object();
    auto& members = out.rep_->object;
    skipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (p_ >= end_) return failEnd();
      // Also refuses a trailing comma: in {"a":1,} the brace stands where a key must start.
      if (*p_ != '"') return failChar("where an object key should start");
      Member& m = members.emplace_back();
      bool escaped = false;
      if (!parseString(m.name_view, m.name_owned, escaped)) return false;
      // The view points into name_owned, whose characters may move when the vector grows and
      // relocates its members. name() falls back on name_owned, which is not empty here since each
      // escape decodes to at least one byte.
      if (escaped) m.name_view = {};
      skipSpace();
      if (p_ >= end_) return failEnd();
      if (*p_ != ':') return failChar("after an object key");
      ++p_;
      skipSpace();
      if (!parseValue(m.value, depth)) return false;
      Next next = afterItem('}', "after an object member");
      if (next != Next::More) return next == Next::Done;
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Error error_;
};

Result<Value> Parse(std::string_view text) { return Parser(text).Run(); }

}  // namespace torvane::json
