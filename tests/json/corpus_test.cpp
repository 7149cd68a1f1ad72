// A generated corpus read by our reader and by simdjson: the same documents are accepted
// with the same values, and damaged copies are accepted or rejected alike.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/json.hpp"
#include "json_oracle.hpp"

namespace torvane::json {
namespace {

// Builds random but valid JSON text. value() picks a kind and container() calls back into it one
// level deeper, with all parts appending to one string. The choices come from rng_ alone, so a
// seed and the order of calls fix the sequence of documents for a given standard library.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Document() {
    std::string out;
    space(out);
    value(out, 0);
    space(out);
    return out;
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void space(std::string& out) {
    static const char kSpace[] = " \t\n\r";
    for (size_t n = pick(4) == 0 ? pick(4) : 0; n > 0; --n) out.push_back(kSpace[pick(4)]);
  }

  void value(std::string& out, int depth) {
    // Containers stop after depth 5, so at most six are nested and the recursion ends. Kinds 2 and
    // 4 both give strings, which makes them twice as likely as numbers.
    size_t kind = depth > 5 ? 2 + pick(4) : pick(6);
    switch (kind) {
      case 0: container(out, depth, '[', ']', false); break;
      case 1: container(out, depth, '{', '}', true); break;
      case 2: string(out); break;
      case 3: number(out); break;
      case 4: string(out); break;
      default: {
        static const char* kLiterals[] = {"true", "false", "null"};
        out += kLiterals[pick(3)];
      }
    }
  }

  void container(std::string& out, int depth, char open, char close, bool object) {
    out.push_back(open);
    size_t n = pick(6);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out.push_back(',');
      space(out);
      if (object) {
        // Few distinct names, so duplicates and case variants come up.
        static const char* kNames[] = {"\"a\"", "\"A\"", "\"name\"", "\"Name\"", "\"\\u0061\"", "\"\""};
        out += kNames[pick(6)];
        space(out);
        out.push_back(':');
        space(out);
      }
      value(out, depth + 1);
      space(out);
    }
    out.push_back(close);
  }

  void string(std::string& out) {
    out.push_back('"');
    // Mostly short, sometimes long enough for the wide vector loops.
    size_t n = pick(5) == 0 ? 100 + pick(400) : pick(20);
    // n counts pieces, not bytes. The same characters come both escaped and raw: cases 3 and 5 are
    // U+00E9, and cases 4 (a surrogate pair) and 7 are U+1F600.
    for (size_t i = 0; i < n; ++i) {
      switch (pick(12)) {
        case 0: out += "\\n"; break;
        case 1: out += "\\\""; break;
        case 2: out += "\\\\"; break;
        case 3: out += "\\u00e9"; break;
        case 4: out += "\\ud83d\\ude00"; break;
        case 5: out += "\xC3\xA9"; break;
        case 6: out += "\xE2\x82\xAC"; break;
        case 7: out += "\xF0\x9F\x98\x80"; break;
        case 8: out += "\\/"; break;
        default: {
          // Printable ASCII other than the quote and the backslash.
          char c = static_cast<char>(' ' + pick(95));
          out.push_back(c == '"' || c == '\\' ? 'x' : c);
        }
      }
    }
    out.push_back('"');
  }

  // Keeps to the JSON grammar: no leading zero before other digits, and at least one digit after
  // the point. With at most 12 integer digits and an exponent up to 59, values stay below 1e71,
  // well inside a double.
  void number(std::string& out) {
    if (pick(2)) out.push_back('-');
    if (pick(4) == 0) {
      out.push_back('0');
    } else {
      out.push_back(static_cast<char>('1' + pick(9)));
      for (size_t n = pick(12); n > 0; --n) out.push_back(static_cast<char>('0' + pick(10)));
    }
    if (pick(3) == 0) {
      out.push_back('.');
      for (size_t n = 1 + pick(8); n > 0; --n) out.push_back(static_cast<char>('0' + pick(10)));
    }
    if (pick(4) == 0) {
      out.push_back(pick(2) ? 'e' : 'E');
      if (pick(2)) out.push_back(pick(2) ? '+' : '-');
      out += std::to_string(pick(60));
    }
  }

  std::mt19937 rng_;
};

TEST(Corpus, GeneratedDocumentsReadLikeSimdjson) {
  Generator gen(12345);
  for (int i = 0; i < 3000; ++i) {
    std::string text = gen.Document();
    auto v = Parse(text);
    ASSERT_TRUE(v) << text << "\n" << v.error().Message();
    ASSERT_EQ(testing::CompareWithSimdjson(text, *v), "") << text;
    // What we write reads back to the same values.
    std::string written = Write(*v);
    auto again = Parse(written);
    ASSERT_TRUE(again) << written;
    ASSERT_EQ(testing::CompareWithSimdjson(written, *again), "") << written;
    // Writing must be stable: a second pass through Parse and Write gives the same bytes.
    ASSERT_EQ(Write(*again), written);
  }
}

TEST(Corpus, DamagedDocumentsAreJudgedLikeSimdjson) {
  Generator gen(777);
  // Separate from the generator's own engine, so changing how damage is chosen leaves the
  // generated documents as they are.
  std::mt19937 rng(99);  // NOLINT(cert-msc51-cpp): a fixed seed makes a failure repeatable
  static const char kBytes[] = "{}[],:\"\\ 0123456789.eE+-tfnu\x01\x80\xC3\xFF";
  int rejected = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = gen.Document();
    // The limit is drawn again before each pass: the first edit always happens, the second with a
    // chance of 2 in 3, and a third then with 1 in 3.
    for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
        case 1: text.erase(at, 1); break;
        default: {
          char c = kBytes[rng() % (sizeof kBytes - 1)];
          text.insert(text.begin() + static_cast<ptrdiff_t>(at), c);
        }
      }
      // The next edit takes a remainder by text.size(), which must not be zero.
      if (text.empty()) text.push_back('x');
    }
    auto v = Parse(text);
    bool simd = testing::SimdjsonAccepts(text);
    // The one permitted difference: a number too large for a double, such as an exponent that
    // gained a digit (e59 to e599), is refused by simdjson but read here as infinity. There is no
    // simdjson value to compare, so the case ends here.
    if (v && !simd && testing::SimdjsonNumberOutOfRange(text)) {
      ASSERT_TRUE(testing::HasInfiniteNumber(*v)) << text;
      continue;
    }
    ASSERT_EQ(bool(v), simd) << "input: " << text << "\nours: "
                             << (v ? std::string("accepted") : v.error().Message());
    if (v) {
      ASSERT_EQ(testing::CompareWithSimdjson(text, *v), "") << text;
    } else {
      ++rejected;
    }
  }
  EXPECT_GT(rejected, 1000);  // the damage really produced invalid input
}

}  // namespace
}  // namespace torvane::json
