/*
 * Checks the Base64 encoders and two kinds of decoder. Base64Decode skips line breaks and reports
 * malformed text with a byte offset, while the raw and padded decoders return an empty optional
 * for anything but the one canonical spelling. Base64DecodePiece decodes part of a longer text
 * into a caller's buffer, so pieces must be placed and numbered by the caller.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace torvane {
namespace {

TEST(Base64, DecodesRfc4648Vectors) {
  struct Case {
    std::string text, bytes;
  };
  // The last case covers the two symbols outside letters and digits: + is 62 and / is 63, so
  // "+/+/" gives the bits 111110 111111 111110 111111, which regroup as fb ff bf.
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"Zg==", "f"},
                                         {"Zm8=", "fo"},
                                         {"Zm9v", "foo"},
                                         {"Zm9vYg==", "foob"},
                                         {"Zm9vYmE=", "fooba"},
                                         {"Zm9vYmFy", "foobar"},
                                         {"+/+/", "\xfb\xff\xbf"}}) {
    auto got = Base64Decode(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.bytes) << c.text;
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    // Without padding find returns npos, and substr then keeps the whole text.
    std::string raw = c.text.substr(0, c.text.find('='));
    EXPECT_EQ(Base64EncodeRaw(c.bytes), raw);
    EXPECT_EQ(Base64DecodeRaw(raw), c.bytes) << raw;
    EXPECT_EQ(Base64DecodePadded(c.text), c.bytes) << c.text;
  }
}

// The optional-returning decoders: no line breaks, no non-canonical spellings.
TEST(Base64, StrictDecoding) {
  struct Case {
    const char* text;
    bool raw_ok;
    bool padded_ok;
  };
  // Two characters carry 12 bits for one byte, so the last four must be zero. In "Zg" the g is 32
  // (100000) and passes; in "Zh" the h is 33 (100001) and fails. A lone "Z" has 6 bits, too few
  // for a byte.
  const Case cases[] = {
      {"", true, true},       {"Zg", true, false},   {"Zg==", false, true},  {"Zm8", true, false},
      {"Zm8=", false, true},  {"Zh", false, false},  {"Zh==", false, false}, {"Zm9=", false, false},
      {"Z", false, false},    {"Zg=", false, false}, {"Z===", false, false}, {"Zm 8", false, false},
      {"Zm-8", false, false}, {"Zm9v", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64DecodeRaw(c.text).has_value(), c.raw_ok) << c.text;
    EXPECT_EQ(Base64DecodePadded(c.text).has_value(), c.padded_ok) << c.text;
  }
  for (size_t n = 0; n < 70; ++n) {
    std::string data(n, '\xa5');
    EXPECT_EQ(Base64DecodeRaw(Base64EncodeRaw(data)), data);
    EXPECT_EQ(Base64DecodePadded(Base64Encode(data)), data);
  }
}

TEST(Base64, RejectsMalformedTextWithItsOffset) {
  struct Case {
    std::string text;
    std::string message;
  };
  // An incomplete last group is reported at its start, before characters are looked at: "Zm9v
  // Zm9v" has 9 characters, so the error is at 8 and not at the space. Leftover bits are reported
  // at the character that holds them.
  for (const auto& c : std::vector<Case>{
           {"Zm9", "illegal base64 data at input byte 0"},         // length
           {"Zm9vY", "illegal base64 data at input byte 4"},       // length
           {"Zm-v", "illegal base64 data at input byte 2"},        // URL alphabet
           {"Zm9v Zm9v", "illegal base64 data at input byte 8"},   // space (length)
           {"Zg==Zm9v", "illegal base64 data at input byte 2"},    // padding inside
           {"Z===", "illegal base64 data at input byte 1"},        // too much padding
           {"Zh==", "illegal base64 data at input byte 1"},        // bits after the last byte
           {"Zm9=", "illegal base64 data at input byte 2"},        // bits after the last byte
           {"Zm9vYmFyZm9vYmFyZm9vYm!y", "illegal base64 data at input byte 22"},
       }) {
    auto got = Base64Decode(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().Message(), c.message) << c.text;
  }
}

TEST(Base64, IgnoresLineBreaksAnywhere) {
  // The second break falls inside a group of four, so breaks must be dropped before grouping.
  auto got = Base64Decode("Zm9v\r\nYm\nFy\n");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "foobar");
}

TEST(Base64, RoundTripsEveryLengthAndLargeBuffers) {
  std::mt19937 rng(7);  // NOLINT(cert-msc51-cpp): a fixed seed makes a failure repeatable
  // The small sizes cover each remainder modulo 3, hence each padding form; the last is 3 MiB, or
  // 4 MiB once encoded.
  for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 100, 1000, 3 << 20}) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    auto text = Base64Encode(bytes);
    auto got = Base64Decode(text);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, bytes) << n;
  }
}

TEST(Base64, PiecesDecodeLikeTheWhole) {
  std::string text = Base64Encode("0123456789abcdef0123456789abcdef!");
  std::string whole = *Base64Decode(text);
  std::string out(whole.size(), '\0');
  ASSERT_TRUE(Base64DecodePiece(text.substr(0, 16), out.data(), false, 0));
  // The first 16 characters fill 12 bytes, so the remaining 28 go to offset 12 and fill the other
  // 21 of 33. The flag marks the final piece, and 16 is its position in the whole text.
  ASSERT_TRUE(Base64DecodePiece(text.substr(16), out.data() + 12, true, 16));
  EXPECT_EQ(out, whole);
  // Padding is only allowed at the very end of the whole text.
  auto bad = Base64DecodePiece("Zg==", out.data(), false, 40);
  ASSERT_FALSE(bad);
  // The padding sits at index 2 of a piece that starts at 40, so the offset is 42 in the whole
  // text.
  EXPECT_EQ(bad.error().Message(), "illegal base64 data at input byte 42");
}

}  // namespace
}  // namespace torvane
