#include "secrets/generate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace torvane::secrets {
namespace {

// Pearson's statistic of `text`'s character counts against a uniform draw from `alphabet`.
double chiSquare(const std::string& text, std::string_view alphabet) {
  std::map<char, double> counts;
  for (char c : alphabet) counts[c] = 0;
  for (char c : text) counts[c] += 1;
  double expected = static_cast<double>(text.size()) / static_cast<double>(alphabet.size());
  double chi = 0;
  for (const auto& [c, n] : counts) chi += (n - expected) * (n - expected) / expected;
  return chi;
}

// Sizes that do not divide 256, where reducing a byte modulo the size would favour the first
// characters: with 200 000 draws that bias gives a statistic in the thousands, while a fair draw
// stays near the degrees of freedom (size - 1). The bound is far in the tail (p < 1e-9), so a fair
// generator does not fail it in practice.
TEST(GeneratePassword, CharactersAreUniformOverTheAlphabet) {
  struct Case {
    std::string alphabet;
    double bound;
  };
  for (const auto& c : std::vector<Case>{
           {PasswordAlphabet(false), 160}, {PasswordAlphabet(true), 210}, {"abc", 45}}) {
    auto text = GeneratePassword(200000, c.alphabet);
    ASSERT_TRUE(text) << text.error().Message();
    ASSERT_EQ(text->size(), 200000u);
    EXPECT_LT(chiSquare(*text, c.alphabet), c.bound) << c.alphabet;
  }
}

TEST(GeneratePassword, LengthAndAlphabet) {
  std::string symbols = PasswordAlphabet(true);
  EXPECT_EQ(symbols.size(), 62u + kPasswordSymbols.size());
  EXPECT_EQ(std::set<char>(symbols.begin(), symbols.end()).size(), symbols.size());
  auto plain = GeneratePassword(kMaxPasswordLength, PasswordAlphabet(false));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), kMaxPasswordLength);
  EXPECT_EQ(plain->find_first_not_of(kPasswordAlphanumerics), std::string::npos) << *plain;
  // Two draws of 24 characters are never the same.
  EXPECT_NE(GeneratePassword(24, symbols).value_or(""), GeneratePassword(24, symbols).value_or(""));
  EXPECT_FALSE(GeneratePassword(8, "a"));
}

}  // namespace
}  // namespace torvane::secrets
