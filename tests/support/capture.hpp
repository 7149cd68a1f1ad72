// A stream for code that writes to a std::FILE*, whose text a test reads back.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace torvane::testing {

// A stream whose text can be read back (fmemopen-free: a temporary file).
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() {
    if (file_ != nullptr) (void)std::fclose(file_);  // a temporary file: nothing to keep
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* file() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    long size = std::ftell(file_);
    std::string out(static_cast<size_t>(size), '\0');
    std::rewind(file_);
    size_t n = std::fread(out.data(), 1, out.size(), file_);
    out.resize(n);
    // Later writes go to the end again; a capture that cannot seek fails loudly.
    if (std::fseek(file_, 0, SEEK_END) != 0) throw std::runtime_error("capture: cannot seek");
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace torvane::testing
