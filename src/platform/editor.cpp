/*
 * Picks the editor command: EditorCommand looks up the two environment variables and ChooseEditor
 * ranks them ahead of the system fallback.
 */
#include "platform/editor.hpp"

#include "platform/fs.hpp"

namespace torvane::platform {

std::optional<std::string> ChooseEditor(const std::optional<std::string>& visual,
                                        const std::optional<std::string>& editor,
                                        std::string_view fallback) {
  // A variable that is set but empty is passed over, so visual "" with editor "vi" gives "vi".
  for (const auto* value : {&visual, &editor}) {
    if (*value && !(*value)->empty()) return **value;
  }
  if (fallback.empty()) return std::nullopt;
  return std::string(fallback);
}

std::optional<std::string> EditorCommand() {
  return ChooseEditor(Getenv("VISUAL"), Getenv("EDITOR"), kSystemEditor);
}

}  // namespace torvane::platform
