// The text of one e-mail: headers, MIME structure and transfer encodings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::email {

struct Attachment {
  std::string FileName;     // shown to the reader; no directories
  std::string ContentType;  // empty means "application/octet-stream"
  std::string Data;         // the file's bytes
};

struct EmailMessage {
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;  // envelope only, never a header
  std::string Subject;
  std::string Body;
  std::string ContentType;  // empty means "text/plain"
  std::string From;         // empty: the account's login
  std::string ReplyTo;      // empty: no Reply-To header
  std::vector<Attachment> Attachments;
};

// What changes from one send to the next: what the server accepts and the values that must
// be new every time.
struct MessageParams {
  bool smtputf8 = false;      // headers may hold raw UTF-8
  bool eightbitmime = false;  // the body may hold 8-bit text
  std::string date;           // Date header value; none when empty
  std::string message_id;     // Message-ID header value; none when empty
  std::string boundary;       // between the parts of a message with attachments
};

// The message text. Headers in this order: From, To, Cc, Subject, Content-Type, MIME-Version,
// then Date, Message-ID, Reply-To and the body's Content-Transfer-Encoding when there is one.
// Lines longer than 78 columns are folded at white space; without SMTPUTF8 a subject with
// non-ASCII text is written as RFC 2047 encoded words. The body is quoted-printable when it
// holds a line over 998 octets, or non-ASCII text the server cannot take as 8-bit. With
// attachments the message is multipart/mixed: the body first, then each file in base64.
std::string buildMessage(std::string_view from, const EmailMessage& message,
                         const MessageParams& params);

// Fresh per-send values: the current local time, a random Message-ID at the domain of
// `from`, and a random boundary that the body does not contain.
MessageParams NewMessageParams(std::string_view from, const EmailMessage& message);

// "Tue, 15 Dec 2026 23:55:34 +0100": the RFC 5322 date of `unix_seconds` at `offset_seconds`
// east of UTC.
std::string FormatDate(int64_t unix_seconds, int32_t offset_seconds);
// Quoted-printable text of `text` with CR LF line ends; its own line ends stay hard breaks.
std::string QuotedPrintable(std::string_view text);
// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string ContentTypeFor(std::string_view file_name);
// Addresses joined by ", ".
std::string joinEmails(const std::vector<std::string>& emails);

}  // namespace torvane::email
