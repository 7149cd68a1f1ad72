/*
 * Drives the mail composer's question-and-answer dialogue from strings instead of a terminal.
 * run() feeds the answers through inputOf, lets ComposeFrom write its prompts to a temporary file
 * and returns both the result and the text shown. The tests tell three endings apart: a finished
 * message, a declined one, which is a success without a value, and an error. They also compare the
 * text shown, since the last prompt tells how far the dialogue got.
 */
#include "email/composer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace torvane::email {
namespace {

// Answers handed over `chunk` bytes at a time, so lines split across reads are met too.
ComposerInput inputOf(const std::string& text, size_t chunk) {
  // Owns its copy of the text and its position, so it stays valid after inputOf returns; `mutable`
  // lets the position advance between calls.
  return [text, chunk, pos = size_t{0}](char* buf, size_t size) mutable -> Result<size_t> {
    // The smallest of the chunk, the caller's buffer and what is left. With 5 bytes left and a
    // chunk of 4096 it gives 5, and once the text is used up it gives 0, the end of input.
    size_t n = std::min({chunk, size, text.size() - pos});
    std::memcpy(buf, text.data() + pos, n);
    pos += n;
    return n;
  };
}

// Starts out as a failure, so a result that was never set cannot pass for an answer.
struct Dialogue {
  Result<std::optional<ComposedEmail>> result = Fail("not run");
  std::string shown;
};

Dialogue run(const std::string& answers, size_t chunk) {
  // The account tagged `default` is second on purpose: an empty answer must pick it by its tag and
  // not by its place, which is why the prompt offers [2].
  const std::vector<ComposerAccount> accounts = {{"work", {"office"}}, {"home", {"default"}}};
  ComposerOptions options{.default_tag = "default"};
  std::FILE* out = std::tmpfile();
  Dialogue d;
  d.result = ComposeFrom(inputOf(answers, chunk), out, accounts, options);
  // The stream was just written, and C requires a reposition before reading from it; this also
  // goes back to the first prompt.
  std::rewind(out);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) d.shown.append(buf, n);
  std::fclose(out);
  return d;
}

using List = std::vector<std::string>;

// Piped answers, in order: account, To, Cc, Subject, body lines up to an empty one, content
// type, confirmation.
TEST(Compose, PipedAnswersMakeTheMessage) {
  struct Case {
    std::string name, answers, account;
    List to, cc;
    std::string subject, body, type;
  } const cases[] = {
      {"defaults: the tagged account, plain text",
       "\na@x.test\n\nHi\nline one\nline two\n\n\ny\n",
       "home",
       {"a@x.test"},
       {},
       "Hi",
       "line one\nline two",
       "text/plain"},
      {"lists trimmed, a chosen account and type",
       " 1 \n a@x.test , b@y.test \nc@z.test,d@z.test\n"
       "  Report  \nbody\n\ntext/html\nYES\n",
       "work",
       {"a@x.test", "b@y.test"},
       {"c@z.test", "d@z.test"},
       "Report",
       "body",
       "text/html"},
      {"CRLF line ends",
       "2\r\na@x.test\r\n\r\nS\r\nfirst\r\n  indented\r\n\r\n\r\nyes\r\n",
       "home",
       {"a@x.test"},
       {},
       "S",
       "first\n  indented",
       "text/plain"},
      {"a leading number picks the account",
       "1st\na@x.test\n\nS\nb\n\n\ny",
       "work",
       {"a@x.test"},
       {},
       "S",
       "b",
       "text/plain"},
  };
  for (const auto& c : cases) {
    // One byte per read splits every line, even between CR and LF; 4096 hands over a whole script
    // at once. Both must give the same message.
    for (size_t chunk : {size_t{1}, size_t{4096}}) {
      auto d = run(c.answers, chunk);
      SCOPED_TRACE(c.name + ", chunk " + std::to_string(chunk));
      ASSERT_TRUE(d.result) << d.result.error().Message();
      ASSERT_TRUE(d.result->has_value()) << d.shown;
      const ComposedEmail& e = **d.result;
      EXPECT_EQ(e.account, c.account);
      EXPECT_EQ(e.message.To, c.to);
      EXPECT_EQ(e.message.Cc, c.cc);
      EXPECT_TRUE(e.message.Bcc.empty());  // piped scripts are not asked for Bcc
      EXPECT_EQ(e.message.Subject, c.subject);
      EXPECT_EQ(e.message.Body, c.body);
      EXPECT_EQ(e.message.ContentType, c.type);
      EXPECT_TRUE(e.message.Attachments.empty());
      EXPECT_NE(d.shown.find("Secret: " + c.account + "\n"), std::string::npos) << d.shown;
      EXPECT_EQ(d.shown.find("Cancelled"), std::string::npos);
    }
  }
}

// Anything but yes at the end sends nothing, and says so.
TEST(Compose, DecliningSendsNothing) {
  // In order: default account, recipient, no Cc, subject, one body line, the empty line that ends
  // the body, and default content type. Only the confirmation is still open.
  const std::string before = "\na@x.test\n\nS\nbody\n\n\n";
  // `yess` shows that starting with yes is not enough, and the empty string is input that ends
  // before any answer.
  for (std::string answer : {"n\n", "\n", "nope\n", "yess\n", ""}) {
    auto d = run(before + answer, 4096);
    SCOPED_TRACE("answer: " + answer);
    ASSERT_TRUE(d.result) << d.result.error().Message();
    EXPECT_FALSE(d.result->has_value());
    EXPECT_TRUE(d.shown.ends_with("Send email? [y/N]: Cancelled\n")) << d.shown;
  }
}

// An answer that cannot be used ends the dialogue with its reason, and nothing more is asked.
TEST(Compose, UnusableAnswersAreRefused) {
  struct Case {
    // Empty input still gets past the account question, since no answer there means the default,
    // and fails at the recipient. In the last two cases the body has no lines, whether an empty
    // line or the end of input closes it.
    std::string answers, error, last_prompt;
  } const cases[] = {
      {"3\n", "invalid selection", "Select secret [2]: "},
      {"0\n", "invalid selection", "Select secret [2]: "},
      {"-1\n", "invalid selection", "Select secret [2]: "},
      {"work\n", "invalid selection", "Select secret [2]: "},
      {"\n  \n", "at least one recipient is required", "To (comma-separated): "},
      {"", "at least one recipient is required", "To (comma-separated): "},
      {"\na@x.test\n\n \n", "subject is required", "Subject: "},
      {"\na@x.test\n\nS\n\n", "body cannot be empty", "Body (end with empty line):\n"},
      {"\na@x.test\n\nS\n", "body cannot be empty", "Body (end with empty line):\n"},
  };
  for (const auto& c : cases) {
    auto d = run(c.answers, 1);
    SCOPED_TRACE(c.answers);
    ASSERT_FALSE(d.result);
    EXPECT_EQ(d.result.error().Message(), c.error);
    EXPECT_TRUE(d.shown.ends_with(c.last_prompt)) << d.shown;
  }
}

}  // namespace
}  // namespace torvane::email
