// Manual pages rendered by groff, for tests that read what a user would.
#pragma once

#include <string>

namespace torvane::testing {

struct RenderedPage {
  int status = -1;
  std::string text;      // plain text (no overstrike, no escapes), each run of blanks one space
  std::string warnings;  // what groff said on standard error
};

// Renders the page file `path` with `groff -ww -man` for `device` ("ascii", "utf8").
RenderedPage RenderManPage(const std::string& path, const std::string& device);

}  // namespace torvane::testing
