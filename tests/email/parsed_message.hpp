// Test helper: an e-mail as Python's `email` package (policy default) reads it, through
// tests/email/read_message.py.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "net/test_server.hpp"
#include "support/process.hpp"

namespace torvane::testing {

struct ParsedMessage {
  struct File {
    std::string name;
    std::string type;
    std::string data;
  };
  std::string defects;  // comma-separated names; empty when the reader found none
  std::vector<std::pair<std::string, std::string>> headers;  // decoded, in order
  std::string body;                                          // the text part, decoded
  std::vector<File> attachments;

  // The decoded value of the first header called `name`; "<none>" when there is none.
  std::string Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return "<none>";
  }
  bool HasHeader(const std::string& name) const { return Header(name) != "<none>"; }
};

inline std::string DecodeOrMark(std::string_view b64) {
  auto out = Base64Decode(b64);
  return out ? *out : "<bad base64>";
}

// Parses `raw` (CR LF line ends, as received) with Python; a failure of the script fails the
// test.
inline ParsedMessage ParseMessage(const std::string& raw) {
  RunOptions o;
  o.stdin_data = raw;
  auto r = Run({kSystemPython, EmailScript("read_message.py")}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  ParsedMessage m;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t nl = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, nl - pos);
    pos = nl == std::string::npos ? r.out.size() : nl + 1;
    std::vector<std::string> words;
    for (size_t at = 0; at <= line.size();) {
      size_t sp = line.find(' ', at);
      if (sp == std::string::npos) sp = line.size();
      words.push_back(line.substr(at, sp - at));
      at = sp + 1;
    }
    if (words[0] == "defects") m.defects = words.size() > 1 ? words[1] : "";
    if (words[0] == "header" && words.size() == 3) {
      m.headers.emplace_back(words[1], DecodeOrMark(words[2]));
    }
    if (words[0] == "body" && words.size() == 2) m.body = DecodeOrMark(words[1]);
    if (words[0] == "attachment" && words.size() == 4) {
      m.attachments.push_back({DecodeOrMark(words[1]), words[2], DecodeOrMark(words[3])});
    }
  }
  return m;
}

}  // namespace torvane::testing
