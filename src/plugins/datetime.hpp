// Plugin date-times: RFC 3339 text that keeps the offset it was written with.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/rfc3339.hpp"

namespace torvane::plugins {

using DateTime = rfc3339::DateTime;

// rfc3339::Parse with the text named in the error ("parsing time \"...\": month out of range").
Result<DateTime> ParseRFC3339(std::string_view s);

inline std::string FormatRFC3339(const DateTime& t) { return rfc3339::Format(t); }

// The clock now, in the local zone.
DateTime Now();

}  // namespace torvane::plugins
