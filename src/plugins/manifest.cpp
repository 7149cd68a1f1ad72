#include "plugins/manifest.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "core/base64.hpp"
#include "core/parallel.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/large_buffer.hpp"
#include "plugins/json_fields.hpp"

namespace torvane::plugins {

namespace {

constexpr json::RecordReader kReader([](const json::Value& got, std::string_view path,
                                        json::Type want) {
  return WrongType(got, path, WordsFor(want).wanted);
});

// A null element is accepted and leaves the Command with empty fields, yet it still counts as an
// entry of the list.
Status readCommand(const json::Value& v, Command& c) {
  if (v.IsNull()) return Ok();
  if (!v.IsObject()) return Fail(WrongType(v, "manifest.commands[]", "an object"));
  if (auto st = kReader.String(json::Field(v, "name"), "manifest.commands[].name", c.name); !st) {
    return st;
  }
  if (auto st = kReader.String(json::Field(v, "description"), "manifest.commands[].description",
                               c.description);
      !st) {
    return st;
  }
  if (auto st = kReader.String(json::Field(v, "usage"), "manifest.commands[].usage", c.usage);
      !st) {
    return st;
  }
  return kReader.Strings(json::Field(v, "aliases"), "manifest.commands[].aliases", c.aliases);
}

Status readCommands(const json::Value& v, std::optional<std::vector<Command>>& out) {
  if (!v.IsArray()) return Fail(WrongType(v, "manifest.commands", "an array"));
  // One slot per element is made up front, so readCommand fills entries in place. The list reaches
  // `out` only once all of them were read. An empty array gives an engaged, empty list, which is
  // written as an array and not as null.
  std::vector<Command> commands(v.AsArray().size());
  size_t i = 0;
  for (const auto& item : v.AsArray()) {
    if (auto st = readCommand(item, commands[i++]); !st) return st;
  }
  out = std::move(commands);
  return Ok();
}

Status readBuildInfo(const json::Value& v, BuildInfo& out) {
  if (!v.IsObject()) return Fail(WrongType(v, "manifest.build_info", "an object"));
  if (auto st =
          kReader.String(json::Field(v, "version"), "manifest.build_info.version", out.version);
      !st) {
    return st;
  }
  return kReader.String(json::Field(v, "commit"), "manifest.build_info.commit", out.commit);
}

Status readPayloadHashes(const json::Value& v, std::map<std::string, std::string>& out) {
  if (!v.IsObject()) return Fail(WrongType(v, "manifest.payload_hash", "an object"));
  for (const auto& entry : v.AsObject()) {
    std::string value;
    if (auto st = kReader.String(&entry.value, "manifest.payload_hash[]", value); !st) return st;
    out[std::string(entry.name())] = std::move(value);  // last duplicate wins
  }
  return Ok();
}

// Kept to small readers per member: one function over all of them is more than the
// optional-access analysis of our static checks can follow.
Status readManifest(const json::Value* v, PluginManifest& m) {
  if (v == nullptr || v->IsNull()) return Ok();
  if (!v->IsObject()) return Fail(WrongType(*v, "manifest", "an object"));
  const json::Value& o = *v;
  struct Text {
    const char* name;  // cppcheck-suppress unusedStructMember ; read through the binding below
    std::string* out;  // cppcheck-suppress unusedStructMember ; read through the binding below
  };
  // Each row pairs a member name with the field it fills, so the name serves both the lookup and
  // the message path, as in "manifest.author".
  for (auto [name, out] :
       {Text{"name", &m.name}, Text{"version", &m.version}, Text{"description", &m.description},
        Text{"author", &m.author}, Text{"payload_hash_legacy", &m.payload_hash_legacy}}) {
    if (auto st = kReader.String(json::Field(o, name), fmt::format("manifest.{}", name), *out);
        !st) {
      return st;
    }
  }
  if (const json::Value* c = json::Field(o, "commands")) {
    if (auto st = readCommands(*c, m.commands); !st) return st;
  }
  if (auto st = kReader.Bool(json::Field(o, "is_core"), "manifest.is_core", m.is_core); !st) {
    return st;
  }
  if (const json::Value* t = json::Field(o, "created_at")) {
    if (!t->IsString()) return Fail(WrongType(*t, "manifest.created_at", "a date-time string"));
    auto parsed = ParseRFC3339(t->AsString());
    if (!parsed) return Fail(parsed.error());
    m.created_at = *parsed;
  }
  if (const json::Value* b = json::Field(o, "build_info")) {
    if (auto st = readBuildInfo(*b, m.build_info); !st) return st;
  }
  if (const json::Value* p = json::Field(o, "platforms")) {
    // Read into a local first, so the optional is engaged only after success. The difference
    // between a missing list and an empty one survives into the canonical form, and with it into
    // the signed bytes.
    std::vector<std::string> platforms;
    if (auto st = kReader.Strings(p, "manifest.platforms", platforms); !st) return st;
    m.platforms = std::move(platforms);
  }
  if (const json::Value* h = json::Field(o, "payload_hash")) {
    if (auto st = readPayloadHashes(*h, m.payload_hash); !st) return st;
  }
  return Ok();
}

// One byte string of the file waiting to be decoded. `text` may point into `filtered`, so an
// Encoded is built where it stays and is never copied or moved.
struct Encoded {
  Encoded() = default;
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;

  std::string_view text;  // base64 without line breaks
  std::string filtered;   // owns `text` when line breaks had to be removed
  size_t size = 0;        // decoded size
  size_t offset = 0;      // where it goes in the buffer
  std::string path;       // for messages
};

// Compares addresses as integers, since ordering pointers into unrelated objects with < is
// unspecified in C++.
bool pointsInto(std::string_view inner, std::string_view outer) {
  auto b = reinterpret_cast<uintptr_t>(outer.data());
  auto p = reinterpret_cast<uintptr_t>(inner.data());
  return p >= b && p + inner.size() <= b + outer.size();
}

// First pass over one byte string: finds its text and decoded size without decoding. A missing or
// null value leaves size 0 and so yields an empty executable. `e.text` is a view, so the parsed
// document must stay alive until decodeAll has finished.
Status prepare(const json::Value* v, std::string_view source, std::string path, Encoded& e) {
  e.path = std::move(path);
  if (v == nullptr || v->IsNull()) return Ok();
  if (!v->IsString()) return Fail(WrongType(*v, e.path, "a base64 string"));
  e.text = v->AsString();
  // A string read straight from the file cannot hold raw line breaks (JSON forbids control
  // characters there); only one that had escapes may, and only then is it scanned.
  if (!pointsInto(e.text, source) && e.text.find_first_of("\r\n") != std::string_view::npos) {
    e.filtered.reserve(e.text.size());
    for (char c : e.text) {
      if (c != '\r' && c != '\n') e.filtered += c;
    }
    e.text = e.filtered;
  }
  auto size = Base64DecodedSize(e.text);
  if (!size) return Fail(Error(fmt::format("{}: {}", e.path, size.error().Message())));
  e.size = *size;
  return Ok();
}

// Decodes every byte string into `out`, in pieces spread over the cores. The first failure in
// file order is reported.
Status decodeAll(const std::vector<Encoded*>& items, char* out) {
  constexpr size_t kPiece = size_t{1} << 20;  // multiple of four
  struct Piece {
    Encoded* e;
    size_t begin, end;
  };
  // Four base64 characters stand for three bytes, so a piece that starts at a multiple of four can
  // be decoded alone. A text of 2,500,000 characters gives pieces starting at 0, 1,048,576 and
  // 2,097,152, and the last one writes from 2,097,152 / 4 * 3 = 1,572,864 bytes past the string's
  // offset. An empty text gives no piece.
  std::vector<Piece> pieces;
  size_t total = 0;
  for (Encoded* e : items) {
    // Counted in base64 characters, so the threshold of 4 MiB is met at about 3 MiB of decoded
    // data.
    total += e->text.size();
    for (size_t b = 0; b < e->text.size(); b += kPiece) {
      pieces.push_back({e, b, std::min(b + kPiece, e->text.size())});
    }
  }
  // Each task writes its own slot and its own range of `out`, so no lock is needed.
  std::vector<Status> results(pieces.size());
  ParallelFor(pieces.size(), total >= kParallelThreshold, [&](size_t i) {
    const Piece& p = pieces[i];
    results[i] =
        Base64DecodePiece(p.e->text.substr(p.begin, p.end - p.begin),
                          out + p.e->offset + p.begin / 4 * 3, p.end == p.e->text.size(), p.begin);
  });
  // Scanned after all pieces are done and in list order, so the reported error does not depend on
  // which thread failed first.
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!results[i]) {
      return Fail(Error(fmt::format("{}: {}", pieces[i].e->path, results[i].error().Message())));
    }
  }
  return Ok();
}

// Converted to shared_ptr<const void> in the package: the pointer keeps the deleter made for
// Storage, so the buffer is released correctly without the header knowing LargeBuffer.
struct Storage {
  platform::LargeBuffer buffer;
};

Result<PluginPackage> unmarshal(std::string_view bytes) {
  auto doc = json::Parse(bytes);
  if (!doc) return Fail(doc.error());
  PluginPackage pkg;
  if (!doc->IsNull() && !doc->IsObject()) return Fail(WrongType(*doc, "package", "an object"));
  if (auto st = readManifest(json::Field(*doc, "manifest"), pkg.manifest); !st)
    return Fail(st.error());
  if (auto st = kReader.String(json::Field(*doc, "signature"), "signature", pkg.signature); !st) {
    return Fail(st.error());
  }
  if (auto st = kReader.String(json::Field(*doc, "signer"), "signer", pkg.claimed_signer); !st) {
    return Fail(st.error());
  }

  // Executables, in the order of the signed message: platform keys byte-wise, then the single
  // executable of the older layout (signed only when there are no platform executables).
  std::map<std::string, Encoded> platform_payloads;
  if (const json::Value* p = json::Field(*doc, "payloads")) {
    if (!p->IsObject()) return Fail(WrongType(*p, "payloads", "an object"));
    for (const auto& entry : p->AsObject()) {
      std::string key(entry.name());
      platform_payloads.erase(key);  // last duplicate wins
      Encoded& e = platform_payloads.try_emplace(key).first->second;
      if (auto st = prepare(&entry.value, bytes, fmt::format("payloads[\"{}\"]", key), e); !st) {
        return Fail(st.error());
      }
    }
  }
  Encoded single;
  if (auto st = prepare(json::Field(*doc, "payload"), bytes, "payload", single); !st) {
    return Fail(st.error());
  }

  auto canonical = MarshalManifest(pkg.manifest);
  if (!canonical) return Fail(canonical.error());
  std::vector<Encoded*> order;
  size_t offset = canonical->size();
  for (auto& [key, e] : platform_payloads) {
    e.offset = offset;
    offset += e.size;
    order.push_back(&e);
  }
  single.offset = offset;
  offset += single.size;
  order.push_back(&single);

  auto storage = std::make_shared<Storage>();
  auto buffer = platform::LargeBuffer::Allocate(offset);
  if (!buffer) return Fail(buffer.error());
  storage->buffer = std::move(*buffer);
  char* base = storage->buffer.data();
  std::copy(canonical->begin(), canonical->end(), base);
  if (auto st = decodeAll(order, base); !st) return Fail(st.error());

  for (auto& [key, e] : platform_payloads) {
    pkg.payloads.emplace(key, std::string_view(base + e.offset, e.size));
  }
  pkg.payload = std::string_view(base + single.offset, single.size);
  size_t message_size = pkg.MultiPlatform() ? single.offset : offset;
  pkg.signed_message = std::string_view(base, message_size);
  pkg.storage = std::move(storage);
  return pkg;
}

// An empty list gives an empty array; leaving the member out or writing null is up to the caller.
json::Value stringList(const std::vector<std::string>& items) {
  json::Value a = json::Value::Array();
  for (const auto& s : items) a.Append(json::Value::StringView(s));
  return a;
}

}  // namespace

Result<PluginPackage> UnmarshalPackage(std::string_view bytes) {
  auto pkg = unmarshal(bytes);
  if (!pkg) return Wrap(pkg.error(), "failed to unmarshal package");
  return pkg;
}

Result<std::string> MarshalManifest(const PluginManifest& m) {
  using json::Value;
  Value o = Value::Object();
  o.Add("name", Value::StringView(m.name));
  o.Add("version", Value::StringView(m.version));
  o.Add("description", Value::StringView(m.description));
  o.Add("author", Value::StringView(m.author));
  Value commands = Value::Null();
  if (m.commands) {
    commands = Value::Array();
    for (const auto& c : *m.commands) {
      Value co = Value::Object();
      co.Add("name", Value::StringView(c.name));
      co.Add("description", Value::StringView(c.description));
      co.Add("usage", Value::StringView(c.usage));
      if (!c.aliases.empty()) co.Add("aliases", stringList(c.aliases));
      commands.Append(std::move(co));
    }
  }
  o.Add("commands", std::move(commands));
  o.Add("is_core", Value::Bool(m.is_core));
  o.Add("created_at", Value::String(FormatRFC3339(m.created_at)));
  Value build = Value::Object();
  build.Add("version", Value::StringView(m.build_info.version));
  build.Add("commit", Value::StringView(m.build_info.commit));
  o.Add("build_info", std::move(build));
  o.Add("platforms", m.platforms ? stringList(*m.platforms) : Value::Null());
  // The hash members are left out when empty, whereas the top-level members above are written in
  // every case. Writing an empty one would change the canonical bytes.
  if (!m.payload_hash.empty()) {
    Value h = Value::Object();
    for (const auto& [key, hash] : m.payload_hash) h.Add(key, Value::StringView(hash));
    o.Add("payload_hash", std::move(h));
  }
  if (!m.payload_hash_legacy.empty()) {
    o.Add("payload_hash_legacy", Value::StringView(m.payload_hash_legacy));
  }
  return json::Write(o);
}

Result<std::string> BuildSignedMessage(const PluginManifest& manifest,
                                       const std::map<std::string, std::string>& payloads,
                                       std::string_view payload) {
  auto message = MarshalManifest(manifest);
  if (!message) return message;
  // Has to choose the same layout as unmarshal: any platform executable leaves `payload` out, and
  // the map's key order fixes the sequence.
  if (payloads.empty()) {
    message->append(payload);
  } else {
    for (const auto& [key, bytes] : payloads) message->append(bytes);
  }
  return message;
}

}  // namespace torvane::plugins
