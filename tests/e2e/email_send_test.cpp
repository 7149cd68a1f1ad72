// `email send` end to end: the built program, a temporary HOME with an age-key store, and a
// real SMTP server (aiosmtpd) on loopback.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/ui_tmux.hpp"
#include "email/parsed_message.hpp"
#include "email/smtp_events.hpp"
#include "net/test_server.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"

namespace torvane::testing {
namespace {

// The account addSmtp stores. The address is also the sender when no --from is given, so header()
// builds its From line from it.
const char kUser[] = "u@example.test";
// The verbose test searches the whole output for this text, so it must not occur in a host name,
// address or subject used there.
const char kPassword[] = "secret-pw";

// Puts a CR before each LF without looking at what precedes it, so the input must hold bare LFs:
// "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
std::string crlf(std::string_view lf_text) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The message without its Date and Message-ID lines, which differ from send to send; both
// must be there.
std::string withoutPerSendLines(const std::string& content) {
  std::string out = content;
  for (const char* name : {"Date: ", "Message-ID: "}) {
    // The search includes the line break before the name, so a match is at the start of a line and
    // the same words inside a subject or body line do not count. A field on the very first line
    // would not be found; From stands there.
    size_t at = out.find(fmt::format("\r\n{}", name));
    EXPECT_NE(at, std::string::npos) << name << "\n" << content;
    // EXPECT does not leave the function, and npos + 2 wraps round to 1, so going on would erase
    // unrelated text from the top of the message.
    if (at == std::string::npos) continue;
    // `at` is the CR before the field, so the field starts at at + 2 and the erased length covers
    // it together with its own line end. In "A\r\nDate: x\r\nB", at is 1 and the next line end is
    // at 10: nine characters go from position 3, which leaves "A\r\nB".
    out.erase(at + 2, out.find("\r\n", at + 2) - at);
  }
  return out;
}

// A received message must read without defects as a mail reader sees it; the text without
// the per-send lines is given back for exact checks.
std::string stable(const std::string& content) {
  // Defects are reported without ending the test, and the text is still returned. Some callers
  // drop the result and call this for the two checks alone: no defects, and both per-send lines
  // present.
  auto parsed = ParseMessage(content);
  EXPECT_EQ(parsed.defects, "") << content;
  return withoutPerSendLines(content);
}

// Each test gets its own fixture object, and so its own HOME and secret store: secrets, tags and
// access counts do not carry over from one test to the next. Calls to run() within one test share
// the store.
class EmailSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The age method leaves an identity file in HOME, which database() needs to decrypt the store
    // without the program. If this fails, the fatal check in SetUp keeps the test body from
    // running.
    auto r = run({"secret", "init", "--method", "age"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // Runs the built program against this test's HOME. An empty input leaves stdin_data unset, so a
  // caller cannot tell "no input" from "empty input" here. The variables in env apply to this one
  // run.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                std::map<std::string, std::string> env = {}) {
    RunOptions o;
    if (!input.empty()) o.stdin_data = input;
    o.env = std::move(env);
    o.timeout_seconds = 60;
    return RunTorvane(home_.path(), args, o);
  }
  // Stores a secret without a --tls mode; tests that need one write the command out themselves.
  // The ASSERT returns from this helper but not from the calling test, which goes on after a
  // failure. Setting an existing name again replaces its host and port.
  void addSmtp(const std::string& name, const std::string& host, int port,
               const std::string& tags = "") {
    // Each option and its value are separate elements, so nothing here passes through a shell and
    // needs quoting.
    std::vector<std::string> args = {"secret", "set",    name,
                                     "--type", "smtp",   "--host",
                                     host,     "--port", std::to_string(port),
                                     "--user", kUser,    "--smtp-password",
                                     kPassword};
    if (!tags.empty()) args.insert(args.end(), {"--tags", tags});
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // Stores a secret of the default type, which the program reports as "generic". It can carry the
  // SMTP tag all the same.
  void addGeneric(const std::string& name, const std::string& tags) {
    auto r = run({"secret", "set", name, "--value", "v", "--tags", tags});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The decrypted database, read with the age command-line tool.
  std::string database() {
    // The qualified name is needed: inside a fixture, a plain Run would find the member function
    // of ::testing::Test first. Decrypting with age goes past the program, so taking a snapshot
    // adds nothing to the access counts that the tests compare.
    auto r = ::torvane::testing::Run({"/usr/bin/age", "-d", "-i",
                                      home_ / ".torvane/secrets/identity.txt",
                                      home_ / ".torvane/secrets/secrets.age"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The flags given replace the default rather than add to it, so a caller that passes its own and
  // still wants --auth-plain must repeat it.
  std::unique_ptr<SmtpServer> startServer(const std::vector<std::string>& flags = {
                                              "--auth-plain"}) {
    auto s = SmtpServer::Start(flags);
    // ASSERT cannot be used in a function that returns a value, so a failed start comes back as a
    // null pointer. Callers check it with ASSERT_TRUE before they use it.
    EXPECT_TRUE(s);
    return s;
  }
  // Sending with `secret` fails the certificate check while the test CA is not trusted (it is
  // not in the system store), and delivers over TLS once SSL_CERT_FILE names it.
  void expectVerifiedDelivery(SmtpServer& server, const std::string& secret, const TempDir& certs) {
    // Both runs below use the same arguments, so the environment variable is the one thing that
    // can turn the failure into a delivery.
    std::vector<std::string> args = {"email",    "send",      "--secret", secret,   "--to",
                                     "a@x.test", "--subject", "s",        "--body", "b"};
    auto untrusted = run(args);
    EXPECT_EQ(untrusted.status, 1) << "the test CA is not trusted";
    EXPECT_NE(untrusted.err.find("certificate verify failed"), std::string::npos) << untrusted.err;
    EXPECT_TRUE(untrusted.err.ends_with("\nHint: set SSL_CERT_FILE to trust a private CA\n"))
        << untrusted.err;
    // Takes off whatever the refused attempt left at the server, so that the events read after the
    // second run belong to the delivery.
    server.Session(500);

    auto ok = run(args, "", {{"SSL_CERT_FILE", certs / "ca.pem"}});
    ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
    // Find gives back a pointer, so the events stay in a variable for as long as it is used. Count
    // returns a number and can take Session()'s result directly.
    auto events = server.Session();
    const auto* auth = SmtpServer::Find(events, "auth");
    ASSERT_TRUE(auth);
    // The flag is read from the login event itself: this shows that the credential went over TLS,
    // not merely that TLS was used at some point.
    EXPECT_TRUE(auth->Bool("tls"));
    const auto* data = SmtpServer::Find(events, "data");
    ASSERT_TRUE(data);
    stable(data->Content());
  }
  // The run failed with exit status 1 and `want` on standard error.
  static void expectError(const RunResult& r, const std::string& want) {
    EXPECT_EQ(r.status, 1) << want;
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }
  // Builds the header block a message should have once withoutPerSendLines has taken Date and
  // Message-ID out, with the fields in the order the program writes them. An empty `to`, `cc` or
  // `transfer_encoding` leaves out the whole line. There is no Bcc parameter because that field
  // must not appear in a message.
  static std::string header(const std::string& to, const std::string& cc,
                            const std::string& subject, const std::string& type,
                            const std::string& transfer_encoding = "") {
    std::string h = fmt::format("From: {}\r\n", kUser);
    if (!to.empty()) h += fmt::format("To: {}\r\n", to);
    if (!cc.empty()) h += fmt::format("Cc: {}\r\n", cc);
    h += fmt::format("Subject: {}\r\nContent-Type: {}; charset=UTF-8\r\nMIME-Version: 1.0\r\n",
                     subject, type);
    if (!transfer_encoding.empty()) {
      h += fmt::format("Content-Transfer-Encoding: {}\r\n", transfer_encoding);
    }
    // The extra line end is the blank line between header and body, so callers append the body
    // directly.
    return h + "\r\n";
  }

  TempDir home_;
};

TEST_F(EmailSend, OptionsModeDeliversExactMessage) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  // Recipients come from repeated options and from comma lists in which an address may be quoted;
  // the quotes are dropped. The body already has CR LF ends and a line that starts with a dot, and
  // both must come through unchanged.
  auto r = run({"email", "send", "--secret", "work", "--to", "a@x.test", "--to",
                "b@x.test,\"c@x.test\"", "--cc", "d@x.test", "--bcc", "e@x.test,a@x.test",
                "--subject", "Quarterly numbers", "--body", "Hello\r\n.hidden dot\r\nBye"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "📧 Sending email...\n✓ Email sent successfully!\n");
  EXPECT_EQ(r.err, "");
  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->Has(
      R"("rcpts": ["a@x.test", "b@x.test", "c@x.test", "d@x.test", "e@x.test", "a@x.test"])"))
      << data->raw;
  // The typed body has no final line end. The one expected here is added so that the end-of-data
  // mark can stand on a line of its own.
  EXPECT_EQ(stable(data->Content()),
            header("a@x.test, b@x.test, c@x.test", "d@x.test", "Quarterly numbers", "text/plain") +
                "Hello\r\n.hidden dot\r\nBye\r\n");
}

TEST_F(EmailSend, BodyFileHtmlAndNonAscii) {
  // With SMTPUTF8 offered, the subject and the address can travel as raw UTF-8, so the expected
  // header below holds them as typed.
  auto server = startServer({"--auth-plain", "--smtputf8"});
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  // A "." alone on a line is the SMTP end-of-data mark, so unstuffed it would cut the message
  // there. "..twice" checks that a line which really starts with two dots keeps both.
  std::string body = "<p>Grüße, Jürgen</p>\n.\n..twice\n";
  WriteFileOrDie(home_ / "body.html", body);
  // Both body options are given: the file wins and the text "ignored" must not turn up in the
  // message.
  auto r =
      run({"email", "send", "--secret", "work", "--to", "ü@x.test", "--subject", "Über uns ✓",
           "--body", "ignored", "--body-file", home_ / "body.html", "--content-type", "text/html"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto events = server->Session();
  const auto* mail = SmtpServer::Find(events, "mail");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->Has(R"("options": ["BODY=8BITMIME", "SMTPUTF8"])")) << mail->raw;
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  // Bare LF line ends go out as CR LF; the lone "." line is stuffed and unstuffed.
  // Python's reader does not take internationalized addresses (RFC 6532): it reports the
  // raw UTF-8 of the To line as defects, so only the text is compared here.
  EXPECT_EQ(withoutPerSendLines(data->Content()),
            header("ü@x.test", "", "Über uns ✓", "text/html", "8bit") + crlf(body));
}

TEST_F(EmailSend, BccStaysOutOfTheHeaders) {
  auto server = startServer();
  ASSERT_TRUE(server);
  // Uses the name instead of the address: sending the credential without TLS is allowed for
  // "localhost" as well as for 127.0.0.1.
  addSmtp("work", "localhost", server->port());
  auto r = run({"email", "send", "--secret", "work", "--to", "a@x.test", "--bcc",
                "secret-reader@x.test", "--subject", "s", "--body", "b"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto session = server->Session();
  const auto* data = SmtpServer::Find(session, "data");
  ASSERT_TRUE(data);
  // Searches the whole message, header and body, so the address would be caught under any field
  // name. The envelope check below shows that the recipient is still served.
  EXPECT_EQ(data->Content().find("secret-reader"), std::string::npos);
  EXPECT_TRUE(data->Has(R"("rcpts": ["a@x.test", "secret-reader@x.test"])"));
}

TEST_F(EmailSend, AutoModeWithTaggedSecret) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::vector<std::string> args = {"email",     "send", "--to",   "a@x.test",
                                   "--subject", "s",    "--body", "b"};
  // With an empty store there is nothing to fall back on. The same arguments are used again below,
  // so each change in outcome comes from the secrets added in between.
  expectError(run(args),
              "no SMTP secret specified and no default found: no default SMTP secret found (tag "
              "with 'smtp-tova')\nHint: Tag a secret with 'smtp-tova' or use --secret flag");

  // The tag is one of two in the list: a secret counts as the default if the tag is among its
  // tags, not just if it is the sole one.
  addSmtp("tova", "127.0.0.1", server->port(), "smtp-tova,work");
  auto one = run(args);
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_EQ(one.out,
            "ℹ Using default SMTP secret: tova\n📧 Sending email...\n✓ Email sent successfully!\n");
  EXPECT_EQ(SmtpServer::Count(server->Session(), "data"), 1);

  // The default is announced before the options are checked.
  auto no_to = run({"email", "send", "--subject", "s", "--body", "b"});
  EXPECT_EQ(no_to.status, 1);
  // The sending line is missing from the output, so the check for recipients comes after the
  // default is chosen and before the sender starts.
  EXPECT_EQ(no_to.out, "ℹ Using default SMTP secret: tova\n");
  EXPECT_NE(no_to.err.find("at least one recipient (--to) is required"), std::string::npos);

  // A second secret with the tag makes the choice ambiguous. The program refuses rather than
  // picking the first, unlike the composer, which offers the first and lets the user decide.
  addSmtp("tova2", "127.0.0.1", server->port(), "smtp-tova");
  expectError(run(args),
              "no SMTP secret specified and no default found: multiple SMTP secrets with "
              "'smtp-tova' tag found, please specify one\nHint: Tag a secret with 'smtp-tova' or "
              "use --secret flag");
}

TEST_F(EmailSend, TaggedSecretOfAnotherTypeFailsInTheSender) {
  addGeneric("notmail", "smtp-tova");
  auto r = run({"email", "send", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  EXPECT_EQ(r.status, 1);
  // The default is chosen by its tag without regard to its type. Both lines are therefore already
  // out when the sender reads the secret and finds that it is not for SMTP.
  EXPECT_EQ(r.out, "ℹ Using default SMTP secret: notmail\n📧 Sending email...\n");
  EXPECT_NE(r.err.find("failed to send email: secret 'notmail' is not an SMTP secret (type: "
                       "generic)"),
            std::string::npos)
      << r.err;
}

TEST_F(EmailSend, MissingOptions) {
  // Nothing listens on this port. A case that slipped past the option checks would end in a
  // connection error, which does not match the expected text.
  addSmtp("work", "127.0.0.1", DeadPort());
  WriteFileOrDie(home_ / "empty.txt", "");
  // The fourth case shows that a body file replaces --body even when the file is empty: the result
  // counts as a missing body and does not fall back to "b".
  struct Case {
    std::vector<std::string> extra;
    std::string want;
  } const cases[] = {
      {{"--subject", "s", "--body", "b"}, "at least one recipient (--to) is required"},
      {{"--to", "a@x", "--body", "b"}, "subject (--subject) is required"},
      {{"--to", "a@x", "--subject", "s"}, "body (--body or --body-file) is required"},
      {{"--to", "a@x", "--subject", "s", "--body", "b", "--body-file", home_ / "empty.txt"},
       "body (--body or --body-file) is required"},
      {{"--to", "a@x", "--subject", "s", "--body-file", home_ / "nope.txt"},
       "failed to read body file: open " + home_ / "nope.txt"},
      {{"--secret", "nope", "--to", "a@x", "--subject", "s", "--body", "b"},
       "failed to send email: failed to get SMTP secret: secret not found: nope"},
  };
  for (const auto& c : cases) {
    // The case's own options follow, and the last --secret wins: this is how the final case
    // replaces "work" with "nope".
    std::vector<std::string> args = {"email", "send", "--secret", "work"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    expectError(run(args), c.want);
  }
}

TEST_F(EmailSend, VerboseShowsSummaryWithoutPasswordOrBcc) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  auto r = run({"email", "send", "--secret", "work", "-v", "--to", "a@x.test,b@x.test", "--cc",
                "c@x.test", "--bcc", "hidden@x.test", "--subject", "Hi", "--body", "b"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  // For the body "b" the server has received "b\r\n", while the size the program prints counts
  // just the "b".
  size_t size = data->Content().size() - 2;  // without the line end added before the mark
  EXPECT_EQ(r.out, fmt::format("📋 SMTP Configuration:\n"
                               "  Host: 127.0.0.1\n  Port: {0}\n  User: u@example.test\n"
                               "  To: a@x.test, b@x.test\n  Cc: c@x.test\n  Subject: Hi\n\n"
                               "📧 Sending email...\n"
                               "\n[SMTP] Connecting to 127.0.0.1:{0}...\n"
                               "[SMTP] Authenticating as u@example.test...\n"
                               "[SMTP] Recipients: [a@x.test b@x.test c@x.test hidden@x.test]\n"
                               "[SMTP] Message size: {1} bytes\n\n"
                               "[SMTP] ✓ Email sent successfully\n\n"
                               "✓ Email sent successfully!\n",
                               server->port(), size));
  EXPECT_EQ(r.out.find(kPassword), std::string::npos);
  // The summary reads the secret too: two accesses.
  EXPECT_NE(database().find("\"access_count\": 2"), std::string::npos) << database();

  // A secret that does not exist: an empty summary, then the sender's error.
  auto missing = run({"email", "send", "--secret", "nope", "-v", "--to", "a@x.test", "--subject",
                      "Hi", "--body", "b"});
  // The summary does not stop the run when the secret cannot be read; it prints blank values and
  // leaves the error to the sender.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("  Host: \n  Port: \n  User: \n"), std::string::npos) << missing.out;
}

TEST_F(EmailSend, TransactionFailures) {
  // The server turns down one address and accepts the other, so this shows what a partly accepted
  // envelope does.
  auto server = startServer({"--auth-plain", "--reject", "bad@x.test"});
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  auto r = run({"email", "send", "--secret", "work", "--to", "a@x.test,bad@x.test", "--subject",
                "s", "--body", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("failed to send email: failed to send email: 550 5.1.1 <bad@x.test>: "
                       "Recipient address rejected"),
            std::string::npos)
      << r.err;
  auto events = server->Session();
  EXPECT_EQ(SmtpServer::Count(events, "data"), 0);
  EXPECT_EQ(events.back().kind(), "quit");

  auto noauth = startServer({"--no-auth"});
  ASSERT_TRUE(noauth);
  addSmtp("noauth", "127.0.0.1", noauth->port());
  auto n = run(
      {"email", "send", "--secret", "noauth", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  EXPECT_EQ(n.status, 1);
  EXPECT_NE(n.err.find("failed to send email: failed to send email: smtp: server doesn't "
                       "support AUTH"),
            std::string::npos)
      << n.err;
  // The secret holds a password, so a server that offers no AUTH is a failure. The client stops
  // before MAIL and does not go on unauthenticated, even on this machine.
  EXPECT_EQ(SmtpServer::Count(noauth->Session(), "mail"), 0);
}

TEST_F(EmailSend, RemoteHostOnlyOverStartTls) {
  TempDir certs;
  MakeTestCerts(certs.path());
  // 127.0.0.2 is loopback but not one of the local names: credentials need TLS.
  auto plain = startServer({"--host", "127.0.0.2", "--auth-plain"});
  ASSERT_TRUE(plain);
  addSmtp("plain", "127.0.0.2", plain->port());
  auto refused = run(
      {"email", "send", "--secret", "plain", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("smtp: unencrypted connection"), std::string::npos) << refused.err;
  // The server would take a login without TLS. The refusal therefore comes from the client, and it
  // comes before the credential is sent.
  EXPECT_EQ(SmtpServer::Count(plain->Session(), "auth"), 0);

  auto tls = startServer(
      {"--host", "127.0.0.2", "--cert", certs / "remote.pem", "--key", certs / "remote.key"});
  ASSERT_TRUE(tls);
  addSmtp("tls", "127.0.0.2", tls->port());
  expectVerifiedDelivery(*tls, "tls", certs);
}

// A secret that asks for STARTTLS never sends its credential in clear text, not even to a
// server on this machine that does not offer it.
TEST_F(EmailSend, StartTlsAccountOnLoopbackSendsNoAuthInClearText) {
  TempDir certs;
  MakeTestCerts(certs.path());
  auto plain = startServer({"--auth-plain"});
  ASSERT_TRUE(plain);
  // Written out because addSmtp has no way to pass --tls.
  auto set = run({"secret", "set", "work", "--type", "smtp", "--host", "127.0.0.1", "--port",
                  std::to_string(plain->port()), "--user", kUser, "--smtp-password", kPassword,
                  "--tls", "starttls"});
  ASSERT_EQ(set.status, 0) << set.err;
  std::vector<std::string> args = {"email",    "send",      "--secret", "work",   "--to",
                                   "a@x.test", "--subject", "s",        "--body", "b"};
  expectError(run(args),
              "failed to send email: failed to send email: smtp: 127.0.0.1 does not offer "
              "STARTTLS, but this account asks for TLS (tls = starttls), so nothing is sent in "
              "clear text");
  auto events = plain->Session();
  // Checking "auth" alone would miss a client that skipped the login and sent the mail anyway, so
  // the later steps must be absent as well.
  for (const char* kind : {"auth", "mail", "data"}) EXPECT_EQ(SmtpServer::Count(events, kind), 0);

  // The same secret without a TLS mode still sends to a local server in clear text.
  addSmtp("local", "127.0.0.1", plain->port());
  // Index 3 is the value after --secret; the order of the elements in args matters here.
  args[3] = "local";
  ASSERT_EQ(run(args).status, 0);
  EXPECT_EQ(SmtpServer::Count(plain->Session(), "data"), 1);

  auto tls = startServer(
      {"--auth-plain", "--cert", certs / "localhost.pem", "--key", certs / "localhost.key"});
  ASSERT_TRUE(tls);
  auto set_tls = run({"secret", "set", "tls", "--type", "smtp", "--host", "127.0.0.1", "--port",
                      std::to_string(tls->port()), "--user", kUser, "--smtp-password", kPassword,
                      "--tls", "starttls"});
  ASSERT_EQ(set_tls.status, 0) << set_tls.err;
  expectVerifiedDelivery(*tls, "tls", certs);
}

// A peer that turns EHLO away would get the mail in clear text and unauthenticated; the
// credential exists, so nothing goes out to a host that is not one of the local names.
TEST_F(EmailSend, RefusedEhloSendsNothingToOtherHosts) {
  auto server = startServer({"--host", "127.0.0.2", "--auth-plain", "--refuse-ehlo"});
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.2", server->port());
  auto r = run(
      {"email", "send", "--secret", "work", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  expectError(r,
              "failed to send email: failed to send email: smtp: server refused EHLO (502 "
              "5.5.2 Error: command not recognized); without it there is no STARTTLS or AUTH, "
              "so nothing is sent to 127.0.0.2");
  EXPECT_EQ(r.out.find("Email sent successfully"), std::string::npos) << r.out;
  auto events = server->Session();
  // "helo" is in the list because falling back to the older greeting after a refused EHLO is just
  // what must not happen. EHLO itself is not listed, since it was sent and refused.
  for (const char* kind : {"helo", "auth", "mail", "rcpt", "data"}) {
    EXPECT_EQ(SmtpServer::Count(events, kind), 0) << kind;
  }
}

TEST_F(EmailSend, LineBreaksInHeaderValuesSendNothing) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  // Taken after the secret is stored and before the cases run. An access recorded by one of them
  // would change the access count and so the decrypted text.
  std::string before = database();
  // The values carry CR LF as well as a bare LF, as either could begin a new header line. The last
  // two cases have no line break: they check that the sender and reply-to fields take one address
  // and not a comma list.
  struct Case {
    std::vector<std::string> extra;
    std::string want;
  } const cases[] = {
      {{"--subject", "Hi\r\nBcc: evil@x.test\r\nX-Injected: yes"},
       "failed to send email: the subject must not contain CR or LF"},
      {{"--subject", "Hi", "--content-type", "text/plain\nX-Injected: yes"},
       "failed to send email: the content type must not contain CR or LF"},
      {{"--subject", "s", "--from", "a@x.test\r\nBcc: evil@x.test"},
       "failed to send email: the sender address (--from) must not contain CR or LF"},
      {{"--subject", "s", "--from", "a@x.test\nX-Injected: yes"},
       "failed to send email: the sender address (--from) must not contain CR or LF"},
      {{"--subject", "s", "--reply-to", "r@x.test\r\nBcc: evil@x.test"},
       "failed to send email: the reply-to address must not contain CR or LF"},
      {{"--subject", "s", "--from", "a@x.test, b@x.test"},
       "failed to send email: the sender address (--from) must be one address"},
      {{"--subject", "s", "--reply-to", "a@x.test,b@x.test"},
       "failed to send email: the reply-to address must be one address"},
  };
  for (const auto& c : cases) {
    // Recipient and body are already valid here, so the one thing wrong in each run is the value
    // the case adds.
    std::vector<std::string> args = {"email", "send",     "--secret", "work",
                                     "--to",  "a@x.test", "--body",   "b"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run(args);
    expectError(r, c.want);
    EXPECT_EQ(r.out.find("Email sent successfully"), std::string::npos) << r.out;
  }
  // Asked once after the loop, this covers all the cases together: a connection from any of them
  // would have left events behind.
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
  EXPECT_EQ(database(), before) << "nothing recorded either";
}

// The path starts from a directory set at build time, so the tests find their data whatever
// directory they are run from.
std::string dataFile(const std::string& name) {
  return std::string(TORVANE_SOURCE_DIR) + "/tests/data/email/" + name;
}

// Without SMTPUTF8 the subject goes out as encoded words, with it as raw UTF-8; a reader
// decodes both to the typed text.
TEST_F(EmailSend, NonAsciiSubjectReadsBackWithAndWithoutSmtpUtf8) {
  // Longer than one 78-column header line, so the program has to fold it and, without SMTPUTF8,
  // spread it over several encoded words. Joining them again must not add or lose a space.
  const std::string subject =
      "Grüße aus Köln ✓ — ein Betreff, der deutlich länger ist als die 78 Spalten einer Zeile";
  const std::string body = "Hallo Jürgen,\n\nzweiter Absatz: 日本語.\n";
  for (bool utf8 : {false, true}) {
    std::vector<std::string> flags = {"--auth-plain"};
    if (utf8) flags.push_back("--smtputf8");
    auto server = startServer(flags);
    ASSERT_TRUE(server);
    // The second round sets the same secret name again, which points "work" at the new server's
    // port.
    addSmtp("work", "127.0.0.1", server->port());
    auto r = run({"email", "send", "--secret", "work", "--to", "a@x.test", "--subject", subject,
                  "--body", body});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto events = server->Session();
    const auto* data = SmtpServer::Find(events, "data");
    ASSERT_TRUE(data);
    std::string raw = data->Content();
    stable(raw);
    auto parsed = ParseMessage(raw);
    EXPECT_EQ(parsed.Header("Subject"), subject) << raw;
    // The reader gives the body with LF line ends. The text already ends with one, so no further
    // line end is expected, unlike the bodies without a final newline.
    EXPECT_EQ(parsed.body, body) << raw;
    std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    // The parameter is unsigned on purpose: where char is signed, bytes from 0x80 up are negative
    // and would pass as less than 0x80.
    bool ascii = std::ranges::all_of(head, [](unsigned char c) { return c < 0x80; });
    // Checks both directions: without SMTPUTF8 a single raw byte in the header is a failure, and
    // with it a header that is still all ASCII is one too. The body is left out because it is not
    // ASCII in either round.
    EXPECT_EQ(ascii, !utf8) << head;
  }
}

TEST_F(EmailSend, FromAndReplyToInEnvelopeAndHeaders) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  auto r =
      run({"email", "send", "--secret", "work", "--to", "a@x.test", "--from", "news@example.test",
           "--reply-to", "replies@example.test", "--subject", "s", "--body", "b"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto events = server->Session();
  const auto* auth = SmtpServer::Find(events, "auth");
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->Str("login"), kUser) << "the login stays the account's";
  const auto* mail = SmtpServer::Find(events, "mail");
  ASSERT_TRUE(mail);
  // --from changes the envelope sender as well as the From line, while the login above remains the
  // stored user.
  EXPECT_EQ(mail->Str("from"), "news@example.test");
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  stable(data->Content());
  auto parsed = ParseMessage(data->Content());
  EXPECT_EQ(parsed.Header("From"), "news@example.test");
  EXPECT_EQ(parsed.Header("Reply-To"), "replies@example.test");
  EXPECT_TRUE(parsed.Header("Message-ID").ends_with("@example.test>"));
}

TEST_F(EmailSend, BodyFromStandardInput) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  // The blank lines matter: read through "--body -", the text goes on to the end of input, whereas
  // the composer's piped body stops at the first empty line.
  const std::string body = "First paragraph.\n\nSecond paragraph,\n\nand a third.\n";
  auto r = run(
      {"email", "send", "--secret", "work", "--to", "a@x.test", "--subject", "s", "--body", "-"},
      body);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  EXPECT_EQ(ParseMessage(stable(data->Content())).body, body);

  // Without input the body read is empty, which is reported in the same way as a body that was not
  // given at all.
  expectError(run({"email", "send", "--secret", "work", "--to", "a@x.test", "--subject", "s",
                   "--body", "-"}),
              "body (--body or --body-file) is required");
  // Both options want standard input, and one stream cannot serve the two, so the combination is
  // refused with a message that names "--body -".
  expectError(run({"email", "send", "--secret", "work", "--to", "a@x.test", "--subject", "s",
                   "--body", "-", "--password-stdin"},
                  "pw\n"),
              "--body -");
}

TEST_F(EmailSend, DryRunShowsTheMessageAndSendsNothing) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  auto r = run({"email", "send", "--secret", "work", "--to", "a@x.test", "--cc", "c@x.test",
                "--bcc", "hidden@x.test", "--subject", "Grüße", "--body", "Line one\nLine two",
                "--attach", dataFile("notes.txt"), "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The envelope shows the Bcc recipient because that is where the address would be used; the
  // check for "Bcc:" below covers the message itself.
  EXPECT_TRUE(
      r.out.starts_with("Envelope sender: u@example.test\n"
                        "Envelope recipients: a@x.test, c@x.test, hidden@x.test\n\n"
                        "From: u@example.test\nTo: a@x.test\nCc: c@x.test\n"
                        "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\nℹ Dry run: nothing was sent\n")) << r.out;
  EXPECT_EQ(r.out.find("Bcc:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "terminal line ends";
  // What is shown is the message itself: put back into CR LF form, it reads back whole.
  size_t start = r.out.find("From: ");
  size_t end = r.out.rfind("\nℹ Dry run");
  auto parsed = ParseMessage(crlf(r.out.substr(start, end - start)));
  EXPECT_EQ(parsed.defects, "");
  EXPECT_EQ(parsed.Header("Subject"), "Grüße");
  // No final newline here, in contrast to the single-part messages: in a multipart message the
  // line end before a boundary belongs to the boundary and not to the part.
  EXPECT_EQ(parsed.body, "Line one\nLine two");
  ASSERT_EQ(parsed.attachments.size(), 1u);
  EXPECT_EQ(parsed.attachments[0].data, ReadFileOrEmpty(dataFile("notes.txt")));
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
}

TEST_F(EmailSend, AttachmentsArriveByteIdentical) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  // Each --attach is one path as typed: a comma in a file name splits nothing.
  const std::string comma = home_ / "minutes, 2026.txt";
  WriteFileOrDie(comma, "agreed\n");
  // Expected types further down are matched to these paths by index, so the two lists must be kept
  // in the same order. The non-ASCII file name is long enough to need encoding and splitting in
  // its header.
  const std::string paths[] = {dataFile("all-bytes.bin"), dataFile("notes.txt"),
                               dataFile("Übersicht März – 2026 ✓ mit einem langen Namen.csv"),
                               comma};
  std::vector<std::string> args = {
      "email",    "send",      "--secret", "work",   "--to",
      "a@x.test", "--subject", "Files",    "--body", "See the attached files."};
  for (const auto& p : paths) args.insert(args.end(), {"--attach", p});
  auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  auto parsed = ParseMessage(stable(data->Content()));
  EXPECT_EQ(parsed.body, "See the attached files.");
  EXPECT_TRUE(parsed.Header("Content-Type").starts_with("multipart/mixed"))
      << parsed.Header("Content-Type");
  ASSERT_EQ(parsed.attachments.size(), std::size(paths));
  // The two .txt files are text/plain and the .csv is text/csv. The file that holds arbitrary
  // bytes comes as application/octet-stream.
  const std::string types[] = {"application/octet-stream", "text/plain", "text/csv", "text/plain"};
  for (size_t i = 0; i < std::size(paths); ++i) {
    // The name sent is the last component of the path; the sender's directories do not appear.
    EXPECT_EQ(parsed.attachments[i].name, paths[i].substr(paths[i].rfind('/') + 1));
    EXPECT_EQ(parsed.attachments[i].type, types[i]);
    EXPECT_EQ(parsed.attachments[i].data, ReadFileOrEmpty(paths[i])) << paths[i];
  }

  std::string before = database();
  // The first attachment is readable and the second is missing. The run still ends before the
  // store is touched, so files are read ahead of the secret.
  expectError(
      run({"email", "send", "--secret", "work", "--to", "a@x.test", "--subject", "s", "--body", "b",
           "--attach", dataFile("notes.txt"), "--attach", home_ / "missing.pdf"}),
      "failed to read attachment " + home_ / "missing.pdf");
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
  EXPECT_EQ(database(), before) << "no access recorded";
}

// 25 MiB of files in all; more is refused before the store records an access or anything
// connects, without reading past the limit.
TEST_F(EmailSend, AttachmentsAreCappedAtTwentyFiveMebibytesInAll) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  // Growing an empty file with resize_file fills it with zero bytes, which on common file systems
  // takes up next to no disk space. The returned path is what --attach gets and what the error
  // message must name.
  auto sparse = [&](const std::string& name, uintmax_t size) {
    std::string path = home_ / name;
    WriteFileOrDie(path, "");
    std::filesystem::resize_file(path, size);
    return path;
  };
  constexpr uintmax_t kMiB = 1u << 20;
  // One byte past the limit: 25 * 1048576 + 1 = 26214401.
  const std::string big = sparse("big.bin", 25 * kMiB + 1);
  const std::string twenty = sparse("twenty.bin", 20 * kMiB);
  const std::string six = sparse("six.bin", 6 * kMiB);
  const std::string five = sparse("five.bin", 5 * kMiB);
  std::vector<std::string> args = {"email",    "send",      "--secret", "work",   "--to",
                                   "a@x.test", "--subject", "s",        "--body", "b"};
  std::string before = database();
  // The message names the file that takes the total over the limit. 20 + 6 = 26 MiB fails at the
  // second file. 5 + 20 is exactly 25 MiB and still allowed, so the third case fails at its last
  // file. One file can also be too big by itself.
  struct Case {
    std::vector<std::string> files;
    std::string named;
  } const cases[] = {{{big}, big}, {{twenty, six}, six}, {{five, twenty, five}, five}};
  for (const auto& c : cases) {
    // Works on a copy, so `args` carries no attachments when it is used for the run at the limit.
    std::vector<std::string> with = args;
    for (const auto& f : c.files) with.insert(with.end(), {"--attach", f});
    expectError(run(with),
                "attachments may come to 25 MiB in all; with " + c.named + " they come to more");
  }
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
  EXPECT_EQ(database(), before) << "no access recorded";

  // Exactly the limit is allowed (shown, not sent: the test server takes 32 MiB of data).
  args.insert(args.end(), {"--attach", twenty, "--attach", five, "--dry-run"});
  auto at_limit = run(args);
  EXPECT_EQ(at_limit.status, 0) << at_limit.err;
  EXPECT_NE(at_limit.out.find("filename=\"five.bin\""), std::string::npos);
}

// A dry run refuses every address a send refuses, and neither records an access.
TEST_F(EmailSend, LineBreaksInAddressesAreRefusedBySendAndDryRunAlike) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port());
  std::string before = database();
  for (const char* option : {"--to", "--cc", "--bcc"}) {
    // The first value would start a second SMTP command on its own line. The second has nothing
    // after its CR, which shows that a break at the very end is refused and not trimmed away.
    for (const char* address : {"a@x.test\nRCPT TO:<evil@x.test>", "a@x.test\r"}) {
      for (bool dry : {false, true}) {
        // A valid recipient is present in all twelve runs, so none of them can fail just because
        // --to is missing.
        std::vector<std::string> args = {"email",     "send",     "--secret", "work",
                                         "--to",      "b@x.test", option,     address,
                                         "--subject", "s",        "--body",   "b"};
        if (dry) args.push_back("--dry-run");
        auto r = run(args);
        expectError(r, "the recipient address");
        expectError(r, "must not contain CR or LF (it would start another SMTP command)");
        // A dry run begins its output with the envelope. That text must be absent, so the address
        // is refused before anything is shown.
        EXPECT_EQ(r.out.find("Envelope"), std::string::npos) << r.out;
      }
    }
  }
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
  EXPECT_EQ(database(), before) << "no access recorded";
}

TEST_F(EmailSend, ImplicitTls) {
  TempDir certs;
  MakeTestCerts(certs.path());
  auto server = startServer({"--host", "127.0.0.2", "--implicit-tls", "--cert",
                             certs / "remote.pem", "--key", certs / "remote.key"});
  ASSERT_TRUE(server);
  std::string port = std::to_string(server->port());
  auto set = run({"secret", "set", "tls", "--type", "smtp", "--host", "127.0.0.2", "--port", port,
                  "--user", kUser, "--smtp-password", kPassword, "--tls", "implicit"});
  ASSERT_EQ(set.status, 0) << set.err;
  expectVerifiedDelivery(*server, "tls", certs);

  // A secret that expects plain text at first gets no greeting, and says what to change.
  addSmtp("plain", "127.0.0.2", server->port());
  auto plain = run(
      {"email", "send", "--secret", "plain", "--to", "a@x.test", "--subject", "s", "--body", "b"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("set the secret's tls to implicit (secret set ... --tls implicit)"),
            std::string::npos)
      << plain.err;
  EXPECT_EQ(SmtpServer::Count(server->Session(500), "data"), 0);
}

TEST_F(EmailSend, RelayWithoutAuthenticationOnlyOnThisMachine) {
  auto local = startServer({"--no-auth"});
  ASSERT_TRUE(local);
  auto set = run({"secret", "set", "relay", "--type", "smtp", "--host", "127.0.0.1", "--port",
                  std::to_string(local->port()), "--user", kUser, "--no-password"});
  // With --no-password the secret is stored on request without a credential; the user name still
  // serves as the sender address.
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  std::vector<std::string> args = {"email",    "send",      "--secret", "relay",  "--to",
                                   "a@x.test", "--subject", "s",        "--body", "b"};
  auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto events = local->Session();
  // The server offers no AUTH and the client does not try it, yet the mail is delivered, in
  // contrast to the "with-password" secret on the same server below.
  EXPECT_EQ(SmtpServer::Count(events, "auth"), 0);
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  stable(data->Content());

  auto remote = startServer({"--host", "127.0.0.2", "--no-auth"});
  ASSERT_TRUE(remote);
  auto set2 = run({"secret", "set", "remote-relay", "--type", "smtp", "--host", "127.0.0.2",
                   "--port", std::to_string(remote->port()), "--user", kUser, "--no-password"});
  ASSERT_EQ(set2.status, 0) << set2.err;
  // Index 3 is again the value after --secret. The refusal depends on the host name alone, so it
  // comes before a connection is made.
  args[3] = "remote-relay";
  expectError(run(args),
              "smtp: sending without authentication is only allowed to localhost, 127.0.0.1 or "
              "::1, not 127.0.0.2");
  EXPECT_TRUE(remote->Session(500).empty()) << "no connection was made";

  // A secret with a password still needs AUTH, and a password-less one is asked for explicitly.
  addSmtp("with-password", "127.0.0.1", local->port());
  args[3] = "with-password";
  expectError(run(args), "smtp: server doesn't support AUTH");
  local->Session(500);
  expectError(run({"secret", "set", "both", "--type", "smtp", "--host", "127.0.0.1", "--user",
                   kUser, "--no-password", "--smtp-password", "pw"}),
              "--no-password and --smtp-password cannot be used together");
  expectError(run({"secret", "set", "bad-tls", "--type", "smtp", "--host", "127.0.0.1", "--user",
                   kUser, "--smtp-password", "pw", "--tls", "ssl"}),
              "--tls must be starttls or implicit, not ssl");
}

// Drives `email send -i` with the answers piped in on standard input, on top of the store and
// helpers of EmailSend.
class EmailComposer : public EmailSend {
 protected:
  static constexpr const char* kSend[] = {"email", "send", "-i"};
  // Each line of `input` answers one prompt: secret, To, Cc, Subject, body lines up to an empty
  // one, content type, confirmation. There is no Bcc question in this mode, so a line added for it
  // would shift the later answers by one. `extra` goes after -i.
  RunResult compose(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args(std::begin(kSend), std::end(kSend));
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, input);
  }
};

TEST_F(EmailComposer, PipedAnswersWalkEveryPromptAndSend) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port(), "smtp-tova,office");
  addGeneric("other", "x");
  // Options beside --interactive are ignored, --verbose included.
  auto r = compose(
      "\n a@x.test , b@x.test \n c@x.test\n  Hi there  \n  indented line  \r\n.dot\n\n"
      "\n Yes \n",
      {"--to", "z@x.test", "--subject", "ignored", "--verbose"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The prompts run on in one line because piped answers are not echoed. The body length is 17 for
  // the indented line with its spaces, 1 for the LF and 4 for ".dot", 22 in all.
  EXPECT_EQ(r.out,
            "\n📧 Interactive Email Composer\n\n"
            "Available SMTP Secrets:\n"
            "  1) work [smtp-tova, office]\n"
            "\nSelect secret [1]: ✓ Using: work\n\n"
            "To (comma-separated): Cc (optional, comma-separated): Subject: "
            "Body (end with empty line):\n"
            "Content type [text/plain]: \n"
            "📋 Review:\n"
            "  Secret: work\n  To: a@x.test, b@x.test\n  Cc: c@x.test\n  Subject: Hi there\n"
            "  Body length: 22 chars\n\n"
            "Send email? [y/N]: 📧 Sending email...\n✓ Email sent successfully!\n");
  auto session = server->Session();
  const auto* data = SmtpServer::Find(session, "data");
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->Has(R"("rcpts": ["a@x.test", "b@x.test", "c@x.test"])")) << data->raw;
  EXPECT_EQ(stable(data->Content()),
            header("a@x.test, b@x.test", "c@x.test", "Hi there", "text/plain") +
                "  indented line  \r\n.dot\r\n");
}

// The secret offered at the selection is the first one tagged for SMTP in the listing.
TEST_F(EmailComposer, OffersTheSecretTaggedForSmtp) {
  addSmtp("plain", "127.0.0.1", DeadPort());
  addSmtp("tagged", "127.0.0.1", DeadPort(), "smtp-tova");
  // A single empty answer picks the offered secret and then the input ends. What the run does
  // after that is not checked, just what it printed.
  auto one = compose("\n");
  size_t at = one.out.find(") tagged [smtp-tova]");
  ASSERT_NE(at, std::string::npos) << one.out;
  // Takes the digit in front of the ")" from the listing, so the test does not depend on the order
  // of the secrets. One character is enough for the two secrets stored here.
  std::string number(1, one.out[at - 1]);
  EXPECT_NE(one.out.find("Select secret [" + number + "]: ✓ Using: tagged"), std::string::npos)
      << one.out;

  // Every secret tagged: the first listed is offered, not a later one.
  ASSERT_EQ(run({"secret", "delete", "plain"}, "y\n").status, 0);
  addSmtp("tagged-too", "127.0.0.1", DeadPort(), "smtp-tova");
  EXPECT_NE(compose("\n").out.find("Select secret [1]: "), std::string::npos);
}

TEST_F(EmailComposer, ValidatesAnswers) {
  addSmtp("work", "127.0.0.1", DeadPort());
  // In the longer inputs the leading "\n" takes the offered secret. In "\na@x\n\n\n", for example,
  // a@x is the recipient, the next empty line skips Cc, and the last one is the empty subject that
  // fails.
  struct Case {
    std::string input;
    std::string want;
  } const cases[] = {
      {"0\n", "invalid selection"},
      {"abc\n", "invalid selection"},
      {"2\n", "invalid selection"},
      {"-1\n", "invalid selection"},
      {"1x\n\n", "at least one recipient is required"},  // "1x" picks the first
      {"\na@x\n\n\n", "subject is required"},
      {"\na@x\n\nS\n\n", "body cannot be empty"},
      {"\na@x\n\nS\n", "body cannot be empty"},  // end of input ends the body
  };
  for (const auto& c : cases) {
    auto r = compose(c.input);
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << c.input << "\n" << r.err;
  }
}

TEST_F(EmailComposer, AnythingButYesCancels) {
  addSmtp("work", "127.0.0.1", DeadPort());
  // "" stands for input that ends before the question is answered, and "yess" shows that a word
  // merely starting with "yes" is not enough.
  for (std::string answer : {"n\n", "no\n", "\n", "", "yess\n"}) {
    auto r = compose("\na@x\n\nS\n  spaces stay  \n\ntext/html\n" + answer);
    // Cancelling is a normal outcome and exits with 0; errors exit with 1.
    EXPECT_EQ(r.status, 0) << answer << r.err;
    EXPECT_TRUE(r.out.ends_with("Send email? [y/N]: Cancelled\n")) << r.out;
    // "  spaces stay  " is 2 + 11 + 2 = 15, so the spaces at both ends of a body line are counted
    // and kept.
    EXPECT_NE(r.out.find("  Body length: 15 chars\n"), std::string::npos) << r.out;
  }
  // "Y" sends (and fails here, as nothing listens on the port).
  auto r = compose("\na@x\n\nS\nb\n\n\nY\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("failed to send email: failed to send email: cannot connect to"),
            std::string::npos)
      << r.err;
}

TEST_F(EmailComposer, NonAsciiBodyLengthInBytesAndNoSmtpSecrets) {
  addSmtp("work", "127.0.0.1", DeadPort());
  auto r = compose("\na@x\n\nS\nÄÖÜ\n\n\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Three letters of two UTF-8 bytes each make 6: the figure counts bytes although its label says
  // chars.
  EXPECT_NE(r.out.find("  Body length: 6 chars\n"), std::string::npos) << r.out;

  // A second HOME is needed because this test's own store already holds an SMTP secret. run() is
  // tied to home_, so the program is called directly.
  TempDir other;
  RunOptions o;
  ASSERT_EQ(RunTorvane(other.path(), {"secret", "init", "--method", "age"}, o).status, 0);
  auto none = RunTorvane(other.path(), {"email", "send", "-i"}, o);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no SMTP secrets found. Create one with 'torvane secret set'"),
            std::string::npos)
      << none.err;
}

// The composer on a real terminal (tmux): answers are edited in place, the body takes
// paragraphs up to a "." line, or comes from the user's editor.
class EmailComposerTerminal : public EmailSend {
 protected:
  // Runs the composer from a script inside tmux. `env` is pasted into the command as it stands, so
  // callers quote their own values. The -u options clear the tester's editor settings before `env`
  // may set new ones.
  std::unique_ptr<Tmux> start(const std::string& env) {
    std::string script = home_ / "run.sh";
    // The exit status is printed for the tests to wait on, and the final sleep keeps the terminal
    // open so that the screen can still be read after the program has ended.
    WriteFileOrDie(script, "env -u VISUAL -u EDITOR -u NO_COLOR HOME='" + home_.path() +
                               "' TERM=xterm-256color " + env + " '" + TorvaneBin() +
                               "' email send -i\necho \"EXIT=$?\"\nexec sleep 600\n");
    auto t = std::make_unique<Tmux>(100, 40, "sh '" + script + "'");
    EXPECT_TRUE(t->Started());
    return t;
  }
  // Waits for `prompt` on the screen, then types `text` and Enter.
  static void answer(Tmux& t, std::string prompt, const std::string& text) {
    while (prompt.ends_with(' ')) prompt.pop_back();  // the screen capture drops them
    // Typing before the prompt is up could send the text to the question before it. On a timeout
    // the ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(t.WaitFor(prompt)) << t.Capture();
    // Literal sends the text as characters, while Keys takes key names such as "Enter". Empty text
    // means just pressing Enter, which accepts the default.
    if (!text.empty()) t.Literal(text);
    t.Keys({"Enter"});
  }
};

TEST_F(EmailComposerTerminal, EditedAnswersAndParagraphsArriveAsShown) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("other", "127.0.0.1", DeadPort());
  addSmtp("work", "127.0.0.1", server->port(), "smtp-tova");
  // With no editor in the environment, the body is typed at the prompt.
  auto t = start("");
  // The tagged secret is the one offered, whatever its place in the list.
  ASSERT_TRUE(t->WaitFor("Select secret [")) << t->Capture();
  std::string screen = t->Capture();
  size_t listed = screen.find(") work [smtp-tova]");
  ASSERT_NE(listed, std::string::npos) << screen;
  std::string number(1, screen[listed - 1]);
  answer(*t, "Select secret [" + number + "]: ", "");
  ASSERT_TRUE(t->WaitFor("✓ Using: work")) << t->Capture();

  ASSERT_TRUE(t->WaitFor("To (comma-separated):")) << t->Capture();
  t->Literal("junk");
  // Ctrl-U must clear the whole line, or "junk" would end up in front of the address.
  t->Keys({"C-u"});
  answer(*t, "To (comma-separated): ", "a@x.test");
  ASSERT_TRUE(t->WaitFor("Cc (optional, comma-separated):")) << t->Capture();
  t->Literal("some words");
  // Each Ctrl-W removes one word, so two of them empty the field and no Cc is sent.
  t->Keys({"C-w", "C-w"});
  answer(*t, "Cc (optional, comma-separated): ", "");
  answer(*t, "Bcc (optional, comma-separated): ", "hidden@x.test");
  ASSERT_TRUE(t->WaitFor("Subject:")) << t->Capture();
  t->Literal("Hello wrld");
  // Three steps left from the end of "Hello wrld" put the cursor after the "w", where the "o"
  // makes it "world". After End and "!?", Left and Delete remove the "?", and Home lets "Re: " go
  // in at the front.
  t->Keys({"Left", "Left", "Left"});
  t->Literal("o");
  t->Keys({"End"});
  t->Literal("!?");
  t->Keys({"Left", "DC", "Home"});
  t->Literal("Re: ");
  ASSERT_TRUE(t->WaitFor("Subject: Re: Hello world!")) << t->Capture();
  t->Keys({"Enter"});

  ASSERT_TRUE(t->WaitFor("Body (end with a line holding only \".\"")) << t->Capture();
  // The empty entry is a blank line between paragraphs and does not end the body here; the line
  // with the single dot does, and it is not part of the text.
  for (const char* line : {"First paragraph.", "", "Second paragraph.", "."}) {
    if (*line != '\0') t->Literal(line);
    t->Keys({"Enter"});
  }
  answer(*t, "Content type [text/plain]: ", "");
  ASSERT_TRUE(t->WaitFor("  Bcc: hidden@x.test")) << t->Capture();
  answer(*t, "Send email? [y/N]: ", "y");
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();

  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data) << t->Capture();
  EXPECT_TRUE(data->Has(R"("rcpts": ["a@x.test", "hidden@x.test"])")) << data->raw;
  auto parsed = ParseMessage(stable(data->Content()));
  EXPECT_EQ(parsed.Header("Subject"), "Re: Hello world!");
  EXPECT_EQ(parsed.Header("Cc"), "<none>");
  // The last line end is the one SMTP puts before its end-of-data mark.
  EXPECT_EQ(parsed.body, "First paragraph.\n\nSecond paragraph.\n");
  EXPECT_EQ(data->Content().find("hidden"), std::string::npos);
}

TEST_F(EmailComposerTerminal, BodyFromTheEditor) {
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port(), "smtp-tova");
  // The editor notes the file it was given, its mode and whether it sees the master password,
  // then writes the body.
  std::string editor = home_ / "editor.sh";
  // In the shell expansion, "-unset" without a colon applies just when the variable is not set at
  // all. A variable passed on with an empty value would write a blank line and fail the check
  // below. The doubled backslashes leave the \n for printf to turn into line ends.
  WriteFileOrDie(editor, "#!/bin/sh\necho \"$1\" > '" + home_ / "edited-path" +
                             "'\necho \"${TORVANE_MASTER_PASSWORD-unset}\" > '" +
                             home_ / "edited-env" + "'\nstat -c %a \"$1\" > '" +
                             home_ / "edited-mode" +
                             "'\nprintf 'Written in the editor.\\n\\nSecond paragraph.\\n' > "
                             "\"$1\"\n");
  // The script is started as a program, so it needs the execute bit.
  ASSERT_EQ(::chmod(editor.c_str(), 0755), 0);
  // The password variable is set for torvane itself, which has to take it out of the environment
  // it gives to the editor.
  auto t = start("EDITOR='" + editor + "' TORVANE_MASTER_PASSWORD=not-for-the-editor");
  answer(*t, "Select secret [1]: ", "");
  answer(*t, "To (comma-separated): ", "a@x.test");
  answer(*t, "Cc (optional, comma-separated): ", "");
  answer(*t, "Bcc (optional, comma-separated): ", "");
  // After the subject the next question is the content type: the editor has supplied the body in
  // between, and no body prompt is answered.
  answer(*t, "Subject: ", "From the editor");
  answer(*t, "Content type [text/plain]: ", "");
  answer(*t, "Send email? [y/N]: ", "yes");
  ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();

  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data) << t->Capture();
  EXPECT_EQ(ParseMessage(stable(data->Content())).body,
            "Written in the editor.\n\nSecond paragraph.\n");
  // Mode 600 means that other users cannot read the draft while it is being edited.
  EXPECT_EQ(ReadFileOrEmpty(home_ / "edited-mode"), "600\n");
  EXPECT_EQ(ReadFileOrEmpty(home_ / "edited-env"), "unset\n");
  std::string path = ReadFileOrEmpty(home_ / "edited-path");
  ASSERT_FALSE(path.empty());
  // Removes the newline that echo wrote after the path. The check above comes first because
  // pop_back on an empty string is undefined.
  path.pop_back();
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the temporary file is removed: " << path;
}

// Polls for up to `seconds` until `done` holds.
bool eventually(const std::function<bool()>& done, int seconds = 15) {
  // 25 pauses of 40 ms make one second, so the default of 15 gives up to 375 checks.
  for (int i = 0; i < seconds * 25; ++i) {
    if (done()) return true;
    ::usleep(40000);
  }
  // One last check, since the condition may have come true during the final pause.
  return done();
}

// The body file the editor has open goes as soon as the run is hung up on or told to stop,
// and torvane ends by that signal. The editor, like every child, starts in a session keyring
// of its own: a key of this session is out of its reach.
TEST_F(EmailComposerTerminal, TheBodyFileGoesWhenTheRunIsStopped) {
  // Comes before the key is added and before the composer starts: "@s" in the keyctl call is the
  // new session keyring of this test process.
  JoinNewSessionKeyring();
  auto added = ::torvane::testing::Run(
      {"/usr/bin/keyctl", "add", "user", "torvane-test:editor", "kept", "@s"});
  ASSERT_EQ(added.status, 0) << added.err;
  auto server = startServer();
  ASSERT_TRUE(server);
  addSmtp("work", "127.0.0.1", server->port(), "smtp-tova");
  const std::string editor = home_ / "editor.sh";
  const std::string noted = home_ / "edited-path";
  const std::string keys = home_ / "editor-keys";
  const std::string editor_pid = home_ / "editor.pid";
  // The path is noted last, so once that file exists the key search and the process id are already
  // written. It is written under another name and moved into place, so a reader cannot see it half
  // filled. exec keeps the shell's process id for the sleep.
  WriteFileOrDie(editor,
                 "#!/bin/sh\n"
                 "keyctl search @s user torvane-test:editor > '" +
                     keys +
                     "' 2>&1\n"
                     "echo $$ > '" +
                     editor_pid +
                     "'\n"
                     "echo \"$1\" > '" +
                     noted + ".tmp' && mv '" + noted + ".tmp' '" + noted + "'\nexec sleep 60\n");
  ASSERT_EQ(::chmod(editor.c_str(), 0755), 0);
  const std::string pid_file = home_ / "torvane.pid";
  // The shell notes its own process id and then replaces itself with env, which in turn becomes
  // torvane. The id in the file is therefore torvane's, and the signal can be sent straight to it.
  WriteFileOrDie(home_ / "composer.sh", "echo $$ > '" + pid_file +
                                            "'\nexec env -u VISUAL -u NO_COLOR HOME='" +
                                            home_.path() + "' TERM=xterm-256color EDITOR='" +
                                            editor + "' '" + TorvaneBin() + "' email send -i\n");
  // An outer shell stays behind as the parent, because the script that turns into torvane cannot
  // report torvane's exit status itself.
  WriteFileOrDie(home_ / "run.sh",
                 "sh '" + home_ / "composer.sh" + "'\necho \"EXIT=$?\"\nexec sleep 600\n");
  struct Case {
    const char* name;
    int signal;  // sent to torvane; 0: the terminal goes away
  } const cases[] = {
      {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"terminal closed", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A path left from the round before would satisfy the wait below at once and lead to a body
    // file that is already gone.
    std::filesystem::remove(noted);
    auto t = std::make_unique<Tmux>(100, 40, "sh '" + home_ / "run.sh" + "'");
    ASSERT_TRUE(t->Started());
    answer(*t, "Select secret [1]: ", "");
    answer(*t, "To (comma-separated): ", "a@x.test");
    answer(*t, "Cc (optional, comma-separated): ", "");
    answer(*t, "Bcc (optional, comma-separated): ", "");
    answer(*t, "Subject: ", "Stopped");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(noted); })) << t->Capture();
    std::string body = ReadFileOrEmpty(noted);
    // Makes sure there is a newline to remove, and that the note is not empty, before pop_back.
    ASSERT_TRUE(body.ends_with('\n'));
    body.pop_back();
    // The file has to exist at this point, or finding it gone later would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(body)) << body;
    if (c.signal == 0) {
      // Destroying the Tmux object takes the terminal away. No screen is left to show an exit
      // status, so this case ends with the check on the file.
      t.reset();
      EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(body); })) << body;
      continue;
    }
    ASSERT_EQ(::kill(std::stoi(ReadFileOrEmpty(pid_file)), c.signal), 0);
    // Gone at once, while the editor still runs (the signal reached only its shell).
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(body); })) << body;
    // Once the editor has ended, so does torvane, by the same signal.
    EXPECT_EQ(::kill(std::stoi(ReadFileOrEmpty(editor_pid)), SIGKILL), 0) << "the editor ran on";
    // A shell reports death by signal as 128 plus its number: 129 for SIGHUP, 130 for SIGINT, 143
    // for SIGTERM. A handler that cleaned up and then exited normally would give another value.
    EXPECT_TRUE(t->WaitFor("EXIT=" + std::to_string(128 + c.signal))) << t->Capture();
    EXPECT_FALSE(std::filesystem::exists(body));
  }
  // Each round's editor overwrites this file, so it holds the result of the last one. The message
  // is keyctl's for a key it cannot find, although the key was added to this test's session
  // keyring.
  EXPECT_NE(ReadFileOrEmpty(keys).find("Required key not available"), std::string::npos)
      << ReadFileOrEmpty(keys);
  EXPECT_EQ(SmtpServer::Count(server->Session(500), "data"), 0);
}

}  // namespace
}  // namespace torvane::testing
