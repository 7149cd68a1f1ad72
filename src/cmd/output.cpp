#include "cmd/output.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "ui/sanitize.hpp"
#include "platform/std_stream.hpp"

namespace torvane::cmd {

void print(std::FILE* stream, std::string_view text) { (void)platform::WriteStream(stream, text); }

Status ask(std::FILE* stream, std::string_view question) {
  return platform::WriteStreamOr(stream, question, "prompt");
}

void printWarningTo(std::FILE* err, std::string_view message) {
  print(err, "Warning: " + ui::SanitizeForTerminal(message, ui::Layout::Keep) + "\n");
}

std::string shownText(std::string_view text) { return ui::SanitizeForTerminal(text); }

void addJsonFlag(cli::Command& cmd, JsonShape shape, std::string_view fields,
                 std::string_view note) {
  std::string usage =
      fmt::format("print one JSON document: {} with the fields {}",
                  shape == JsonShape::Array ? "an array of objects" : "an object", fields);
  if (!note.empty()) usage += fmt::format("; {}", note);
  cmd.Flags().Bool("json", "", false, usage);
}

bool wantsJson(const cli::Command& cmd) { return cmd.GetBool("json"); }

void printJson(std::FILE* out, const json::Value& doc) {
  // With escape_html off, characters such as "<" and "&" stay readable in the output.
  print(out, json::Write(doc, {.indent = 2, .escape_html = false}) + "\n");
}

json::Value jsonStrings(const std::vector<std::string>& items) {
  // Starts as an array, so an empty list prints as [] and not as null.
  json::Value array = json::Value::Array();
  for (const auto& item : items) array.Append(json::Value::String(item));
  return array;
}

json::Value jsonText(std::string_view text) { return json::Value::String(std::string(text)); }

json::Value jsonObject(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Value object = json::Value::Object();
  for (const auto& [name, value] : members) object.Set(std::string(name), value);
  return object;
}

}  // namespace torvane::cmd
