// Small output helpers shared by the command handlers.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "json/json.hpp"

namespace torvane::cmd {

// Writes to a command's stream (cmd.Out() or cmd.Err()) and flushes, so that the text comes
// before anything a child process started later writes to the same terminal or file.
void print(std::FILE* stream, std::string_view text);
// A question whose answer is read next: unlike other output, a failed write ends the command
// at once ("failed to write prompt: <reason>"), since an answer to an unseen question means
// nothing.
Status ask(std::FILE* stream, std::string_view question);
// "Warning: <message>" and a line end on `err`, the message made safe for the terminal.
// Warnings go to the error stream so that they never mix into what a command prints for
// scripts and redirections.
void printWarningTo(std::FILE* err, std::string_view message);
// Outside text (alias files, the registry, packages, servers) as shown in a cell or on one
// line: anything a terminal would act on is shown as a visible escape.
std::string shownText(std::string_view text);
// The shape of what `--json` prints: one record, or an array of them.
enum class JsonShape { Object, Array };
// Adds `--json` to a list or show command. `fields` names the members of each record and
// `note` says more about them; the help and the manual pages show both, so scripts can rely
// on them.
void addJsonFlag(cli::Command& cmd, JsonShape shape, std::string_view fields,
                 std::string_view note = {});
bool wantsJson(const cli::Command& cmd);
// One JSON document and a line end: no colour, no banner, every control character escaped.
void printJson(std::FILE* out, const json::Value& doc);
json::Value jsonStrings(const std::vector<std::string>& items);
json::Value jsonText(std::string_view text);
// An object with these members, in this order.
json::Value jsonObject(std::initializer_list<std::pair<std::string_view, json::Value>> members);

}  // namespace torvane::cmd
