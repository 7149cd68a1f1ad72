// A file written beside its final path and renamed over it only once its contents are accepted.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/fs.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

// Readers of the final path never see a partial file, and a file that is being executed is
// never opened for writing (which would fail with "text file busy").
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();  // removes the temporary file unless committed
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes `data` to a new uniquely named sibling of `final_path` with `protection`, closes it
  // and re-opens it read-only for checking.
  static Result<StagedFile> Write(const std::string& final_path, std::string_view data,
                                  Protection protection);

  // The temporary file, open read-only.
  const UniqueFd& fd() const { return fd_; }
  const std::string& temp_path() const { return temp_path_; }

  // Renames the temporary file over the final path.
  Status Commit();
  // Puts the temporary file at the final path only when nothing is there yet; an existing file
  // is left as it is and the temporary one removed.
  Status CommitNew();
  // Hands over the read-only descriptor (for running the committed file).
  UniqueFd TakeFd() { return std::move(fd_); }

 private:
  std::string final_path_;
  std::string temp_path_;
  UniqueFd fd_;
  bool committed_ = false;
};

}  // namespace torvane::platform
