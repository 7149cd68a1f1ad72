// JSON document tree: a strict RFC 8259 reader and a writer with two-space indentation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace torvane::json {

enum class Type { Null, Bool, Number, String, Array, Object };

class Value;
struct Member;

// A JSON value. Parsed strings without escapes point into the source text (no copy:
// package files carry tens of megabytes of base64), so a parsed tree must not outlive
// the text it was parsed from. Values built in code own their strings.
// Values behave like plain values: copies are cheap (containers are shared) and a
// change to one copy never shows in another (containers are copied on first write).
class Value {
 public:
  Value();  // null
  static Value Null();
  static Value Bool(bool b);
  static Value Number(double d);
  static Value Integer(int64_t i);
  static Value String(std::string s);     // owned
  static Value StringView(std::string_view s);  // borrowed: caller keeps the bytes alive
  static Value Array();
  static Value Object();

  Type type() const;
  bool IsNull() const { return type() == Type::Null; }
  bool IsBool() const { return type() == Type::Bool; }
  bool IsNumber() const { return type() == Type::Number; }
  bool IsString() const { return type() == Type::String; }
  bool IsArray() const { return type() == Type::Array; }
  bool IsObject() const { return type() == Type::Object; }

  bool AsBool() const;              // false unless Bool
  double AsDouble() const;          // 0 unless Number
  // The number's source text ("1e3", "-0.50"); for built numbers, their shortest text.
  std::string_view NumberText() const;
  // Integer value when the number is integral and fits; false otherwise.
  bool AsInt64(int64_t& out) const;
  std::string_view AsString() const;  // "" unless String
  const std::vector<Value>& AsArray() const;    // empty unless Array
  const std::vector<Member>& AsObject() const;  // members in document order, duplicates kept

  // Member lookup on an object: the last member whose name matches exactly, else the last
  // whose name matches ignoring ASCII letter case; nullptr when none (or not an object).
  const Value* Find(std::string_view name) const;

  // Building (the value must be of the right type; a null value becomes the container).
  // The returned reference is valid until this value is next changed or copied.
  Value& Append(Value v);                        // arrays
  Value& Set(std::string name, Value v);         // objects: replaces an existing exact name
  Value& Add(std::string name, Value v);         // objects: appends, keeping duplicates

 private:
  struct Rep;  // an owned text, an array or an object
  Rep& mutableRep();

  Type type_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string_view text_;     // the string, or the number's text; may point into rep_
  std::shared_ptr<Rep> rep_;  // shared between copies until one of them changes
  friend class Parser;
  friend Value OwnedCopy(const Value& v);
};

struct Member {
  std::string_view name_view;  // may point into the source text
  std::string name_owned;      // used when the name had escapes or was built in code
  Value value;
  std::string_view name() const { return name_owned.empty() ? name_view : std::string_view(name_owned); }
};

// A deep copy that owns all of its strings, so it may outlive the text `v` was parsed from.
Value OwnedCopy(const Value& v);

// "null", "bool", "number", "string", "array" or "object", for messages.
std::string_view TypeName(Type t);

// Strict RFC 8259: one value, optional surrounding whitespace, nothing else. Invalid
// UTF-8 in strings, lone surrogates in \u escapes, leading zeros, trailing commas,
// control characters in strings and nesting deeper than 512 are errors. The message
// names the problem and its byte offset.
Result<Value> Parse(std::string_view text);

struct WriteOptions {
  int indent = 2;            // spaces per level; 0 writes compactly on one line
  bool escape_html = true;   // <, > and & as \u003c, \u003e, \u0026
};

// Writes `v`: objects/arrays as "{", line end, members indented, line end, "}";
// empty containers as {} and []; "key": value with one space; strings escaped as
// \" \\ \b \f \n \r \t, other controls as \u00XX, U+2028/U+2029 as \u2028/\u2029 and
// each byte of invalid UTF-8 as \ufffd. No line end after the last brace.
// Numbers are written from their text; a built number that is not finite as null.
std::string Write(const Value& v, const WriteOptions& options = {});
// Appends one quoted, escaped JSON string to `out` with the same rules.
void WriteString(std::string& out, std::string_view s, bool escape_html = true);

}  // namespace torvane::json
