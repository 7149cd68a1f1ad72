/*
 * Defines typed flags and turns the text given for them into stored values. String, Bool, Int,
 * StringSlice and StringArray each build a Flag through newFlag, fill in its default and pass it
 * to add, which takes ownership and returns a reference for further setup. Set later parses one
 * value according to the flag's type, using parseBool, parseInt or SplitCSV where needed, and
 * marks the flag as changed once the value is stored.
 */
#include "cli/flags.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "ui/sanitize.hpp"

namespace torvane::cli {

namespace {

// default_text stays empty here, which hides the default in help; the callers set it when there is
// one to show.
std::unique_ptr<Flag> newFlag(std::string name, std::string shorthand, std::string usage,
                              FlagType type) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = std::move(shorthand);
  f->usage = std::move(usage);
  f->type = type;
  return f;
}

// The spellings of true and false that users of such tools know.
std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    return false;
  }
  // Other spellings, including the empty string and mixed case such as tRUE, give no value, and
  // Set turns that into an error.
  return std::nullopt;
}

Result<long long> parseInt(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  // from_chars accepts no leading plus, so the sign is taken off first and applied at the end.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // A bare 0x is too short for this branch; it is read as decimal, stops at the x and fails below.
  // 0x1F gives 31, and a leading zero alone does not mean octal: 010 is 10.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  long long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first character it cannot use, so the end pointer is what rejects
  // 12abc.
  if (digits.empty() || ec == std::errc::invalid_argument || ptr != digits.data() + digits.size()) {
    return Fail("not a whole number");
  }
  // When the number does not fit a long long, from_chars leaves value at 0, so the error code must
  // be tested as well as the value.
  if (ec == std::errc::result_out_of_range || value > 0x7fffffff || value < -0x7fffffff - 1) {
    return Fail("out of range (a whole number from -2147483648 to 2147483647)");
  }
  return negative ? -value : value;
}

std::string flagDisplayName(const Flag& flag) {
  if (flag.shorthand.empty()) return "--" + flag.name;
  return fmt::format("-{}, --{}", flag.shorthand, flag.name);
}

}  // namespace

// Each Flag has its own allocation, so returned references and looked-up pointers stay valid when
// the vector grows.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::String(std::string name, std::string shorthand, std::string default_value,
                      std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::String);
  f->default_text = default_value;
  // The move comes last because default_text needs its own copy.
  f->string_value = std::move(default_value);
  return add(std::move(f));
}

Flag& FlagSet::Bool(std::string name, std::string shorthand, bool default_value,
                    std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::Bool);
  f->bool_value = default_value;
  f->string_value = default_value ? "true" : "false";
  // A false default is left out of help, as is a zero default in Int.
  if (default_value) f->default_text = "true";
  return add(std::move(f));
}

// The number is kept only as decimal text in string_value; readers have to convert it.
Flag& FlagSet::Int(std::string name, std::string shorthand, int default_value, std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::Int);
  f->string_value = std::to_string(default_value);
  if (default_value != 0) f->default_text = f->string_value;
  return add(std::move(f));
}

Flag& FlagSet::StringSlice(std::string name, std::string shorthand,
                           std::vector<std::string> default_value, std::string usage) {
  auto f = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::StringSlice);
  // Must run before slice_value takes the list over. A default of a and b is shown as [a,b].
  if (!default_value.empty()) f->default_text = "[" + strings::Join(default_value, ",") + "]";
  f->slice_value = std::move(default_value);
  return add(std::move(f));
}

Flag& FlagSet::StringArray(std::string name, std::string shorthand, std::string usage) {
  return add(
      newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::StringArray));
}

bool FlagSet::Repeatable(const Flag& flag) {
  return flag.type == FlagType::StringSlice || flag.type == FlagType::StringArray;
}

Flag* FlagSet::Lookup(std::string_view name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShort(char c) {
  for (auto& f : flags_) {
    // The size test keeps flags without a shorthand from being indexed.
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::LookupShort(char c) const {
  for (const auto& f : flags_) {
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f.get();
  }
  return nullptr;
}

// Each parse is checked before anything is written, so a rejected value leaves the flag as it was.
Status FlagSet::Set(Flag& flag, std::string_view value) {
  auto invalid = [&](const Error& cause) {
    return Failf("invalid argument {} for {} flag: {}", ui::Quote(value),
                 ui::Quote(flagDisplayName(flag)), cause.Message());
  };
  switch (flag.type) {
    case FlagType::String:
      flag.string_value = std::string(value);
      break;
    case FlagType::Bool: {
      auto b = parseBool(value);
      if (!b) {
        return invalid(Error("expected true or false"));
      }
      flag.bool_value = *b;
      flag.string_value = *b ? "true" : "false";
      break;
    }
    case FlagType::Int: {
      auto n = parseInt(value);
      if (!n) return invalid(n.error());
      // Stores the normalised form: 0x10 is kept as 16.
      flag.string_value = std::to_string(*n);
      break;
    }
    case FlagType::StringSlice: {
      auto fields = SplitCSV(value);
      if (!fields) return invalid(fields.error());
      // The first occurrence replaces the default; later ones append.
      if (!flag.changed) flag.slice_value.clear();
      // With a default of a,b, the values c and then d,e leave c, d, e. An empty first value just
      // clears the default.
      for (auto& field : *fields) flag.slice_value.push_back(std::move(field));
      break;
    }
    case FlagType::StringArray:
      flag.slice_value.emplace_back(value);
      break;
  }
  // Set after the switch, because the StringSlice case reads the old state to recognise the first
  // occurrence.
  flag.changed = true;
  return Ok();
}

Result<std::vector<std::string>> SplitCSV(std::string_view record) {
  std::vector<std::string> fields;
  // An empty record has no fields, while a single comma gives two empty ones.
  if (record.empty()) return fields;
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < record.size() && record[i] == '"') {
      // Quoted field: "" stands for one quote; the closing quote must end the field.
      size_t start_col = i + 1;
      ++i;
      while (true) {
        if (i >= record.size()) {
          return Failf("parse error on line 1, column {}: extraneous or missing \" in quoted-field",
                       start_col);
        }
        if (record[i] == '"') {
          // The record "a""b" yields a"b.
          if (i + 1 < record.size() && record[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += record[i++];
      }
      // In "a"b the closing quote is followed by b, so the error names column 4, counted from 1.
      if (i < record.size() && record[i] != ',') {
        return Failf("parse error on line 1, column {}: extraneous or missing \" in quoted-field",
                     i + 1);
      }
    } else {
      while (i < record.size() && record[i] != ',') {
        // A quote may only open a field: ab"c fails at column 3.
        if (record[i] == '"') {
          return Failf("parse error on line 1, column {}: bare \" in non-quoted-field", i + 1);
        }
        field += record[i++];
      }
    }
    fields.push_back(std::move(field));
    if (i >= record.size()) break;
    ++i;  // the comma; a trailing comma leaves one empty field
    if (i == record.size()) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

}  // namespace torvane::cli
