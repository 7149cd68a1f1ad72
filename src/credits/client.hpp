// The credits service client: one GET request answered with a JSON envelope.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "credits/types.hpp"
#include "net/http.hpp"

namespace torvane::credits {

inline constexpr std::string_view kCreditsPath = "/api/v1/credits";
inline constexpr std::string_view kUserAgent = "torvane/1.0.0";
// The answer is a few hundred bytes; a longer one is refused while it arrives.
inline constexpr size_t kMaxResponseBytes = size_t{1} << 20;

class Client {
 public:
  Client(std::string base_url, net::Client http)
      : base_url_(std::move(base_url)), http_client_(http) {}

  // Credits from the service: "HTTP <status>: <reason>" for a status other than 200,
  // "API error: <message>" when the envelope says so, "invalid credits data format" when "data" is
  // no object. Transport failures and undecodable answers come back as the lower layers word them.
  Result<Credits> GetCredits() const;

  const std::string& BaseURL() const { return base_url_; }

 private:
  Status makeRequest(std::string_view method, std::string_view path, APIResponse& result) const;

  std::string base_url_;  // without a trailing "/"
  net::Client http_client_;
};

// A client with a total time-out of 10 seconds per request.
Client New(std::string_view base_url);

// The credits service's base address: $TORVANE_CREDITS_URL when set and not empty, else the
// address the program was built with.
std::string ConfiguredBaseURL();

// The member `key` of a JSON object when it is present and a string, else "". The last
// member of exactly that name counts (the service's data is a plain map).
std::string getStringFromMap(const json::Value& map, std::string_view key);

}  // namespace torvane::credits
