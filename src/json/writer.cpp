// JSON writer: indented or compact, with Go encoding/json's string escaping.
#include <cstdint>
#include <string>

#include "core/utf8.hpp"
#include "json/json.hpp"
#include "json/scan.hpp"

namespace torvane::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, uint32_t cp) {
  char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 0xF], kHex[(cp >> 8) & 0xF], kHex[(cp >> 4) & 0xF],
                 kHex[cp & 0xF]};
  // buf has no terminating zero, so the length is passed explicitly.
  out.append(buf, sizeof buf);
}

class Writer {
 public:
  Writer(std::string& out, const WriteOptions& options) : out_(out), options_(options) {}

  // `level` is the nesting depth of `v` itself, 0 for the root. The caller has already written the
  // line break and indentation in front of it, so a value starts right where the output ends.
  void write(const Value& v, int level) {
    switch (v.type()) {
      case Type::Null:
        out_ += "null";
        break;
      case Type::Bool:
        out_ += v.AsBool() ? "true" : "false";
        break;
      case Type::Number:
        out_ += v.NumberText();
        break;
      case Type::String:
        WriteString(out_, v.AsString(), options_.escape_html);
        break;
      case Type::Array:
        writeArray(v.AsArray(), level);
        break;
      case Type::Object:
        writeObject(v.AsObject(), level);
        break;
    }
  }

 private:
  // An indent of zero or less means compact output, where no line break is written at all. With
  // indent 4 and level 2 this adds "\n" and eight spaces.
  void newline(int level) {
    if (options_.indent <= 0) return;
    out_.push_back('\n');
    out_.append(static_cast<size_t>(level) * static_cast<size_t>(options_.indent), ' ');
  }

  void writeArray(const std::vector<Value>& items, int level) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_.push_back('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      newline(level + 1);
      write(items[i], level + 1);
    }
    // The closing bracket goes back to the container's own level, one less than its items.
    newline(level);
    out_.push_back(']');
  }

  void writeObject(const std::vector<Member>& members, int level) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_.push_back('{');
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out_.push_back(',');
      newline(level + 1);
      WriteString(out_, members[i].name(), options_.escape_html);
      out_.push_back(':');
      if (options_.indent > 0) out_.push_back(' ');
      write(members[i].value, level + 1);
    }
    newline(level);
    out_.push_back('}');
  }

  std::string& out_;
  const WriteOptions& options_;
};

// A lower bound of the written size, so that large documents are written into one buffer
// instead of being copied on every growth.
size_t sizeHint(const Value& v) {
  switch (v.type()) {
    case Type::String:
      return v.AsString().size() + 2;
    case Type::Number:
      return v.NumberText().size();
    case Type::Array: {
      size_t n = 2;
      for (const auto& item : v.AsArray()) n += sizeHint(item) + 2;
      return n;
    }
    case Type::Object: {
      size_t n = 2;
      // The 6 is room for two quotes, a colon, a space, a comma and a line break. Indentation and
      // the growth from escapes are not counted.
      for (const auto& m : v.AsObject()) n += m.name().size() + 6 + sizeHint(m.value);
      return n;
    }
    default:
      return 5;
  }
}

}  // namespace

// Copies clean runs in one piece and stops only at bytes that may need an escape. At the top of
// the loop, everything before `p` has been written.
void WriteString(std::string& out, std::string_view s, bool escape_html) {
  const char* p = s.data();
  const char* end = p + s.size();
  out.push_back('"');
  while (p < end) {
    const char* q = FindWriteSpecial(p, end, escape_html);
    out.append(p, q);
    if (q >= end) break;
    p = q;
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendUnicodeEscape(out, c); break;  // other controls and < > &
      }
      ++p;
      continue;
    }
    utf8::Rune r = utf8::DecodeMultiByte(std::string_view(p, end - p), 0);
    if (!r.valid) {
      // Writes the six ASCII characters of the escape, not the encoded replacement character.
      out += "\\ufffd";
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      // Both are legal in JSON strings but were line terminators in older JavaScript string
      // literals.
      appendUnicodeEscape(out, r.cp);
    } else {
      out.append(p, r.size);
    }
    // Invalid input is skipped by r.size as well, so the loop depends on the decoder reporting at
    // least one byte.
    p += r.size;
  }
  out.push_back('"');
}

std::string Write(const Value& v, const WriteOptions& options) {
  std::string out;
  out.reserve(sizeHint(v) + 64);
  Writer(out, options).write(v, 0);
  return out;
}

}  // namespace torvane::json
