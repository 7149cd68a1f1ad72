#include "net/smtp.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "email/smtp_events.hpp"
#include "net/conn.hpp"
#include "net/test_server.hpp"

namespace torvane::net {
namespace {

using std::chrono::milliseconds;
using testing::ScopedEnv;
using testing::SmtpEvent;
using testing::SmtpServer;

const char kUser[] = "u@example.test";
const char kPassword[] = "secret-pw";
// One line begins with a dot and the text ends in CRLF, so the received copy can be compared byte
// for byte: the dot is doubled on the way and restored, and no line end has to be added.
const char kMessage[] = "Subject: hi\r\n\r\nline one\r\n.dot line\r\n";

// The last field ties the credential to a host. SendMail compares it with the host it connects to,
// so tests give authFor and Addr the same spelling unless the mismatch is the point.
PlainAuth authFor(const std::string& host) { return {"", kUser, kPassword, host}; }

class SmtpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new testing::TempDir();
    testing::MakeTestCerts(certs_->path());
  }
  static void TearDownTestSuite() { delete certs_; }

  static std::string Cert(const std::string& name) { return (*certs_) / name; }
  static std::vector<std::string> Tls(const std::string& name) {
    return {"--cert", Cert(fmt::format("{}.pem", name)), "--key",
            Cert(fmt::format("{}.key", name))};
  }
  static std::unique_ptr<SmtpServer> Start(const std::vector<std::string>& flags) {
    return SmtpServer::Start(flags);
  }
  static std::string Addr(const std::string& host, const SmtpServer& s) {
    return fmt::format("{}:{}", host, s.port());
  }

  static inline testing::TempDir* certs_ = nullptr;
  // Built before SetUp runs and destroyed after the test body, so the setenv calls in SetUp and in
  // the tests fall within this guard's lifetime.
  ScopedEnv ca_{"SSL_CERT_FILE", ""};
  void SetUp() override { setenv("SSL_CERT_FILE", Cert("ca.pem").c_str(), 1); }
};

// Line ends of any kind become CRLF, a dot that opens a line is doubled, and a last line without
// an end gets one before the closing dot. So x, LF, .y, LF becomes the lines x, ..y and a single
// dot, each ended by CRLF. Empty text gives the closing dot alone, with no blank line before it,
// and a dot inside a line stays single.
TEST(SmtpEncodeData, CrLfLineEndsAndDotTransparency) {
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {"", ".\r\n"},
      {"a", "a\r\n.\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {".a\r\n.\r\nb", "..a\r\n..\r\nb\r\n.\r\n"},
      {"x\n.y\n", "x\r\n..y\r\n.\r\n"},  // bare LF line ends count as lines too
      {"x\r.y", "x\r\n..y\r\n.\r\n"},    // so does a bare CR
      {"a\r\n\r\n.", "a\r\n\r\n..\r\n.\r\n"},
      {"mid.dot\r\n", "mid.dot\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeData(c.in), c.out) << c.in;
}

TEST(SmtpSplitHostPort, Addresses) {
  auto v4 = SplitHostPort("127.0.0.1:25");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->first, "127.0.0.1");
  EXPECT_EQ(v4->second, 25);
  auto v6 = SplitHostPort("[::1]:587");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->first, "::1");
  for (const char* bad : {"smtp.example.test:", "smtp.example.test", ":25", "h:0", "h:x"}) {
    EXPECT_FALSE(SplitHostPort(bad)) << bad;
  }
}

TEST(SmtpLineBreaks, RefusedBeforeConnecting) {
  // A dead port: any attempt to connect would fail with a dial error instead.
  std::string addr = fmt::format("127.0.0.1:{}", testing::DeadPort());
  // One bad address refuses the whole call, even after a good recipient. The length 5 keeps c, @,
  // x, NUL and d; without it the string would end at the NUL, which is refused with the same
  // message.
  struct Case {
    std::string from;
    std::vector<std::string> to;
  } const cases[] = {{"a@x\r\nRCPT TO:<evil@x>", {"b@x"}},
                     {"a@x", {"b@x", "c@x\nRCPT TO:<evil@x>"}},
                     {"a@x", {"c@x\r"}},
                     {"a@x", {std::string("c@x\0d", 5)}}};
  for (const auto& c : cases) {
    auto st = SendMail(addr, authFor("127.0.0.1"), c.from, c.to, "x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "an address must not contain a line break (CR or LF)");
  }
  // The same port with ordinary addresses gives the dial error, which shows that the refusals
  // above came before any connection attempt.
  auto dial = SendMail(addr, authFor("127.0.0.1"), "a@x", {"b@x"}, "x");
  ASSERT_FALSE(dial);
  EXPECT_NE(dial.error().Message().find("connect: Connection refused"), std::string::npos);
}

TEST_F(SmtpClientTest, PlainAuthToLocalhostWithoutTls) {
  auto server = Start({"--auth-plain", "--smtputf8"});
  ASSERT_TRUE(server);
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto st =
        SendMail(Addr(host, *server), authFor(host), kUser, {"a@x.test", "b@x.test"}, kMessage);
    ASSERT_TRUE(st) << host << ": " << st.error().Message();
    auto events = server->Session();
    const SmtpEvent* auth = SmtpServer::Find(events, "auth");
    ASSERT_TRUE(auth) << host;
    EXPECT_TRUE(auth->Bool("ok"));
    EXPECT_FALSE(auth->Bool("tls"));
    EXPECT_EQ(auth->Str("login"), kUser);
    const SmtpEvent* mail = SmtpServer::Find(events, "mail");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->Str("from"), kUser);
    EXPECT_TRUE(mail->Has(R"("options": ["BODY=8BITMIME", "SMTPUTF8"])")) << mail->raw;
    const SmtpEvent* data = SmtpServer::Find(events, "data");
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->Has(R"("rcpts": ["a@x.test", "b@x.test"])")) << data->raw;
    EXPECT_EQ(data->Content(), kMessage);  // dot transparency undone by the server
    EXPECT_EQ(events.back().kind(), "quit");
  }
}

TEST_F(SmtpClientTest, NoSmtputf8ParameterWhenNotOffered) {
  auto server = Start({"--auth-plain"});
  ASSERT_TRUE(server);
  ASSERT_TRUE(SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser, {"a@x"}, "hi"));
  // Find returns a pointer, so the session is kept in a variable; passed as a temporary, the list
  // would be gone by the next line. Count returns a number and can take a temporary.
  auto session = server->Session();
  const SmtpEvent* mail = SmtpServer::Find(session, "mail");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->Has(R"("options": ["BODY=8BITMIME"])")) << mail->raw;
}

TEST_F(SmtpClientTest, CredentialsNeverInClearTextToOtherHosts) {
  // 127.0.0.2 is loopback too, but it is not one of the names that count as local.
  auto server = Start({"--host", "127.0.0.2", "--auth-plain"});
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("127.0.0.2", *server), authFor("127.0.0.2"), kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  // The refusal comes after EHLO has shown no STARTTLS, so the connection exists and is closed
  // with QUIT, but neither the credential nor the sender has gone out.
  EXPECT_EQ(st.error().Message(), "smtp: unencrypted connection");
  auto events = server->Session();
  EXPECT_EQ(SmtpServer::Count(events, "auth"), 0);
  EXPECT_EQ(SmtpServer::Count(events, "mail"), 0);
  EXPECT_EQ(events.back().kind(), "quit");
}

TEST_F(SmtpClientTest, StartTlsThenAuthForOtherHosts) {
  auto flags = Tls("remote");
  flags.insert(flags.end(), {"--host", "127.0.0.2"});
  auto server = Start(flags);
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("127.0.0.2", *server), authFor("127.0.0.2"), kUser, {"a@x"}, kMessage);
  ASSERT_TRUE(st) << st.error().Message();
  auto events = server->Session();
  // What the server offered in clear text does not count after the handshake, so the client asks
  // again. The first two events lie on either side of it.
  ASSERT_EQ(SmtpServer::Count(events, "ehlo"), 2);  // once more after STARTTLS
  EXPECT_FALSE(events[0].Bool("tls"));
  EXPECT_TRUE(events[1].Bool("tls"));
  const SmtpEvent* auth = SmtpServer::Find(events, "auth");
  ASSERT_TRUE(auth);
  EXPECT_TRUE(auth->Bool("tls"));
  EXPECT_TRUE(auth->Bool("ok"));
  const SmtpEvent* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->Content(), kMessage);
}

// An account that asked for TLS gets it on the local names too: no credential and no mail
// goes out in clear text, whether STARTTLS is missing or EHLO was turned away.
TEST_F(SmtpClientTest, RequiredTlsHoldsForLocalHostsToo) {
  SMTPOptions required;
  required.require_tls = true;
  auto plain = Start({"--auth-plain"});
  auto no_ehlo = Start({"--refuse-ehlo"});
  ASSERT_TRUE(plain && no_ehlo);
  for (SmtpServer* server : {plain.get(), no_ehlo.get()}) {
    auto st =
        SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser, {"a@x"}, "hi", required);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "smtp: 127.0.0.1 does not offer STARTTLS, but this account asks for TLS (tls = "
              "starttls), so nothing is sent in clear text");
    auto events = server->Session();
    for (const char* kind : {"auth", "mail", "rcpt", "data"}) {
      EXPECT_EQ(SmtpServer::Count(events, kind), 0) << kind;
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind(), "quit");
  }

  auto tls = Start(Tls("localhost"));
  ASSERT_TRUE(tls);
  auto st =
      SendMail(Addr("localhost", *tls), authFor("localhost"), kUser, {"a@x"}, kMessage, required);
  ASSERT_TRUE(st) << st.error().Message();
  auto events = tls->Session();
  const SmtpEvent* auth = SmtpServer::Find(events, "auth");
  ASSERT_TRUE(auth);
  EXPECT_TRUE(auth->Bool("tls"));
}

// The issuer is the expected one but the name is wrong; the next test turns this round. In both,
// the send ends at the handshake, before AUTH.
TEST_F(SmtpClientTest, StartTlsCertificateMustNameTheHost) {
  auto server = Start(Tls("example"));
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("localhost", *server), authFor("localhost"), kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), kTLS)) << st.error().Message();
  EXPECT_NE(st.error().Message().find("certificate verify failed"), std::string::npos);
  EXPECT_EQ(SmtpServer::Count(server->Session(1000), "auth"), 0);
}

TEST_F(SmtpClientTest, UntrustedCertificateRefused) {
  auto server = Start(Tls("localhost"));
  ASSERT_TRUE(server);
  setenv("SSL_CERT_FILE", Cert("other-ca.pem").c_str(), 1);
  auto st = SendMail(Addr("localhost", *server), authFor("localhost"), kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), kTLS)) << st.error().Message();
}

// The server would accept AUTH in clear text at localhost, so going on without TLS was possible.
// Once STARTTLS is offered and refused, the client gives up rather than fall back, and passes on
// the server's own 454 reply.
TEST_F(SmtpClientTest, RefusedStartTlsEndsTheSend) {
  auto server = Start({"--auth-plain", "--refuse-starttls"});
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("localhost", *server), authFor("localhost"), kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("454 ")) << st.error().Message();
  auto events = server->Session();
  EXPECT_EQ(SmtpServer::Count(events, "auth"), 0);
  EXPECT_EQ(SmtpServer::Count(events, "mail"), 0);
}

// EHLO was answered and lists no AUTH, so the credential cannot be used and the send fails instead
// of going out without it. The HELO fallback in the next test differs: there the mail does go.
TEST_F(SmtpClientTest, ServerWithoutAuthFails) {
  auto server = Start({"--no-auth"});
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "smtp: server doesn't support AUTH");
  auto events = server->Session();
  EXPECT_EQ(SmtpServer::Count(events, "mail"), 0);
  EXPECT_EQ(events.back().kind(), "quit");
}

// HELO brings no list of extensions, so the client has neither AUTH nor MAIL parameters to use.
// For a local name the mail still goes, without the credential passed in.
TEST_F(SmtpClientTest, HeloFallbackOnlyForLocalHosts) {
  auto server = Start({"--refuse-ehlo"});
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser, {"a@x"}, "hi");
  ASSERT_TRUE(st) << st.error().Message();
  auto events = server->Session();
  EXPECT_EQ(SmtpServer::Count(events, "helo"), 1);
  EXPECT_EQ(SmtpServer::Count(events, "auth"), 0);
  const SmtpEvent* mail = SmtpServer::Find(events, "mail");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->Has(R"("options": [])")) << "no extensions are known after HELO";
  EXPECT_EQ(SmtpServer::Count(events, "data"), 1);
}

// A refused EHLO would mean no STARTTLS and no AUTH: the mail would go out in clear text and
// without the credential. Any host but the local names refuses to go on.
TEST_F(SmtpClientTest, RefusedEhloEndsTheSendToOtherHosts) {
  auto before_tls = Start({"--host", "127.0.0.2", "--refuse-ehlo"});
  // This server accepts the first EHLO, switches to TLS and refuses the second, so an encrypted
  // connection does not make up for a missing extension list. It must record 2 EHLO events, the
  // other server 1.
  auto after_tls_flags = Tls("remote");
  after_tls_flags.insert(after_tls_flags.end(),
                         {"--host", "127.0.0.2", "--auth-plain", "--refuse-ehlo-after-tls"});
  auto after_tls = Start(after_tls_flags);
  ASSERT_TRUE(before_tls && after_tls);
  struct Case {
    const char* name;
    SmtpServer& server;
    int ehlos;
  } const cases[] = {{"EHLO refused", *before_tls, 1},
                     {"EHLO refused after STARTTLS", *after_tls, 2}};
  for (const auto& c : cases) {
    auto st = SendMail(Addr("127.0.0.2", c.server), authFor("127.0.0.2"), kUser, {"a@x"}, "hi");
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(),
              "smtp: server refused EHLO (502 5.5.2 Error: command not recognized); without it "
              "there is no STARTTLS or AUTH, so nothing is sent to 127.0.0.2")
        << c.name;
    auto events = c.server.Session();
    EXPECT_EQ(SmtpServer::Count(events, "ehlo"), c.ehlos) << c.name;
    for (const char* kind : {"helo", "auth", "mail", "rcpt", "data"}) {
      EXPECT_EQ(SmtpServer::Count(events, kind), 0) << c.name << ": " << kind;
    }
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back().kind(), "quit") << c.name;
  }
}

TEST_F(SmtpClientTest, WrongPasswordIs535) {
  auto server = Start({"--auth-plain"});
  ASSERT_TRUE(server);
  PlainAuth auth{"", kUser, "wrong", "127.0.0.1"};
  auto st = SendMail(Addr("127.0.0.1", *server), auth, kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("535 ")) << st.error().Message();
  EXPECT_EQ(SmtpServer::Count(server->Session(), "mail"), 0);
}

TEST_F(SmtpClientTest, CredentialBoundToItsHost) {
  auto server = Start({"--auth-plain"});
  ASSERT_TRUE(server);
  auto st =
      SendMail(Addr("127.0.0.1", *server), authFor("smtp.example.test"), kUser, {"a@x"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "smtp: wrong host name");
  EXPECT_EQ(SmtpServer::Count(server->Session(), "auth"), 0);
}

TEST_F(SmtpClientTest, FirstRefusedRecipientEndsTheSend) {
  auto server = Start({"--auth-plain", "--reject", "bad@x.test"});
  ASSERT_TRUE(server);
  auto st = SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser,
                     {"a@x.test", "bad@x.test", "c@x.test"}, "hi");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "550 5.1.1 <bad@x.test>: Recipient address rejected");
  auto events = server->Session();
  // The second recipient is refused, so the third is never offered and DATA is never reached; the
  // accepted first recipient gets no mail either.
  ASSERT_EQ(SmtpServer::Count(events, "rcpt"), 2);
  EXPECT_EQ(SmtpServer::Count(events, "data"), 0);
  EXPECT_EQ(events.back().kind(), "quit");
}

TEST_F(SmtpClientTest, ImplicitTlsBeforeTheGreeting) {
  auto flags = Tls("remote");
  flags.insert(flags.end(), {"--host", "127.0.0.2", "--implicit-tls"});
  auto server = Start(flags);
  ASSERT_TRUE(server);
  SMTPOptions implicit;
  implicit.implicit_tls = true;
  ASSERT_TRUE(SendMail(Addr("127.0.0.2", *server), authFor("127.0.0.2"), kUser, {"a@x"}, kMessage,
                       implicit));
  auto events = server->Session();
  const auto* auth = SmtpServer::Find(events, "auth");
  ASSERT_TRUE(auth);
  EXPECT_TRUE(auth->Bool("tls"));
  EXPECT_EQ(SmtpServer::Count(events, "data"), 1);

  // Plain text where TLS is expected: the server waits for a handshake and says nothing.
  SMTPOptions plain;
  // Nothing will answer, so the test lasts as long as this wait; 300 ms keeps it short. The error
  // must hint at port 465 as well as count as a timeout.
  plain.greeting_timeout = milliseconds(300);
  auto st = SendMail(Addr("127.0.0.2", *server), authFor("127.0.0.2"), kUser, {"a@x"}, "hi", plain);
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), kTimeout));
  EXPECT_NE(st.error().Message().find("implicit TLS, usually port 465"), std::string::npos)
      << st.error().Message();
  EXPECT_EQ(SmtpServer::Count(server->Session(500), "data"), 0);

  // TLS where the server greets in plain text fails at the handshake, with the other hint.
  auto starttls = Start(Tls("localhost"));
  ASSERT_TRUE(starttls);
  auto wrong =
      SendMail(Addr("127.0.0.1", *starttls), authFor("127.0.0.1"), kUser, {"a@x"}, "hi", implicit);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(Is(wrong.error(), kTLS)) << wrong.error().Message();
  EXPECT_NE(wrong.error().Message().find("set the secret's tls to starttls"), std::string::npos)
      << wrong.error().Message();
}

TEST_F(SmtpClientTest, WithoutAuthOnlyToLocalNames) {
  auto local = Start({"--no-auth"});
  auto remote = Start({"--host", "127.0.0.2", "--no-auth"});
  ASSERT_TRUE(local && remote);
  SMTPOptions options;
  options.without_auth = true;
  PlainAuth none{};
  ASSERT_TRUE(SendMail(Addr("127.0.0.1", *local), none, kUser, {"a@x"}, kMessage, options));
  auto events = local->Session();
  EXPECT_EQ(SmtpServer::Count(events, "auth"), 0);
  EXPECT_EQ(SmtpServer::Count(events, "data"), 1);

  // The same option and message worked for the local server. The empty event list below shows that
  // the host rule is applied before connecting.
  auto st = SendMail(Addr("127.0.0.2", *remote), none, kUser, {"a@x"}, kMessage, options);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "smtp: sending without authentication is only allowed to localhost, 127.0.0.1 or ::1, "
            "not 127.0.0.2");
  EXPECT_TRUE(remote->Session(500).empty()) << "no connection was made";
}

TEST_F(SmtpClientTest, MessageWrittenForTheOfferedFeatures) {
  struct Case {
    std::vector<std::string> flags;
    bool smtputf8;
  } const cases[] = {{{"--auth-plain"}, false}, {{"--auth-plain", "--smtputf8"}, true}};
  for (const auto& c : cases) {
    auto server = Start(c.flags);
    ASSERT_TRUE(server);
    ServerFeatures seen;
    // This form of SendMail takes a function in place of the message text and calls it once the
    // server's features are known, so the text can suit them. The lambda copies the features into
    // seen, which the test reads after the send.
    auto build = [&](const ServerFeatures& f) {
      seen = f;
      return std::string(kMessage);
    };
    ASSERT_TRUE(SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser, {"a@x"}, build));
    EXPECT_EQ(seen.smtputf8, c.smtputf8);
    EXPECT_TRUE(seen.eightbitmime) << "aiosmtpd always offers 8BITMIME";
    EXPECT_EQ(SmtpServer::Count(server->Session(), "data"), 1);
  }
}

TEST_F(SmtpClientTest, SilentServerTimesOut) {
  auto server = Start({"--silent"});
  ASSERT_TRUE(server);
  SMTPOptions options;
  // Here greeting_timeout is left alone: reply_timeout by itself must end the wait for a server
  // that does not speak.
  options.reply_timeout = milliseconds(500);
  auto st =
      SendMail(Addr("127.0.0.1", *server), authFor("127.0.0.1"), kUser, {"a@x"}, "hi", options);
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), kTimeout)) << st.error().Message();
}

}  // namespace
}  // namespace torvane::net
