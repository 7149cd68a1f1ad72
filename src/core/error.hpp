// Error values: a message, an optional cause, an optional shared kind and an optional hint.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace torvane {

// A fixed kind of failure. Each kind is one object with static storage duration;
// identity is its address, so a kind stays recognisable through any wrapping.
struct ErrorKind {
  std::string_view text;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : node_(std::make_shared<Node>(Node{std::move(message)})) {}
  // An error that is exactly the kind: its message is the kind's text.
  Error(const ErrorKind& kind)  // NOLINT(google-explicit-constructor): kinds are returned as errors
      : node_(std::make_shared<Node>(Node{std::string(kind.text), nullptr, &kind})) {}

  // "message" carries the whole text (already including the cause's text when the
  // caller formatted it in); `cause` stays attached for Is() and Hint().
  static Error WithCause(std::string message, Error cause) {
    Error e;
    e.node_ = std::make_shared<Node>(Node{std::move(message), std::move(cause.node_)});
    return e;
  }
  // "step: <cause>".
  static Error Wrapped(Error cause, std::string_view step) {
    std::string message;
    message.reserve(step.size() + 2 + cause.Message().size());
    message.append(step).append(": ").append(cause.Message());
    return WithCause(std::move(message), std::move(cause));
  }

  // The same error with a line of advice for the person at the terminal, which the entry point
  // prints after the message; the message itself stays free of it.
  Error WithHint(std::string hint) const {
    Node copy = node_ ? *node_ : Node{};
    copy.hint = std::move(hint);
    Error e;
    e.node_ = std::make_shared<Node>(std::move(copy));
    return e;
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
  // The outermost hint along the cause chain, so wrapping never loses one; empty when none.
  std::string_view Hint() const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (!n->hint.empty()) return n->hint;
    }
    return {};
  }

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
    const ErrorKind* kind = nullptr;
    std::string hint;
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
//   return Fail(Error("no store").WithHint("run 'torvane secret init'"));
//   return Wrap(res.error(), "failed to load config");
// Formatted messages (Failf, WrapF) live in core/error_format.hpp.
inline Unexpected Fail(std::string message) { return Unexpected(Error(std::move(message))); }
inline Unexpected Fail(const ErrorKind& kind) { return Unexpected(Error(kind)); }
inline Unexpected Fail(Error err) { return Unexpected(std::move(err)); }
inline Unexpected Wrap(Error cause, std::string_view step) {
  return Unexpected(Error::Wrapped(std::move(cause), step));
}

inline Status Ok() { return {}; }

}  // namespace torvane
