// Shared check for readers that have a writer: what was read writes out as a text that reads
// again and writes out the same, so a saved file never becomes unreadable.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace torvane::fuzz {

template <typename ParseFn, typename WriteFn>
void CheckRoundTrip(std::string_view input, ParseFn parse, WriteFn write, const char* what) {
  auto first = parse(input);
  if (!first) return;
  std::string written = write(*first);
  auto second = parse(written);
  if (!second) {
    std::fprintf(stderr, "%s: written text does not read back: %s\n", what,
                 second.error().Message().c_str());
    std::abort();
  }
  if (write(*second) != written) {
    std::fprintf(stderr, "%s: writing is not stable\n", what);
    std::abort();
  }
}

}  // namespace torvane::fuzz
