#include "net/http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/conn.hpp"
#include "net/test_server.hpp"

namespace torvane::net {
namespace {

using std::chrono::milliseconds;
using testing::DeadPort;
using testing::ScopedEnv;
using testing::ServerProcess;

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new testing::TempDir();
    testing::MakeTestCerts(certs_->path());
    const std::string d = certs_->path();
    tls_ = ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                                 "--cert", d + "/localhost.pem", "--key", d + "/localhost.key"})
               .release();
    wrong_name_ =
        ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                              "--cert", d + "/example.pem", "--key", d + "/example.key"})
            .release();
    plain_ = ServerProcess::Start({testing::kSystemPython, testing::NetScript("http_server.py"),
                                   "--redirect-base", HttpsBase()})
                 .release();
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tls_;
    delete wrong_name_;
    delete certs_;
  }
  void SetUp() override { ASSERT_TRUE(plain_ && tls_ && wrong_name_); }

  static std::string HttpBase() { return fmt::format("http://127.0.0.1:{}", plain_->port()); }
  static std::string HttpsBase() { return fmt::format("https://localhost:{}", tls_->port()); }
  static std::string CA() { return certs_->path() + "/ca.pem"; }

  static inline testing::TempDir* certs_ = nullptr;
  static inline ServerProcess* plain_ = nullptr;
  static inline ServerProcess* tls_ = nullptr;
  static inline ServerProcess* wrong_name_ = nullptr;
};

TEST_F(HttpTest, ReadsBodiesOfEveryFraming) {
  struct Case {
    std::string path;
    std::string body;
  } const cases[] = {
      {"/ok", "hello"}, {"/chunked", "hello, chunked world"}, {"/eof", "until the end"}};
  Client client(milliseconds(5000));
  for (const auto& c : cases) {
    auto resp = client.Get(HttpBase() + c.path);
    ASSERT_TRUE(resp) << c.path << ": " << resp.error().Message();
    EXPECT_EQ(resp->status_code, 200) << c.path;
    EXPECT_EQ(resp->status, "200 OK") << c.path;
    EXPECT_EQ(resp->body, c.body) << c.path;
  }
}

TEST_F(HttpTest, ReportsStatusCodeAndReasonPhrase) {
  Client client(milliseconds(5000));
  auto missing = client.Get(HttpBase() + "/missing");
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_EQ(missing->status_code, 404);
  EXPECT_EQ(missing->body, "no such thing");
  auto down = client.Get(HttpBase() + "/unavailable");
  ASSERT_TRUE(down) << down.error().Message();
  EXPECT_EQ(down->status_code, 503);
  EXPECT_EQ(down->status, "503 Service Unavailable");
}

TEST_F(HttpTest, SendsCustomHeadersAndHost) {
  Client client(milliseconds(5000));
  auto resp = client.Get(HttpBase() + "/headers?x=1",
                         {{"User-Agent", "torvane/1.0.0"}, {"Accept", "application/json"}});
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_TRUE(resp->body.starts_with("GET /headers?x=1 HTTP/1.1\r\n")) << resp->body;
  EXPECT_NE(resp->body.find(fmt::format("Host: 127.0.0.1:{}\r\n", plain_->port())),
            std::string::npos);
  EXPECT_NE(resp->body.find("User-Agent: torvane/1.0.0\r\n"), std::string::npos);
  EXPECT_NE(resp->body.find("Accept: application/json\r\n"), std::string::npos);
  EXPECT_EQ(resp->body.find("User-Agent: torvane\r\n"), std::string::npos) << "default UA doubled";
}

TEST_F(HttpTest, RefusesHeaderInjection) {
  Client client(milliseconds(5000));
  auto resp = client.Get(HttpBase() + "/ok", {{"Accept", "x\r\nEvil: 1"}});
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().Message().find("invalid header field value"), std::string::npos);
}

TEST_F(HttpTest, HttpsVerifiedAgainstSslCertFile) {
  Client client(milliseconds(5000));
  {
    ScopedEnv env("SSL_CERT_FILE", CA());
    auto resp = client.Get(HttpsBase() + "/chunked");
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->body, "hello, chunked world");
    // The certificate also names 127.0.0.1: IP addresses are checked as addresses.
    auto by_ip = client.Get(fmt::format("https://127.0.0.1:{}/ok", tls_->port()));
    ASSERT_TRUE(by_ip) << by_ip.error().Message();
    EXPECT_EQ(by_ip->body, "hello");
  }
  {
    // Without the test CA the chain is not trusted.
    ScopedEnv env("SSL_CERT_FILE", certs_->path() + "/other-ca.pem");
    auto resp = client.Get(HttpsBase() + "/ok");
    ASSERT_FALSE(resp);
    EXPECT_TRUE(Is(resp.error(), kTLS)) << resp.error().Message();
  }
}

TEST_F(HttpTest, HttpsRefusesCertificateForAnotherHost) {
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(5000));
  auto resp = client.Get(fmt::format("https://localhost:{}/ok", wrong_name_->port()));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(Is(resp.error(), kTLS));
  EXPECT_NE(resp.error().Message().find("certificate verify failed"), std::string::npos)
      << resp.error().Message();
}

TEST_F(HttpTest, FollowsRedirectsWithinHttpAndHttps) {
  ScopedEnv env("SSL_CERT_FILE", CA());
  Client client(milliseconds(5000));
  auto rel = client.Get(HttpBase() + "/redirect-rel");
  ASSERT_TRUE(rel) << rel.error().Message();
  EXPECT_EQ(rel->body, "hello");
  EXPECT_EQ(rel->url, HttpBase() + "/ok");

  auto to_https = client.Get(HttpBase() + "/to-base");
  ASSERT_TRUE(to_https) << to_https.error().Message();
  EXPECT_EQ(to_https->body, "hello");
  EXPECT_EQ(to_https->url, HttpsBase() + "/ok");
}

TEST_F(HttpTest, RefusesOtherSchemesAndEndlessRedirects) {
  Client client(milliseconds(5000));
  for (std::string target : {"ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto resp = client.Get(HttpBase() + "/redirect?to=" + target);
    ASSERT_FALSE(resp) << target;
    EXPECT_NE(resp.error().Message().find("redirect to unsupported protocol scheme"),
              std::string::npos)
        << resp.error().Message();
  }
  auto loop = client.Get(HttpBase() + "/loop");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().Message().find("stopped after 10 redirects"), std::string::npos);

  auto direct = client.Get("file:///etc/passwd");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().Message(),
            "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");
}

TEST_F(HttpTest, DeadlineBoundsTheWholeRequest) {
  Client client(milliseconds(700));
  for (std::string path : {"/silent", "/slow-body"}) {
    auto start = std::chrono::steady_clock::now();
    auto resp = client.Get(HttpBase() + path);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(resp) << path;
    EXPECT_TRUE(Is(resp.error(), kTimeout)) << resp.error().Message();
    EXPECT_GE(took, milliseconds(650)) << path;
  }
}

TEST_F(HttpTest, DeadPortIsAConnectionError) {
  Client client(milliseconds(5000));
  int port = DeadPort();
  auto resp = client.Get(fmt::format("http://127.0.0.1:{}/api", port));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            fmt::format("Get \"http://127.0.0.1:{0}/api\": dial tcp 127.0.0.1:{0}: connect: "
                        "Connection refused",
                        port));
}

}  // namespace
}  // namespace torvane::net
