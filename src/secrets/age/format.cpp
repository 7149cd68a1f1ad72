/*
 * Reads and writes the text header of an age file and computes its MAC. ParseHeader takes the
 * version line, then stanzas, until the MAC line, and notes the offsets at which the MAC's input
 * ends and the payload begins. MarshalWithoutMac builds the text that HeaderMac runs over, and
 * MarshalHeader appends the encoded MAC, so header.mac must be set between the two. The error
 * kinds defined here are the ones the age code attaches through KindError.
 */
#include "secrets/age/format.hpp"

#include <fmt/format.h>

#include "core/base64.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::secrets::age {

const ErrorKind kMalformedHeader{"invalid header"};
const ErrorKind kNoIdentityMatch{"no identity matched any of the recipients"};
const ErrorKind kBadHeaderMac{"bad header MAC"};
const ErrorKind kBadPayload{"invalid payload"};
const ErrorKind kBadArmor{"invalid armor"};

// The kind goes in as the cause and its text as the prefix, giving for example "invalid header:
// malformed MAC".
Error KindError(const ErrorKind& kind, std::string_view detail) {
  return Error::WithCause(fmt::format("{}: {}", kind.text, detail), Error(kind));
}

namespace {

constexpr size_t kColumns = 64;

Unexpected headerError(std::string_view detail) {
  return Unexpected(KindError(kMalformedHeader, detail));
}

// Reads one LF-terminated line starting at `*pos`, without the LF.
bool nextLine(std::string_view file, size_t* pos, std::string_view* line) {
  size_t end = file.find('\n', *pos);
  // On failure neither `*pos` nor `*line` has been changed.
  if (end == std::string_view::npos) return false;
  *line = file.substr(*pos, end - *pos);
  *pos = end + 1;
  return true;
}

// The space is left out of the range because it separates arguments.
bool isVisible(char c) { return c >= 0x21 && c <= 0x7e; }

Result<std::vector<std::string>> splitArguments(std::string_view text) {
  std::vector<std::string> args;
  size_t start = 0;
  for (;;) {
    size_t sp = text.find(' ', start);
    std::string_view arg = text.substr(start, sp == std::string_view::npos ? sp : sp - start);
    // Leading, trailing and doubled spaces all end up here, as does a line with nothing after "->
    // ". Success therefore means at least one argument, which ParseHeader needs to take the type
    // from the front.
    if (arg.empty()) return headerError("empty stanza argument");
    for (char c : arg) {
      if (!isVisible(c)) return headerError("invalid character in stanza argument");
    }
    args.emplace_back(arg);
    if (sp == std::string_view::npos) return args;
    start = sp + 1;
  }
}

// Body lines: full 64-column lines, then one shorter (possibly empty) final line.
Result<std::string> readBody(std::string_view file, size_t* pos) {
  std::string encoded;
  for (;;) {
    std::string_view line;
    if (!nextLine(file, pos, &line)) return headerError("stanza body is not terminated");
    if (line.size() > kColumns) return headerError("stanza body line is too long");
    encoded += line;
    // Only a short line ends the body: 32 bytes encode to 43 characters and fit one line, while 48
    // bytes fill 64 columns and need an empty line after them.
    if (line.size() < kColumns) break;
  }
  auto body = Base64DecodeRaw(encoded);
  if (!body) return headerError("stanza body is not canonical base64");
  return *body;
}

}  // namespace

Result<ParsedHeader> ParseHeader(std::string_view file) {
  ParsedHeader out;
  size_t pos = 0;
  std::string_view line;
  if (!nextLine(file, &pos, &line)) return headerError("missing version line");
  if (line != kVersionLine) return headerError("unsupported version line");
  for (;;) {
    size_t line_start = pos;
    if (!nextLine(file, &pos, &line)) return headerError("header is not terminated");
    if (line.starts_with("---")) {
      // The MAC's input includes the three dashes but not the space after them, exactly where
      // MarshalWithoutMac stops.
      out.mac_input_size = line_start + 3;
      // The length is tested first so that line[3] exists.
      if (line.size() < 4 || line[3] != ' ') return headerError("malformed MAC line");
      auto mac = Base64DecodeRaw(line.substr(4));
      // The decoded size must match the fixed array, or the copy below would run past it or leave
      // part of it unset.
      if (!mac || mac->size() != out.header.mac.size()) return headerError("malformed MAC");
      std::copy(mac->begin(), mac->end(), out.header.mac.begin());
      // `pos` is already past the MAC line's LF, so the payload starts at the very next byte.
      out.payload_offset = pos;
      break;
    }
    if (!line.starts_with("-> ")) return headerError("malformed stanza opening line");
    auto args = splitArguments(line.substr(3));
    if (!args) return Fail(args.error());
    Stanza stanza;
    stanza.type = std::move(args->front());
    // The first argument has become the type, so only those after it are moved.
    stanza.args.assign(std::make_move_iterator(args->begin() + 1),
                       std::make_move_iterator(args->end()));
    auto body = readBody(file, &pos);
    if (!body) return Fail(body.error());
    stanza.body = std::move(*body);
    out.header.stanzas.push_back(std::move(stanza));
  }
  // This catches a version line followed directly by a well-formed MAC line.
  if (out.header.stanzas.empty()) return headerError("no recipient stanzas");
  return out;
}

std::string MarshalWithoutMac(const Header& header) {
  std::string out(kVersionLine);
  out += '\n';
  for (const Stanza& s : header.stanzas) {
    out += "-> ";
    out += s.type;
    for (const std::string& arg : s.args) {
      out += ' ';
      out += arg;
    }
    out += '\n';
    std::string body = Base64EncodeRaw(s.body);
    // An empty body skips this loop, and the remainder test below still gives it its one empty
    // line.
    for (size_t i = 0; i < body.size(); i += kColumns) {
      out.append(body, i, kColumns);
      out += '\n';
    }
    // A body that fills its last line exactly still needs the short final line.
    if (body.size() % kColumns == 0) out += '\n';
  }
  out += "---";
  return out;
}

std::string MarshalHeader(const Header& header) {
  std::string out = MarshalWithoutMac(header);
  out += ' ';
  out += Base64EncodeRaw(AsView(header.mac));
  out += '\n';
  return out;
}

Key32 HeaderMac(const FileKey& file_key, std::string_view mac_input) {
  // The MAC key is derived from the file key under the label "header" instead of using the file
  // key directly. Another label would make existing files fail the MAC check.
  Key32 key = HkdfSha256(AsView(file_key), {}, "header");
  Key32 mac = HmacSha256(AsView(key), mac_input);
  platform::Wipe(key.data(), key.size());
  return mac;
}

}  // namespace torvane::secrets::age
