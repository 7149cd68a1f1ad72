#include "support/manpage.hpp"

#include "support/process.hpp"

namespace torvane::testing {

RenderedPage RenderManPage(const std::string& path, const std::string& device) {
  auto r = Run({"/usr/bin/groff", "-ww", "-man", "-T" + device, "-P", "-cbou", path});
  RenderedPage page{.status = r.status, .warnings = r.err};
  // Where the lines break does not matter to the tests.
  for (char c : r.out) {
    bool blank = c == ' ' || c == '\n';
    if (!blank || (!page.text.empty() && page.text.back() != ' ')) page.text += blank ? ' ' : c;
  }
  return page;
}

}  // namespace torvane::testing
