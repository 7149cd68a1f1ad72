// Errors with formatted messages; kept apart from core/error.hpp, which nearly every source
// includes, so that only the sources that format pay for {fmt}'s header.
#pragma once

#include <fmt/core.h>

#include <string>
#include <utility>

#include "core/error.hpp"

namespace torvane {

//   return Failf("invalid name: {}", name);
//   return WrapF(res.error(), "plugin '{}' broken: {}", name, res.error().Message());
template <typename... Args>
Unexpected Failf(fmt::format_string<Args...> format, Args&&... args) {
  return Unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}
// Formats the whole message (which normally includes the cause's text) and keeps
// `cause` attached, like a "%w" verb placed anywhere in the text.
template <typename... Args>
Unexpected WrapF(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  std::string message = fmt::format(format, std::forward<Args>(args)...);
  return Unexpected(Error::WithCause(std::move(message), std::move(cause)));
}

}  // namespace torvane
