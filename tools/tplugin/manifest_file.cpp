#include "manifest_file.hpp"

#include <sstream>
#include <string>

#include "core/error_format.hpp"
#include "core/toml.hpp"
#include "plugins/manifest.hpp"

namespace torvane::tplugin {

Result<plugins::PluginManifest> ParseManifestFile(std::string_view text, std::string_view path) {
  std::string json_text;
  if (path.ends_with(".json")) {
    json_text = text;
  } else {
    try {
      toml::table t = toml::parse(text, path);
      // created_at may be a TOML date-time or a string; either way it is kept as written.
      if (auto dt = t["created_at"].as_date_time()) {
        std::ostringstream s;
        s << *dt;
        t.insert_or_assign("created_at", s.str());
      }
      std::ostringstream s;
      s << toml::json_formatter{t};
      json_text = s.str();
    } catch (const toml::parse_error& e) {
      return Failf("{}: {}", path, e.description());
    }
  }
  auto pkg = plugins::UnmarshalPackage("{\"manifest\":" + json_text + "}");
  if (!pkg) return Failf("{}: {}", path, pkg.error().Message());
  return pkg->manifest;
}

}  // namespace torvane::tplugin
