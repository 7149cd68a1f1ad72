// Credits client over the program's HTTP client.
#include "credits/client.hpp"

#include <chrono>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/fs.hpp"
#include "version/build_config.hpp"

namespace torvane::credits {

Client New(std::string_view base_url) {
  // Paths such as kCreditsPath start with "/", so a slash kept here would be doubled in the URL.
  return Client(std::string(strings::TrimRight(base_url, "/")),
                net::Client(std::chrono::seconds(10)));
}

std::string ConfiguredBaseURL() {
  std::string env = platform::GetenvOr("TORVANE_CREDITS_URL");
  return env.empty() ? std::string(build::kCreditsURL) : env;
}

std::string getStringFromMap(const json::Value& map, std::string_view key) {
  // The caller must have checked that the value is an object, as GetCredits does.
  const auto& members = map.AsObject();
  // Walking from the back makes the last duplicate decide, even when it is not a string: "author"
  // given as "a" and then as 5 yields "", not "a".
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name() == key) return it->value.IsString() ? std::string(it->value.AsString()) : "";
  }
  return "";
}

Status Client::makeRequest(std::string_view method, std::string_view path,
                           APIResponse& result) const {
  // The HTTP layer speaks GET only, which is all this service is asked.
  if (method != "GET") return Failf("unsupported method {}", method);
  std::string url = base_url_ + std::string(path);
  net::Headers headers = {{"User-Agent", std::string(kUserAgent)}, {"Accept", "application/json"}};
  auto response = http_client_.Get(url, kMaxResponseBytes, headers);
  if (!response) return Unexpected(response.error());
  // Tested before the body is parsed, so an error page is reported by its HTTP status and not as
  // malformed JSON.
  if (response->status_code != 200) {
    return Failf("HTTP {}: {}", response->status_code, response->status);
  }
  auto body = json::Parse(response->body);
  if (!body) return Unexpected(body.error());
  return FromJSON(*body, result);
}

Result<Credits> Client::GetCredits() const {
  APIResponse envelope;
  if (auto s = makeRequest("GET", kCreditsPath, envelope); !s) return Unexpected(s.error());
  // The success flag is tested before the shape of the data, so a refusal by the service is
  // reported with its own message.
  if (!envelope.success) return Failf("API error: {}", envelope.error);
  if (!envelope.data.IsObject()) return Fail("invalid credits data format");
  // Members that are absent or not strings become "" without failing the call, and contributors
  // are not read from the answer.
  Credits credits;
  credits.author = getStringFromMap(envelope.data, "author");
  credits.email = getStringFromMap(envelope.data, "email");
  credits.website = getStringFromMap(envelope.data, "website");
  credits.description = getStringFromMap(envelope.data, "description");
  return credits;
}

}  // namespace torvane::credits
