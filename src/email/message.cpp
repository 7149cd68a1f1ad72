#include "email/message.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "core/base64.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"

namespace torvane::email {

namespace {

constexpr size_t kFoldColumn = 78;
constexpr size_t kMaxLine = 998;
constexpr size_t kQuotedPrintableLine = 76;
constexpr size_t kBase64Line = 76;
// Bytes of UTF-8 per encoded word: "=?UTF-8?B?" + 52 characters + "?=" stays well inside
// the 75 allowed, even after "Subject: ".
constexpr size_t kEncodedWordBytes = 39;

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool hasLongLine(std::string_view s) {
  size_t run = 0;
  for (char c : s) {
    run = (c == '\r' || c == '\n') ? 0 : run + 1;
    if (run > kMaxLine) return true;
  }
  return false;
}

// "Name: value" folded before white space so that no line is longer than 78 columns where
// that can be done; unfolding gives back the value unchanged.
std::string headerLine(std::string_view name, std::string_view value) {
  std::string line = fmt::format("{}: {}", name, value);
  std::string out;
  size_t start = 0;  // of the current output line within `line`
  const size_t min_break = name.size() + 2;
  while (line.size() - start > kFoldColumn) {
    size_t limit = start + kFoldColumn;
    size_t cut = std::string::npos;
    for (size_t i = limit; i > start && i >= min_break; --i) {
      if (line[i] == ' ' || line[i] == '\t') {
        cut = i;
        break;
      }
    }
    if (cut == std::string::npos) {
      // One word longer than a line: break after it instead.
      cut = line.find_first_of(" \t", limit);
      if (cut == std::string::npos) break;
    }
    // A continuation line of white space alone would vanish when unfolded.
    if (line.find_first_not_of(" \t", cut) == std::string::npos) break;
    out.append(line, start, cut - start).append("\r\n");
    start = cut;
  }
  out.append(line, start).append("\r\n");
  return out;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for stray continuation bytes).
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// RFC 2047 encoded words (UTF-8, base64) for the whole of `text`, separated by spaces; a
// decoder drops the white space between adjacent words, so the text comes back unchanged.
std::string encodedWords(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size()) {
      size_t n = utf8Length(static_cast<unsigned char>(text[end]));
      if (end + n - pos > kEncodedWordBytes && end > pos) break;
      end = std::min(text.size(), end + n);
    }
    if (!out.empty()) out += ' ';
    out += fmt::format("=?UTF-8?B?{}?=", Base64Encode(text.substr(pos, end - pos)));
    pos = end;
  }
  return out;
}

// Free text of a header: raw when the server takes UTF-8 or the text is ASCII.
std::string textValue(std::string_view text, const MessageParams& params) {
  if (params.smtputf8 || isAscii(text)) return std::string(text);
  return encodedWords(text);
}

// The Content-Transfer-Encoding the body needs; empty when it goes as it is.
std::string_view bodyEncoding(std::string_view body, const MessageParams& params) {
  bool ascii = isAscii(body);
  if (hasLongLine(body) || (!ascii && !params.eightbitmime)) return "quoted-printable";
  if (!ascii) return "8bit";
  return "";
}

std::string encodeBody(std::string_view body, std::string_view encoding) {
  if (encoding == "quoted-printable") return QuotedPrintable(body);
  return std::string(body);
}

bool isTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7F &&
         std::string_view("()<>@,;:\\\"/[]?=*'%").find(static_cast<char>(c)) ==
             std::string_view::npos;
}

// The Content-Disposition header of an attachment. Names of printable ASCII are quoted;
// any other name is written under RFC 2231 (UTF-8, percent-encoded, in pieces).
std::string dispositionHeader(std::string_view name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) {
    std::string quoted;
    for (char c : name) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return headerLine("Content-Disposition", fmt::format("attachment; filename=\"{}\"", quoted));
  }
  // Pieces end between characters: readers decode each piece on its own.
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < name.size();) {
    size_t n = std::min(utf8Length(static_cast<unsigned char>(name[i])), name.size() - i);
    std::string part;
    for (unsigned char c : name.substr(i, n)) {
      part += isTokenChar(c) ? std::string(1, static_cast<char>(c))
                             : fmt::format("%{:02X}", static_cast<unsigned>(c));
    }
    if (!pieces.back().empty() && pieces.back().size() + part.size() > 54) pieces.emplace_back();
    pieces.back() += part;
    i += n;
  }
  std::string out = "Content-Disposition: attachment";
  for (size_t i = 0; i < pieces.size(); ++i) {
    out += fmt::format(";\r\n filename*{}*={}{}", i, i == 0 ? "UTF-8''" : "", pieces[i]);
  }
  return out + "\r\n";
}

std::string base64Lines(std::string_view data) {
  std::string encoded = Base64Encode(data);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
  for (size_t i = 0; i < encoded.size(); i += kBase64Line) {
    out.append(encoded, i, kBase64Line).append("\r\n");
  }
  return out;
}

std::string randomHex(size_t bytes) {
  std::array<unsigned char, 32> buf{};
  bytes = std::min(bytes, buf.size());
  if (!platform::KernelRandom(buf.data(), bytes)) {
    // Uniqueness, not secrecy, is what counts here: the clock will do.
    auto now = std::chrono::system_clock::now().time_since_epoch().count();
    for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<unsigned char>(now >> (8 * (i % 8)));
  }
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", buf[i]);
  return out;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

std::string joinEmails(const std::vector<std::string>& emails) {
  return strings::Join(emails, ", ");
}

std::string FormatDate(int64_t unix_seconds, int32_t offset_seconds) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t local = unix_seconds + offset_seconds;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t rem = local - days * 86400;
  int y = 0, m = 0, d = 0;
  civilFromDays(days, y, m, d);
  int weekday = static_cast<int>(((days % 7) + 7) % 7);
  int32_t off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", kDays[weekday], d,
                     kMonths[m - 1], y, rem / 3600, rem / 60 % 60, rem % 60,
                     offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  std::string line;  // the current output line, without its soft break
  auto put = [&](std::string_view piece) {
    if (line.size() + piece.size() > kQuotedPrintableLine - 1) {
      out.append(line).append("=\r\n");
      line.clear();
    }
    line += piece;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.append(line).append("\r\n");
      line.clear();
      continue;
    }
    bool at_line_end = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
    bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_line_end);
    // A dot alone at the start of a line is safe under SMTP transparency, but some relays
    // still mangle it.
    if (c == '.' && line.empty()) literal = false;
    put(literal ? std::string(1, static_cast<char>(c)) : fmt::format("={:02X}", c));
  }
  out += line;
  return out;
}

std::string ContentTypeFor(std::string_view file_name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"txt", "text/plain"},        {"text", "text/plain"},       {"log", "text/plain"},
      {"md", "text/markdown"},      {"csv", "text/csv"},          {"html", "text/html"},
      {"htm", "text/html"},         {"ics", "text/calendar"},     {"xml", "application/xml"},
      {"json", "application/json"}, {"pdf", "application/pdf"},   {"zip", "application/zip"},
      {"gz", "application/gzip"},   {"tar", "application/x-tar"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"svg", "image/svg+xml"},     {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"mp4", "video/mp4"},
  };
  size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < file_name.size()) {
    std::string ext(file_name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

std::string buildMessage(std::string_view from, const EmailMessage& message,
                         const MessageParams& params) {
  std::string out = headerLine("From", from);
  if (!message.To.empty()) out += headerLine("To", joinEmails(message.To));
  if (!message.Cc.empty()) out += headerLine("Cc", joinEmails(message.Cc));
  out += headerLine("Subject", textValue(message.Subject, params));
  std::string body_type = fmt::format(
      "{}; charset=UTF-8", message.ContentType.empty() ? "text/plain" : message.ContentType);
  std::string_view encoding = bodyEncoding(message.Body, params);
  bool multipart = !message.Attachments.empty();
  out += headerLine(
      "Content-Type",
      multipart ? fmt::format("multipart/mixed; boundary=\"{}\"", params.boundary) : body_type);
  out += "MIME-Version: 1.0\r\n";
  if (!params.date.empty()) out += headerLine("Date", params.date);
  if (!params.message_id.empty()) out += headerLine("Message-ID", params.message_id);
  if (!message.ReplyTo.empty()) out += headerLine("Reply-To", message.ReplyTo);
  if (!multipart) {
    if (!encoding.empty()) out += headerLine("Content-Transfer-Encoding", encoding);
    return out + "\r\n" + encodeBody(message.Body, encoding);
  }
  out += fmt::format("\r\n--{}\r\n", params.boundary);
  out += headerLine("Content-Type", body_type);
  if (!encoding.empty()) out += headerLine("Content-Transfer-Encoding", encoding);
  // The line end before a boundary belongs to the boundary, so the body keeps its own end.
  out += "\r\n" + encodeBody(message.Body, encoding) + "\r\n";
  for (const auto& a : message.Attachments) {
    out += fmt::format("--{}\r\n", params.boundary);
    std::string type = a.ContentType.empty() ? "application/octet-stream" : a.ContentType;
    // A text file that is valid UTF-8 says so: a reader would otherwise guess US-ASCII.
    if (type.starts_with("text/") && type.find(';') == std::string::npos && utf8::IsValid(a.Data)) {
      type += "; charset=utf-8";
    }
    out += headerLine("Content-Type", type);
    out += dispositionHeader(a.FileName);
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(a.Data);
  }
  return out + fmt::format("--{}--\r\n", params.boundary);
}

MessageParams NewMessageParams(std::string_view from, const EmailMessage& message) {
  MessageParams p;
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  p.date = FormatDate(now, platform::LocalUtcOffset(now));
  size_t at = from.rfind('@');
  std::string_view domain = at == std::string_view::npos ? "" : from.substr(at + 1);
  if (domain.empty()) domain = "localhost";
  p.message_id = fmt::format("<{}@{}>", randomHex(16), domain);
  do {
    p.boundary = "=_torvane_" + randomHex(16);
  } while (message.Body.find(p.boundary) != std::string::npos);
  return p;
}

}  // namespace torvane::email
