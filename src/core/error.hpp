// Error values: a message, an optional cause and an optional shared kind.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace torvane {

// A fixed kind of failure. Each kind is one object with static storage duration;
// identity is its address, so a kind stays recognisable through any wrapping.
struct ErrorKind {
  std::string_view text;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : node_(std::make_shared<Node>(Node{std::move(message), nullptr, nullptr})) {}
  // An error that is exactly the kind: its message is the kind's text.
  Error(const ErrorKind& kind)  // NOLINT(google-explicit-constructor): kinds are returned as errors
      : node_(std::make_shared<Node>(Node{std::string(kind.text), nullptr, &kind})) {}

  // "message" carries the whole text (already including the cause's text when the
  // caller formatted it in); `cause` stays attached for Is().
  static Error WithCause(std::string message, Error cause) {
    Error e;
    e.node_ = std::make_shared<Node>(Node{std::move(message), std::move(cause.node_), nullptr});
    return e;
  }
  // "step: <cause>".
  static Error Wrapped(Error cause, std::string_view step) {
    std::string message = fmt::format("{}: {}", step, cause.Message());
    return WithCause(std::move(message), std::move(cause));
  }

  const std::string& Message() const {
    static const std::string kEmpty;
    return node_ ? node_->message : kEmpty;
  }
  const ErrorKind* Kind() const { return node_ ? node_->kind : nullptr; }
  Error Cause() const {
    Error e;
    if (node_) e.node_ = node_->cause;
    return e;
  }
  bool Empty() const { return node_ == nullptr; }

  friend bool Is(const Error& err, const ErrorKind& kind) {
    for (const Node* n = err.node_.get(); n != nullptr; n = n->cause.get()) {
      if (n->kind == &kind) return true;
    }
    return false;
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    const ErrorKind* kind;
  };
  std::shared_ptr<const Node> node_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;
using Unexpected = std::unexpected<Error>;

// Helpers that produce the failing side of a Result directly:
//   return Fail("no such file");
//   return Fail(kAliasNotFound);
//   return Wrap(res.error(), "failed to load config");
//   return Failf("invalid name: {}", name);
//   return WrapF(res.error(), "plugin '{}' broken: {}", name, res.error().Message());
inline Unexpected Fail(std::string message) { return Unexpected(Error(std::move(message))); }
inline Unexpected Fail(const ErrorKind& kind) { return Unexpected(Error(kind)); }
inline Unexpected Fail(Error err) { return Unexpected(std::move(err)); }
inline Unexpected Wrap(Error cause, std::string_view step) {
  return Unexpected(Error::Wrapped(std::move(cause), step));
}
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

inline Status Ok() { return {}; }

}  // namespace torvane
