/*
 * Checks the order in which an editor command is chosen, first with values handed straight to
 * ChooseEditor, then through EditorCommand with VISUAL and EDITOR changed in the process
 * environment and put back afterwards.
 */
#include "platform/editor.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace torvane::platform {
namespace {

TEST(ChooseEditor, VisualThenEditorThenTheSystemEditor) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt visual, editor;
    std::string_view fallback;
    Opt want;
  };
  const Case cases[] = {
      {"code --wait", "vi", "notepad.exe", "code --wait"},
      {std::nullopt, "vi", "notepad.exe", "vi"},
      {"", "vi", "notepad.exe", "vi"},  // set but empty counts as unset
      {"", "", "notepad.exe", "notepad.exe"},
      {std::nullopt, std::nullopt, "notepad.exe", "notepad.exe"},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseEditor(c.visual, c.editor, c.fallback), c.want)
        << c.visual.value_or("<unset>") << " / " << c.editor.value_or("<unset>");
  }
}

// Linux has no editor every system carries: without $VISUAL and $EDITOR the composer reads lines.
TEST(EditorCommand, LinuxFallsBackToNone) {
  EXPECT_EQ(kSystemEditor, "");
  // Copies, because setenv and unsetenv may invalidate the pointers getenv returned.
  std::optional<std::string> saved[2];
  const char* names[2] = {"VISUAL", "EDITOR"};
  for (int i = 0; i < 2; ++i) {
    if (const char* v = ::getenv(names[i])) saved[i] = v;
  }
  ::setenv("VISUAL", "", 1);
  ::setenv("EDITOR", "nano -w", 1);
  // VISUAL is set but empty here, so EDITOR is taken.
  EXPECT_EQ(EditorCommand(), "nano -w");
  ::unsetenv("EDITOR");
  EXPECT_EQ(EditorCommand(), std::nullopt);
  // The checks above are EXPECTs, so this runs even when one fails. A variable that was unset is
  // removed again, not left empty.
  for (int i = 0; i < 2; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace torvane::platform
