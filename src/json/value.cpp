// JSON values: construction, access and member lookup.
#include <charconv>

#include "core/strings.hpp"
#include "json/json.hpp"
#include "json/number.hpp"
#include "json/rep.hpp"

namespace torvane::json {

namespace {

// AsArray returns a reference, so a value that is no array needs a vector that outlives the call.
const std::vector<Value>& emptyArray() {
  static const std::vector<Value> kEmpty;
  return kEmpty;
}

const std::vector<Member>& emptyObject() {
  static const std::vector<Member> kEmpty;
  return kEmpty;
}

}  // namespace

Value::Value() = default;

Value Value::Null() { return Value(); }

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::Bool;
  v.bool_ = b;
  return v;
}

Value Value::Number(double d) {
  Value v;
  v.type_ = Type::Number;
  v.number_ = d;
  v.rep_ = std::make_shared<Rep>();
  v.rep_->text = FormatDouble(d);
  // text_ views the string inside the heap-allocated Rep, not inside the Value, so it must be set
  // after the text is in place.
  v.text_ = v.rep_->text;
  return v;
}

Value Value::Integer(int64_t i) {
  Value v;
  v.type_ = Type::Number;
  // The double may round above 2^53, while the text stays exact: 9007199254740993 is stored here
  // as 9007199254740992. AsInt64 therefore works from text_, not number_.
  v.number_ = static_cast<double>(i);
  v.rep_ = std::make_shared<Rep>();
  // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion cannot run
  // out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  v.rep_->text.assign(buf, res.ptr);
  v.text_ = v.rep_->text;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.type_ = Type::String;
  v.rep_ = std::make_shared<Rep>();
  v.rep_->text = std::move(s);
  v.text_ = v.rep_->text;
  return v;
}

// Makes no Rep and copies no bytes: text_ points at the caller's memory, which must outlive this
// value. OwnedCopy makes one without that tie.
Value Value::StringView(std::string_view s) {
  Value v;
  v.type_ = Type::String;
  v.text_ = s;
  return v;
}

Value Value::Array() {
  Value v;
  v.type_ = Type::Array;
  v.rep_ = std::make_shared<Rep>();
  return v;
}

Value Value::Object() {
  Value v;
  v.type_ = Type::Object;
  v.rep_ = std::make_shared<Rep>();
  return v;
}

Type Value::type() const { return type_; }

bool Value::AsBool() const { return type_ == Type::Bool && bool_; }

double Value::AsDouble() const { return type_ == Type::Number ? number_ : 0; }

std::string_view Value::NumberText() const {
  return type_ == Type::Number ? text_ : std::string_view();
}

bool Value::AsInt64(int64_t& out) const {
  return type_ == Type::Number && ExactInt64(text_, out);
}

std::string_view Value::AsString() const {
  return type_ == Type::String ? text_ : std::string_view();
}

const std::vector<Value>& Value::AsArray() const {
  // A value of another type, or an array without a Rep, reads as empty, so callers can loop
  // without checking first.
  return type_ == Type::Array && rep_ ? rep_->array : emptyArray();
}

const std::vector<Member>& Value::AsObject() const {
  return type_ == Type::Object && rep_ ? rep_->object : emptyObject();
}

// The exact pass covers all members before letter case is ignored. In {"ID":1,"id":2,"Id":3}, "id"
// finds 2, while "iD" has no exact match and finds the last one, 3.
const Value* Value::Find(std::string_view name) const {
  const auto& members = AsObject();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name() == name) return &it->value;
  }
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (strings::EqualFold(it->name(), name)) return &it->value;
  }
  return nullptr;
}

// Copy on write: a Rep shared with another Value is cloned before a change, so the other holder
// does not see it. Append, Set and Add must all get their vector through here.
Value::Rep& Value::mutableRep() {
  if (!rep_) {
    rep_ = std::make_shared<Rep>();
  } else if (rep_.use_count() > 1) {
    rep_ = std::make_shared<Rep>(*rep_);
  }
  return *rep_;
}

// A null value becomes an array on its first Append. The returned reference points into the
// vector, so a later Append may leave it dangling.
Value& Value::Append(Value v) {
  if (type_ == Type::Null) type_ = Type::Array;
  auto& array = mutableRep().array;
  array.push_back(std::move(v));
  return array.back();
}

Value& Value::Set(std::string name, Value v) {
  if (type_ == Type::Null) type_ = Type::Object;
  // cppcheck-suppress constVariable ; members are assigned through the iterator
  auto& object = mutableRep().object;
  // Searches from the back, so among duplicates it replaces the one Find returns for that exact
  // name. Letter case counts here: setting "id" beside "ID" adds a second member.
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->name() == name) {
      it->value = std::move(v);
      return it->value;
    }
  }
  return Add(std::move(name), std::move(v));
}

// Does not look for an existing member, so duplicates are kept in order; OwnedCopy relies on this
// to reproduce an object as it was.
Value& Value::Add(std::string name, Value v) {
  if (type_ == Type::Null) type_ = Type::Object;
  auto& object = mutableRep().object;
  Member m;
  m.name_owned = std::move(name);
  m.value = std::move(v);
  object.push_back(std::move(m));
  return object.back().value;
}

Value OwnedCopy(const Value& v) {
  switch (v.type()) {
    case Type::String:
      return Value::String(std::string(v.AsString()));
    case Type::Number: {
      Value n = Value::Number(v.AsDouble());
      // Puts back the number's original spelling in place of the one made from the double. text_
      // must be set again because the assignment replaces the string it viewed.
      n.rep_->text = std::string(v.NumberText());
      n.text_ = n.rep_->text;
      return n;
    }
    case Type::Array: {
      Value a = Value::Array();
      for (const auto& item : v.AsArray()) a.Append(OwnedCopy(item));
      return a;
    }
    case Type::Object: {
      Value o = Value::Object();
      for (const auto& m : v.AsObject()) o.Add(std::string(m.name()), OwnedCopy(m.value));
      return o;
    }
    default:
      // Null and Bool values have no text or children to detach, so a plain copy is enough.
      return v;
  }
}

std::string_view TypeName(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "object";
  }
  return "value";
}

}  // namespace torvane::json
