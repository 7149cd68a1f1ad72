/*
 * Tests the mail code in stages: the text that buildMessage and its helpers produce, the choice of
 * TLS mode from an account, and real sends to a local SMTP server. Where the parameters fix the
 * output, tests compare exact bytes; elsewhere ParseMessage lets Python's reader decide whether
 * headers, body and attachments decode back to what was put in. The sending tests go through
 * SenderTest, which makes a sender, optionally collects its progress text, and returns the status.
 * What the server saw is read afterwards with Session, whose list must stay in a variable while a
 * pointer from Find is in use.
 */
#include "email/smtp.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "email/parsed_message.hpp"
#include "email/smtp_events.hpp"

namespace torvane::email {
namespace {

using testing::ParseMessage;
using testing::SmtpServer;

// What a server with every extension gets when no per-send values are set: the plain
// header set, nothing encoded.
const MessageParams kRaw{.smtputf8 = true, .eightbitmime = true};
// A fixed date, id and boundary make the output repeatable, so it can be compared with a literal.
// The two extension flags keep their defaults here; a test that depends on one copies this value
// and sets the flag itself.
const MessageParams kSevenBit{.date = "Thu, 01 Jan 1970 00:00:00 +0000",
                              .message_id = "<id@example.test>",
                              .boundary = "=_b"};

// Drops a CR only when an LF follows it, so a stray CR survives and still shows up as a
// difference: "a\r\nb\rc" becomes "a\nb\rc". Body comparisons apply it to both sides, because the
// built message may end lines with CR LF where the input had a bare LF.
std::string lf(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// The header block's lines, without their CR LF.
std::vector<std::string> headerLines(const std::string& msg) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    size_t end = msg.find("\r\n", pos);
    // An empty line ends the header block. For "A: 1\r\n\r\nx" the first pass stores "A: 1" and
    // moves to 6, where the next CR LF is found at once and the loop returns. A folded header
    // gives one entry for each physical line, which is what the width checks need.
    if (end == std::string::npos || end == pos) return lines;
    lines.push_back(msg.substr(pos, end - pos));
    pos = end + 2;
  }
}

// An empty To or Cc list drops its line, while an empty subject still gets "Subject: ". Bcc
// addresses appear nowhere. An empty content type becomes text/plain, and the charset goes after
// parameters that are already there. The body passes through unchanged, bare LF included. kRaw
// sets no date or id, so those lines are absent too.
TEST(BuildMessage, ExactHeaderLines) {
  struct Case {
    EmailMessage msg;
    std::string want;
  } const cases[] = {
      {{{"a@x", "b@x"}, {}, {}, "S", "T", ""},
       "From: U\r\nTo: a@x, b@x\r\nSubject: S\r\nContent-Type: text/plain; charset=UTF-8\r\n"
       "MIME-Version: 1.0\r\n\r\nT"},
      {{{"a@x"}, {"c@x", "d@x"}, {"hidden@x"}, "", "line\nnext\r\n", "text/html"},
       "From: U\r\nTo: a@x\r\nCc: c@x, d@x\r\nSubject: \r\nContent-Type: text/html; "
       "charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\nline\nnext\r\n"},
      {{{}, {}, {"b1@x"}, "Bcc only", "x", "text/plain; format=flowed"},
       "From: U\r\nSubject: Bcc only\r\nContent-Type: text/plain; format=flowed; "
       "charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\nx"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildMessage("U", c.msg, kRaw), c.want);
  EXPECT_EQ(joinEmails({}), "");
  EXPECT_EQ(joinEmails({"a", "b", "c"}), "a, b, c");
}

// The boundary in kSevenBit leaves no trace here because the message has no attachment, and a
// short ASCII body needs no Content-Transfer-Encoding line.
TEST(BuildMessage, DateAndMessageIdFollowTheMimeVersion) {
  EmailMessage msg{{"a@x"}, {}, {}, "S", "T", ""};
  EXPECT_EQ(buildMessage("U", msg, kSevenBit),
            "From: U\r\nTo: a@x\r\nSubject: S\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "MIME-Version: 1.0\r\nDate: Thu, 01 Jan 1970 00:00:00 +0000\r\n"
            "Message-ID: <id@example.test>\r\n\r\nT");
}

// The first number is seconds since 1970 in UTC, the second the zone's offset in seconds.
// 951782400 is midnight UTC on 29 February 2000; 12600 seconds is 3 h 30 min, so going back that
// far gives 20:30 on the 28th and the zone text -0330.
TEST(BuildMessage, DatesInRfc5322Form) {
  struct Case {
    int64_t seconds;
    int32_t offset;
    std::string want;
  } const cases[] = {
      {0, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {1781567734, 3600, "Tue, 16 Jun 2026 00:55:34 +0100"},  // the offset moves the day
      {951782400, -12600, "Mon, 28 Feb 2000 20:30:00 -0330"},
      {1709251199, 19800, "Fri, 01 Mar 2024 05:29:59 +0530"},  // past a leap day
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(c.seconds, c.offset), c.want) << c.seconds;
}

// Every header a reader decodes back to the typed text, with or without SMTPUTF8, and no
// line longer than 78 columns where white space allows a break.
TEST(BuildMessage, HeadersDecodeToTheTypedText) {
  // Twelve times 17 characters plus "end" makes 207, far over one 78-column line, so the subject
  // has to be folded and must still read back with its single spaces.
  std::string long_ascii;
  for (int i = 0; i < 12; ++i) long_ascii += "quarterly report ";
  long_ascii += "end";
  std::string long_utf8;
  for (int i = 0; i < 30; ++i) long_utf8 += "Grüße ✓ ";
  // This last run has no white space to break at, unlike the repeated words before it.
  long_utf8 += "日本語のテキスト";
  std::vector<std::string> many;
  many.reserve(9);
  // Nine addresses of 23 characters with ", " between them make 223, so the To header has to fold
  // as well.
  for (int i = 0; i < 9; ++i) many.push_back(fmt::format("recipient{}@example.test", i));
  const std::string subjects[] = {"Plain", "Über uns ✓", long_ascii, long_utf8, "€", "a  b"};
  for (bool utf8 : {false, true}) {
    for (const auto& subject : subjects) {
      MessageParams params = kSevenBit;
      params.smtputf8 = utf8;
      EmailMessage msg{many, {"c@x.test"}, {}, subject, "T", ""};
      std::string raw = buildMessage("u@example.test", msg, params);
      auto parsed = ParseMessage(raw);
      EXPECT_EQ(parsed.defects, "") << raw;
      EXPECT_EQ(parsed.Header("Subject"), subject) << raw;
      EXPECT_EQ(parsed.Header("To"), joinEmails(many)) << raw;
      for (const auto& line : headerLines(raw)) {
        // size() counts bytes, so for raw UTF-8 this is stricter than a limit on columns.
        EXPECT_LE(line.size(), 78u) << line;
        // Without SMTPUTF8 the header lines must be pure ASCII. The lambda takes unsigned char
        // because a plain char may be signed, and then a byte such as 0xC3 would be negative and
        // pass the test.
        if (!utf8) {
          EXPECT_TRUE(std::ranges::all_of(line, [](unsigned char c) { return c < 0x80; })) << line;
        }
      }
    }
  }
}

// The encoding depends on the content and on what the server takes. Non-ASCII text goes as 8bit if
// that is allowed, otherwise as quoted-printable. A line of 1200 characters exceeds the 998 limit
// and forces quoted-printable even for ASCII with 8bit allowed. The third body gathers the awkward
// spots: trailing blanks, a literal "=", a leading dot and a tab at a line end.
TEST(BuildMessage, BodyTransferEncoding) {
  std::string long_line(1200, 'x');
  struct Case {
    std::string body;
    bool eightbit;
    std::string encoding;  // the header's value; "<none>" when it must be absent
  } const cases[] = {
      {"plain text\nsecond line", false, "<none>"},
      {"Grüße\nJürgen", true, "8bit"},
      {"Grüße\nJürgen  \n= sign\n.dot\ntab\t", false, "quoted-printable"},
      {"short\n" + long_line + "\nend", true, "quoted-printable"},
      {long_line + " Grüße " + long_line, false, "quoted-printable"},
  };
  for (const auto& c : cases) {
    MessageParams params = kSevenBit;
    params.eightbitmime = c.eightbit;
    EmailMessage msg{{"a@x.test"}, {}, {}, "S", c.body, ""};
    std::string raw = buildMessage("u@example.test", msg, params);
    auto parsed = ParseMessage(raw);
    EXPECT_EQ(parsed.defects, "") << raw;
    EXPECT_EQ(parsed.Header("Content-Transfer-Encoding"), c.encoding) << c.body;
    EXPECT_EQ(lf(parsed.body), lf(c.body)) << raw;
    size_t body_at = raw.find("\r\n\r\n");
    // Starts at the CR LF that ends the last header line, so the first two rounds see empty lines
    // and the body follows. On the last line end is raw.size(), which puts pos past the end and
    // stops the loop.
    for (size_t pos = body_at, end = 0; pos < raw.size(); pos = end + 2) {
      end = raw.find("\r\n", pos);
      if (end == std::string::npos) end = raw.size();
      EXPECT_LE(end - pos, 998u) << "no line over the SMTP limit";
      if (!c.eightbit) {
        EXPECT_TRUE(std::all_of(raw.begin() + pos, raw.begin() + end, [](unsigned char ch) {
          return ch < 0x80;
        })) << "7-bit only";
      }
    }
  }
}

TEST(BuildMessage, AttachmentsReadBackWithTheirNames) {
  // All 256 byte values, among them NUL, CR, LF and sequences that are not UTF-8, so a transfer
  // that alters line ends or text would show. Each file adds its own name to this data, which
  // makes swapped attachments visible.
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  // Each name strains the header differently: quotes and a backslash need escaping, long non-ASCII
  // names must be split with or without spaces to split at, and control characters must survive.
  const std::string names[] = {
      "report.pdf",
      "a \"quoted\" name\\with backslash.txt",
      "Übersicht März – 2026 ✓ mit einem sehr, sehr langen Namen, der in Stücke muss.csv",
      "日本語のファイル名がとても長い場合のテストです日本語のファイル名.txt",
      "tab\tand\x01control.bin",
  };
  for (bool utf8 : {false, true}) {
    EmailMessage msg{{"a@x.test"}, {}, {}, "S", "Body text", ""};
    for (const auto& name : names) {
      msg.Attachments.push_back({name, ContentTypeFor(name), every_byte + name});
    }
    MessageParams params = kSevenBit;
    params.smtputf8 = utf8;
    std::string raw = buildMessage("u@example.test", msg, params);
    auto parsed = ParseMessage(raw);
    EXPECT_EQ(parsed.defects, "") << raw;
    EXPECT_EQ(parsed.body, "Body text");
    // Must stop the test on a mismatch, since the loop below indexes parsed.attachments by the
    // positions in names.
    ASSERT_EQ(parsed.attachments.size(), std::size(names)) << raw;
    for (size_t i = 0; i < std::size(names); ++i) {
      EXPECT_EQ(parsed.attachments[i].name, names[i]);
      EXPECT_EQ(parsed.attachments[i].type, ContentTypeFor(names[i]));
      EXPECT_EQ(parsed.attachments[i].data, every_byte + names[i]) << names[i];
    }
    // headerLines stops at the first empty line, so this measures the message's own headers and
    // not those of the parts.
    for (const auto& line : headerLines(raw)) EXPECT_LE(line.size(), 78u) << line;
  }
}

// A text attachment that is valid UTF-8 names its charset; bytes that are not UTF-8, and other
// types, are left as they are.
TEST(BuildMessage, Utf8TextAttachmentsCarryTheirCharset) {
  struct Case {
    std::string name, data, header;
  };
  // The Latin-1 text is written as two literals because a hex escape takes every hex digit after
  // it: "\xdfe" would be read as one escape.
  const Case cases[] = {
      {"notes.txt", "Grüße ✓\n", "Content-Type: text/plain; charset=utf-8\r\n"},
      {"data.csv", "a,b\n", "Content-Type: text/csv; charset=utf-8\r\n"},
      {"latin1.txt",
       "Gr\xfc\xdf"
       "e\n",
       "Content-Type: text/plain\r\n"},
      {"a.pdf", "%PDF", "Content-Type: application/pdf\r\n"},
  };
  for (const auto& c : cases) {
    EmailMessage msg{{"a@x.test"}, {}, {}, "S", "Body", ""};
    msg.Attachments.push_back({c.name, ContentTypeFor(c.name), c.data});
    std::string raw = buildMessage("u@example.test", msg, kSevenBit);
    // The body part has a Content-Type of its own, so the search first finds the attachment's file
    // name and then goes back to the nearest Content-Type before it. The expected text includes
    // the CR LF, which proves that no charset follows where none is wanted.
    size_t part = raw.find("filename");
    ASSERT_NE(part, std::string::npos) << raw;
    size_t start = raw.rfind("Content-Type: ", part);
    EXPECT_EQ(raw.substr(start, c.header.size()), c.header) << c.name;
  }
}

// Only the text after the last dot counts, in either letter case: "x.tar.gz" is looked up as gz.
// No extension, an empty one or an unknown one gives application/octet-stream.
TEST(BuildMessage, ContentTypeFromTheExtension) {
  struct Case {
    const char* name;
    const char* type;
  } const cases[] = {
      {"a.pdf", "application/pdf"},
      {"photo.JPG", "image/jpeg"},
      {"x.tar.gz", "application/gzip"},
      {"notes.txt", "text/plain"},
      {"README", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"archive.xyz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeFor(c.name), c.type) << c.name;
}

// A blank is encoded only at the end of a line, and a dot only at the start, where SMTP gives it a
// special meaning. Bare LF and CR LF both come out as CR LF. Eighty letters break after 75,
// because the soft break's "=" fills the 76th column.
TEST(BuildMessage, QuotedPrintableExactText) {
  struct Case {
    std::string in;
    std::string want;
  } const cases[] = {
      {"a=b", "a=3Db"},
      {"trailing \nspace", "trailing=20\r\nspace"},
      {"tab\t", "tab=09"},
      {"ü", "=C3=BC"},
      {".lead\r\n.", "=2Elead\r\n=2E"},
      {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedPrintable(c.in), c.want) << c.in;
}

// A mode that is set wins over the port, so 465 with starttls is not implicit. With no mode only
// the exact port 465 counts; 4650 guards against a prefix match.
TEST(SMTPAccount, ImplicitTlsByModeOrPort) {
  struct Case {
    std::string port;
    std::string tls;
    bool implicit;
  } const cases[] = {
      {"465", "", true},   {"465", "implicit", true}, {"465", "starttls", false},
      {"587", "", false},  {"587", "implicit", true}, {"25", "starttls", false},
      {"4650", "", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsesImplicitTLS({"h", c.port, "u", "p", c.tls}), c.implicit) << c.port << c.tls;
  }
}

// Sends through a sender whose progress lines are collected.
class SenderTest : public ::testing::Test {
 protected:
  // Leaves the tls mode unset, so the port alone decides it.
  static SMTPAccount Account(const std::string& port) {
    return {"127.0.0.1", port, "u@example.test", "secret-pw"};
  }
  // Makes a new sender for each call. Progress text is appended, so a test that sends more than
  // once must clear progress_ between sends if it checks each one. Without verbose no sink is set
  // and progress_ stays as it was.
  Status Send(const SMTPAccount& account, const EmailMessage& msg, bool verbose = false) {
    auto sender = NewSMTPSender(account);
    if (verbose) sender.SetProgress([this](std::string_view text) { progress_ += text; });
    return sender.Send(msg);
  }

  std::string progress_;
};

TEST_F(SenderTest, ServerReceivesExactBytes) {
  auto server = SmtpServer::Start({"--auth-plain", "--smtputf8"});
  ASSERT_TRUE(server);
  // One address is in both To and Cc and must reach the server twice, as the recipient list below
  // shows. The body lines that start with dots check that the dots doubled for transport are gone
  // again on arrival.
  EmailMessage msg{{"a@x.test", "dup@x.test"},
                   {"dup@x.test"},
                   {"hidden@x.test"},
                   "Grüße aus Köln",
                   "Hallo Wörld\r\n.starts with a dot\r\n..two dots\r\nend",
                   ""};
  ASSERT_TRUE(Send(Account(std::to_string(server->port())), msg));
  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  // Apart from the per-send Date and Message-ID, the server gets exactly the message built
  // for its extensions, with the line end that precedes the end-of-data mark.
  std::string got = data->Content();
  auto parsed = ParseMessage(got);
  EXPECT_EQ(parsed.defects, "");
  // Rebuilds each line from its decoded value and cuts it out, which works only if the header was
  // sent unfolded. What remains can be compared with a message built without date and id. The
  // assertion on find matters, as erase throws when given npos.
  for (const char* name : {"Date", "Message-ID"}) {
    ASSERT_TRUE(parsed.HasHeader(name)) << got;
    std::string line = fmt::format("{}: {}\r\n", name, parsed.Header(name));
    ASSERT_NE(got.find(line), std::string::npos) << got;
    got.erase(got.find(line), line.size());
  }
  // kRaw has both flags set, so equality also shows that the sender built the message with
  // SMTPUTF8 and 8-bit bodies switched on.
  EXPECT_EQ(got, buildMessage("u@example.test", msg, kRaw) + "\r\n");
  EXPECT_TRUE(parsed.Header("Message-ID").ends_with("@example.test>"))
      << parsed.Header("Message-ID");
  // The Bcc address belongs to the envelope only: it is missing from the content but comes last
  // among the recipients, after To and Cc.
  EXPECT_EQ(data->Content().find("hidden"), std::string::npos);
  EXPECT_TRUE(data->Has(R"("rcpts": ["a@x.test", "dup@x.test", "dup@x.test", "hidden@x.test"])"))
      << data->raw;
}

TEST_F(SenderTest, VerboseLinesGoToTheSinkWithoutPassword) {
  auto server = SmtpServer::Start({"--auth-plain"});
  ASSERT_TRUE(server);
  std::string port = std::to_string(server->port());
  EmailMessage msg{{"a@x"}, {"c@x"}, {"b@x"}, "Sübject", "body", "text/html"};
  ASSERT_TRUE(Send(Account(port), msg, true));
  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  // The size is taken from what the server received, because Date and Message-ID are made for each
  // send and no fixed number could be expected.
  size_t size = data->Content().size() - 2;  // without the line end added before the mark
  EXPECT_EQ(progress_, fmt::format("\n[SMTP] Connecting to 127.0.0.1:{}...\n"
                                   "[SMTP] Authenticating as u@example.test...\n"
                                   "[SMTP] Recipients: [a@x c@x b@x]\n"
                                   "[SMTP] Message size: {} bytes\n\n"
                                   "[SMTP] ✓ Email sent successfully\n\n",
                                   port, size));
  // Tested apart from the exact text above, so the rule still holds a test if the wording of the
  // progress lines changes.
  EXPECT_EQ(progress_.find("secret-pw"), std::string::npos);
}

// The server is running and reachable, so a connection made by mistake would succeed and leave
// events. CR LF, a lone LF and a lone CR are all refused in header values, even at the very end,
// because a line break there could start another header line.
TEST_F(SenderTest, FailuresBeforeAnyConnection) {
  auto server = SmtpServer::Start({"--auth-plain"});
  ASSERT_TRUE(server);
  std::string port = std::to_string(server->port());
  const char* incomplete = "SMTP secret is incomplete (missing host, user, or password)";
  struct Case {
    SMTPAccount account;
    EmailMessage msg;
    std::string want;
  } const cases[] = {
      {{"", port, "u", "p"}, {{"a@x"}, {}, {}, "s", "b", ""}, incomplete},
      {{"127.0.0.1", port, "", "p"}, {{"a@x"}, {}, {}, "s", "b", ""}, incomplete},
      {{"127.0.0.1", port, "u", ""}, {{"a@x"}, {}, {}, "s", "b", ""}, incomplete},
      {Account(port), {{}, {}, {}, "s", "b", ""}, "no recipients specified"},
      {{"127.0.0.1", port, "u", "p", "ssl"},
       {{"a@x"}, {}, {}, "s", "b", ""},
       "SMTP secret has an unknown tls mode \"ssl\" (starttls or implicit)"},
      {Account(port),
       {{"a@x"}, {}, {}, "Hi\r\nBcc: evil@x.test", "b", ""},
       "the subject must not contain CR or LF"},
      {Account(port),
       {{"a@x"}, {}, {}, "Hi\nX-Injected: yes", "b", ""},
       "the subject must not contain CR or LF"},
      {Account(port), {{"a@x"}, {}, {}, "Hi\r", "b", ""}, "the subject must not contain CR or LF"},
      {Account(port),
       {{"a@x"}, {}, {}, "Hi", "b", "text/html\r\nX-Injected: yes"},
       "the content type must not contain CR or LF"},
      {Account(port),
       {{"a@x"}, {}, {}, "Hi", "b", "text/html\n"},
       "the content type must not contain CR or LF"},
  };
  for (const auto& c : cases) {
    progress_.clear();
    auto st = Send(c.account, c.msg, true);
    ASSERT_FALSE(st) << c.want;
    // Compares only the start, which leaves room for further detail after the expected text.
    EXPECT_TRUE(st.error().Message().starts_with(c.want)) << st.error().Message();
    EXPECT_EQ(progress_, "") << c.want << ": nothing reported before the transaction";
  }
  // An empty list means that nothing came within half a second. The wait always runs to its end
  // here, hence a shorter time than the default 3000 ms.
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
}

TEST_F(SenderTest, TransactionFailuresAreWrapped) {
  EmailMessage msg{{"a@x"}, {}, {}, "s", "b", ""};
  auto st = Send(Account(""), msg, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to send email: address 127.0.0.1:: missing port in address");
  EXPECT_NE(progress_.find("[SMTP] Connecting to 127.0.0.1:...\n"), std::string::npos);
  EXPECT_NE(progress_.find("[SMTP] ERROR: address 127.0.0.1:: missing port in address\n"),
            std::string::npos);

  auto server = SmtpServer::Start({"--auth-plain", "--reject", "bad@x"});
  ASSERT_TRUE(server);
  // The server is set to refuse only the second address. One refused recipient fails the whole
  // send, and no message data goes out for the first one either.
  EmailMessage refused{{"a@x", "bad@x"}, {}, {}, "s", "b", ""};
  auto rst = Send(Account(std::to_string(server->port())), refused);
  ASSERT_FALSE(rst);
  EXPECT_EQ(rst.error().Message(),
            "failed to send email: 550 5.1.1 <bad@x>: Recipient address rejected");
  EXPECT_EQ(SmtpServer::Count(server->Session(), "data"), 0);
}

}  // namespace
}  // namespace torvane::email
