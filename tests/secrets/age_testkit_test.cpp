// The official age test vectors: every in-scope vector gives its expected outcome, the
// released plaintext matches its hash, and header and armour encodings round-trip.
#include <fmt/core.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/armor.hpp"
#include "secrets/age/format.hpp"
#include "secrets/age/passphrase.hpp"
#include "secrets/age/x25519.hpp"

namespace torvane::secrets::age {
namespace {

const std::string kDir = std::string(TORVANE_SOURCE_DIR) + "/tests/secrets/age_testkit";

struct Vector {
  std::string expect;
  std::string payload_sha256;
  std::vector<std::string> identities;
  std::vector<std::string> passphrases;
  bool armored = false;
  bool compressed = false;
  std::string file;
};

std::string inflate(const std::string& in) {
  std::string out(in.size() * 8 + 1024, '\0');
  for (;;) {
    uLongf len = out.size();
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                        reinterpret_cast<const Bytef*>(in.data()), in.size());
    if (rc == Z_OK) {
      out.resize(len);
      return out;
    }
    if (rc != Z_BUF_ERROR) return {};
    out.resize(out.size() * 4);
  }
}

Vector load(const std::string& name) {
  auto raw = platform::ReadFile(kDir + "/" + name);
  EXPECT_TRUE(raw.has_value()) << name;
  Vector v;
  if (!raw) return v;
  size_t split = raw->find("\n\n");
  std::string_view head(raw->data(), split);
  v.file = raw->substr(split + 2);
  while (!head.empty()) {
    size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    size_t colon = line.find(": ");
    std::string key(line.substr(0, colon));
    std::string value(line.substr(colon + 2));
    if (key == "expect") v.expect = value;
    if (key == "payload") v.payload_sha256 = value;
    if (key == "identity") v.identities.push_back(value);
    if (key == "passphrase") v.passphrases.push_back(value);
    if (key == "armored") v.armored = value == "yes";
    if (key == "compressed") v.compressed = value == "zlib";
  }
  if (v.compressed) v.file = inflate(v.file);
  return v;
}

std::string sha256Hex(const std::string& data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

bool inScope(const std::string& name) {
  if (name.find('.') != std::string::npos) return false;  // the notes beside the vectors
  auto raw = platform::ReadFile(kDir + "/" + name);
  return raw && raw->find("AGE-SECRET-KEY-PQ-") == std::string::npos;
}

std::vector<std::string> vectorNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
    std::string name = entry.path().filename().string();
    if (inScope(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the vector and names the outcome in the testkit's words.
std::string outcome(const Vector& v, std::string* released) {
  std::vector<std::unique_ptr<Identity>> owned;
  for (const auto& text : v.identities) {
    auto id = X25519Identity::Parse(text);
    EXPECT_TRUE(id.has_value()) << text;
    if (id) owned.push_back(std::make_unique<X25519Identity>(*id));
  }
  for (const auto& pass : v.passphrases) {
    owned.push_back(std::make_unique<ScryptIdentity>(pass, kScryptMaxWorkFactor));
  }
  std::vector<const Identity*> ids;
  ids.reserve(owned.size());
  for (const auto& id : owned) ids.push_back(id.get());

  std::string binary = v.file;
  if (v.armored) {
    auto decoded = ArmorDecode(v.file);
    if (!decoded) {
      EXPECT_TRUE(Is(decoded.error(), kBadArmor)) << decoded.error().Message();
      return "armor failure";
    }
    binary = *decoded;
  }
  auto st = DecryptTo(binary, ids, released);
  if (st) return "success";
  if (Is(st.error(), kMalformedHeader)) return "header failure";
  if (Is(st.error(), kNoIdentityMatch)) return "no match";
  if (Is(st.error(), kBadHeaderMac)) return "HMAC failure";
  if (Is(st.error(), kBadPayload)) return "payload failure";
  return "unclassified: " + st.error().Message();
}

class AgeTestkit : public ::testing::TestWithParam<std::string> {};

TEST_P(AgeTestkit, GivesExpectedOutcome) {
  Vector v = load(GetParam());
  ASSERT_FALSE(v.expect.empty());
  std::string released;
  EXPECT_EQ(outcome(v, &released), v.expect);
  if (v.expect == "success" || v.expect == "payload failure") {
    EXPECT_EQ(sha256Hex(released), v.payload_sha256);
  } else {
    EXPECT_TRUE(released.empty());
  }
}

// Any header that parses has one encoding, so re-serialising gives the same bytes; the
// same holds for the armour apart from line ends and surrounding white space.
TEST_P(AgeTestkit, EncodingsRoundTrip) {
  Vector v = load(GetParam());
  std::string binary = v.file;
  if (v.armored) {
    auto decoded = ArmorDecode(v.file);
    if (!decoded) return;
    std::string canonical = v.file;
    std::erase(canonical, '\r');
    size_t begin = canonical.find(kArmorBegin);
    size_t end = canonical.find(kArmorEnd) + kArmorEnd.size();
    canonical = canonical.substr(begin, end - begin) + "\n";
    EXPECT_EQ(ArmorEncode(*decoded), canonical);
    binary = *decoded;
  }
  auto parsed = ParseHeader(binary);
  if (v.expect == "header failure" && !parsed) return;
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  EXPECT_EQ(MarshalHeader(parsed->header), binary.substr(0, parsed->payload_offset));
  EXPECT_EQ(MarshalWithoutMac(parsed->header), binary.substr(0, parsed->mac_input_size));
}

INSTANTIATE_TEST_SUITE_P(Vectors, AgeTestkit, ::testing::ValuesIn(vectorNames()),
                         [](const auto& info) { return info.param; });

TEST(AgeTestkitFiles, AllInScopeVectorsArePresent) {
  // 143 vectors upstream, of which 19 use the out-of-scope hybrid identities.
  EXPECT_EQ(vectorNames().size(), 124u);
}

}  // namespace
}  // namespace torvane::secrets::age
