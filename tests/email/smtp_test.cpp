#include "email/smtp.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "email/smtp_events.hpp"
#include "secrets/encryption.hpp"
#include "secrets/manager.hpp"
#include "secrets/storage.hpp"

namespace torvane::email {
namespace {

using testing::SmtpServer;

// Runs `fn` with standard output sent to a file; gives what was written.
std::string CaptureStdout(const std::function<void()>& fn) {
  testing::TempDir dir;
  std::string path = dir / "out";
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return testing::ReadFileOrEmpty(path);
}

TEST(BuildMessage, ExactHeaderLines) {
  struct Case {
    EmailMessage msg;
    std::string want;
  } const cases[] = {
      {{"s", {"a@x", "b@x"}, {}, {}, "S", "T", ""},
       "From: U\r\nTo: a@x, b@x\r\nSubject: S\r\nContent-Type: text/plain; charset=UTF-8\r\n"
       "MIME-Version: 1.0\r\n\r\nT"},
      {{"s", {"a@x"}, {"c@x", "d@x"}, {"hidden@x"}, "", "line\nnext\r\n", "text/html"},
       "From: U\r\nTo: a@x\r\nCc: c@x, d@x\r\nSubject: \r\nContent-Type: text/html; "
       "charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\nline\nnext\r\n"},
      {{"s", {}, {}, {"b1@x"}, "Bcc only", "x", "text/plain; format=flowed"},
       "From: U\r\nSubject: Bcc only\r\nContent-Type: text/plain; format=flowed; "
       "charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\nx"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildMessage("U", c.msg), c.want);
  EXPECT_EQ(joinEmails({}), "");
  EXPECT_EQ(joinEmails({"a", "b", "c"}), "a, b, c");
}

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(secrets::GenerateAgeKey(dir_ / "identity.txt"));
    auto enc = secrets::NewAgeEncryptor(dir_ / "identity.txt");
    ASSERT_TRUE(enc) << enc.error().Message();
    auto mgr = secrets::NewManager(secrets::NewStorage(dir_.path(), std::move(*enc)));
    ASSERT_TRUE(mgr) << mgr.error().Message();
    manager_ = std::make_unique<secrets::Manager>(std::move(*mgr));
  }

  void AddSmtp(const std::string& name, const std::string& port, const std::string& type = "smtp") {
    ASSERT_TRUE(manager_->Set(name, type,
                              {{"host", "127.0.0.1"},
                               {"port", port},
                               {"user", "u@example.test"},
                               {"password", "secret-pw"}},
                              {}, ""));
  }
  int64_t Accesses(const std::string& name) {
    for (const auto& s : manager_->List()) {
      if (s.Name == name) return s.Metadata.AccessCount;
    }
    return -1;
  }

  testing::TempDir dir_;
  std::unique_ptr<secrets::Manager> manager_;  // set by SetUp
};

TEST_F(SenderTest, ServerReceivesExactBytes) {
  auto server = SmtpServer::Start({"--auth-plain", "--smtputf8"});
  ASSERT_TRUE(server);
  AddSmtp("mail", std::to_string(server->port()));
  EmailMessage msg{"mail",
                   {"a@x.test", "dup@x.test"},
                   {"dup@x.test"},
                   {"hidden@x.test"},
                   "Grüße aus Köln",
                   "Hallo Wörld\r\n.starts with a dot\r\n..two dots\r\nend",
                   ""};
  auto sender = NewSMTPSender(*manager_);
  std::string out = CaptureStdout([&] { ASSERT_TRUE(sender.Send(msg)); });
  EXPECT_EQ(out, "") << "quiet unless verbose";
  auto events = server->Session();
  const auto* data = SmtpServer::Find(events, "data");
  ASSERT_TRUE(data);
  // The server gets the message with the line end that precedes the end-of-data mark.
  EXPECT_EQ(data->Content(), buildMessage("u@example.test", msg) + "\r\n");
  EXPECT_EQ(data->Content().find("hidden"), std::string::npos);
  EXPECT_TRUE(data->Has(R"("rcpts": ["a@x.test", "dup@x.test", "dup@x.test", "hidden@x.test"])"))
      << data->raw;
  EXPECT_EQ(Accesses("mail"), 1);
}

TEST_F(SenderTest, VerboseLinesWithoutPassword) {
  auto server = SmtpServer::Start({"--auth-plain"});
  ASSERT_TRUE(server);
  std::string port = std::to_string(server->port());
  AddSmtp("mail", port);
  EmailMessage msg{"mail", {"a@x"}, {"c@x"}, {"b@x"}, "Sübject", "body", "text/html"};
  auto sender = NewSMTPSender(*manager_);
  sender.SetVerbose(true);
  std::string out = CaptureStdout([&] { ASSERT_TRUE(sender.Send(msg)); });
  size_t size = buildMessage("u@example.test", msg).size();
  EXPECT_EQ(out, fmt::format("\n[SMTP] Connecting to 127.0.0.1:{}...\n"
                             "[SMTP] Authenticating as u@example.test...\n"
                             "[SMTP] Recipients: [a@x c@x b@x]\n"
                             "[SMTP] Message size: {} bytes\n\n"
                             "[SMTP] ✓ Email sent successfully\n\n",
                             port, size));
  EXPECT_EQ(size, 124u) << "bytes, not letters";
  EXPECT_EQ(out.find("secret-pw"), std::string::npos);
}

TEST_F(SenderTest, FailuresBeforeAnyConnection) {
  AddSmtp("upper", "25", "SMTP");
  AddSmtp("generic", "25", "generic");
  ASSERT_TRUE(manager_->Set("partial", "smtp", {{"host", "h"}, {"user", "u"}}, {}, ""));
  AddSmtp("ok", "25");
  struct Case {
    std::string secret;
    std::vector<std::string> to;
    std::string want;
  } const cases[] = {
      {"nope", {"a@x"}, "failed to get SMTP secret: secret not found: nope"},
      {"upper", {"a@x"}, "secret 'upper' is not an SMTP secret (type: SMTP)"},
      {"generic", {"a@x"}, "secret 'generic' is not an SMTP secret (type: generic)"},
      {"partial", {"a@x"}, "SMTP secret is incomplete (missing host, user, or password)"},
      {"ok", {}, "no recipients specified"},
  };
  for (const auto& c : cases) {
    auto sender = NewSMTPSender(*manager_);
    sender.SetVerbose(true);
    EmailMessage msg{c.secret, c.to, {}, {}, "s", "b", ""};
    std::string out = CaptureStdout([&] {
      auto st = sender.Send(msg);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.want);
    });
    EXPECT_EQ(out, "") << c.secret << ": nothing printed before the transaction";
  }
  EXPECT_EQ(Accesses("upper"), 1) << "a refused secret still counts as accessed";
}

TEST_F(SenderTest, LineBreaksInHeaderValuesRefusedBeforeConnecting) {
  auto server = SmtpServer::Start({"--auth-plain"});
  ASSERT_TRUE(server);
  AddSmtp("mail", std::to_string(server->port()));
  struct Case {
    std::string subject;
    std::string content_type;
    std::string want;
  } const cases[] = {
      {"Hi\r\nBcc: evil@x.test", "", "the subject must not contain CR or LF"},
      {"Hi\nX-Injected: yes", "", "the subject must not contain CR or LF"},
      {"Hi\r", "", "the subject must not contain CR or LF"},
      {"Hi", "text/html\r\nX-Injected: yes", "the content type must not contain CR or LF"},
      {"Hi", "text/html\n", "the content type must not contain CR or LF"},
  };
  for (const auto& c : cases) {
    EmailMessage msg{"mail", {"a@x.test"}, {}, {}, c.subject, "body", c.content_type};
    auto st = NewSMTPSender(*manager_).Send(msg);
    ASSERT_FALSE(st) << c.subject << c.content_type;
    EXPECT_TRUE(st.error().Message().starts_with(c.want)) << st.error().Message();
  }
  EXPECT_TRUE(server->Session(500).empty()) << "no connection was made";
  EXPECT_EQ(Accesses("mail"), 0) << "refused before the secret was read";
}

TEST_F(SenderTest, TransactionFailuresAreWrapped) {
  AddSmtp("noport", "");
  auto sender = NewSMTPSender(*manager_);
  sender.SetVerbose(true);
  EmailMessage msg{"noport", {"a@x"}, {}, {}, "s", "b", ""};
  std::string out = CaptureStdout([&] {
    auto st = sender.Send(msg);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "failed to send email: address 127.0.0.1:: missing port in address");
  });
  EXPECT_NE(out.find("[SMTP] Connecting to 127.0.0.1:...\n"), std::string::npos);
  EXPECT_NE(out.find("[SMTP] ERROR: address 127.0.0.1:: missing port in address\n"),
            std::string::npos);

  auto server = SmtpServer::Start({"--auth-plain", "--reject", "bad@x"});
  ASSERT_TRUE(server);
  AddSmtp("mail", std::to_string(server->port()));
  EmailMessage refused{"mail", {"a@x", "bad@x"}, {}, {}, "s", "b", ""};
  auto st = NewSMTPSender(*manager_).Send(refused);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to send email: 550 5.1.1 <bad@x>: Recipient address rejected");
  EXPECT_EQ(SmtpServer::Count(server->Session(), "data"), 0);
}

}  // namespace
}  // namespace torvane::email
