// The welcome screen (the root command's handler) and the root's long help text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace torvane::cmd {

// The root's help body: a short presentation of the program, after the welcome banner when
// `banner` is set (help shown on a terminal; a pager, file or script gets no drawing).
std::string rootLongText(bool banner);

// Number of "*.tplugin" entries in `dir` that are not directories; 0 when unreadable.
int countPluginFiles(const std::string& dir);

// Prints the welcome screen on `out`.
void showWelcome(std::FILE* out);

// The version screen (version.cpp) on `out`: build block, changelog, website.
void runVersion(std::FILE* out);
void printChangelog(std::FILE* out);
// The changelog as a build of `version` shows it.
void printChangelog(std::FILE* out, std::string_view version);

}  // namespace torvane::cmd
