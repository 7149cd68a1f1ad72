// Flag definitions and parsed values.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace torvane::cli {

enum class FlagType { String, Bool, Int, StringSlice, StringArray };

struct Flag {
  std::string name;       // long name without "--"
  std::string shorthand;  // one letter or empty
  std::string usage;
  FlagType type = FlagType::String;
  std::string default_text;  // as shown in help ("" hides it)
  std::string string_value;  // String and Int (decimal text)
  bool bool_value = false;
  std::vector<std::string> slice_value;  // StringSlice: CSV-split; StringArray: as typed
  bool changed = false;
  bool hidden = false;
};

class FlagSet {
 public:
  Flag& String(std::string name, std::string shorthand, std::string default_value,
               std::string usage);
  Flag& Bool(std::string name, std::string shorthand, bool default_value, std::string usage);
  Flag& Int(std::string name, std::string shorthand, int default_value, std::string usage);
  // Each occurrence is split as one CSV record ("a,\"b,c\"" gives a and b,c) and appended.
  Flag& StringSlice(std::string name, std::string shorthand, std::vector<std::string> default_value,
                    std::string usage);
  // Each occurrence is appended as typed, commas included: for values that are free text.
  Flag& StringArray(std::string name, std::string shorthand, std::string usage);
  // True for the types a command line may give more than once, each adding a value.
  static bool Repeatable(const Flag& flag);

  Flag* Lookup(std::string_view name);
  const Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(char c);
  const Flag* LookupShort(char c) const;
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }
  bool Empty() const { return flags_.empty(); }

  // Applies one textual value to a flag (used by the parser).
  static Status Set(Flag& flag, std::string_view value);

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Splits one CSV record (RFC 4180 quoting) into fields.
Result<std::vector<std::string>> SplitCSV(std::string_view record);

}  // namespace torvane::cli
