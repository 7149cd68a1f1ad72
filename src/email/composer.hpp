// The interactive e-mail composer: the dialogue that picks an account and writes a message.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "email/message.hpp"
#include "ui/style.hpp"

namespace torvane::email {

// An account the composer offers: the name of an SMTP secret and its tags.
struct ComposerAccount {
  std::string name;
  std::vector<std::string> tags;
};

struct ComposerOptions {
  // The tag of the account offered first (else the first account is).
  std::string default_tag;
  // How headings and the chosen account are shown: the command layer's styles.
  ui::Style heading_style;
  ui::Style info_style;
  // Environment variables the user's editor is not given (the master password).
  std::vector<std::string_view> editor_hidden_env;
};

// The message to send and the account to send it with.
struct ComposedEmail {
  std::string account;
  EmailMessage message;
};

// Reads answers: up to `size` bytes into `buf`, how many were read; 0 at the end of input.
using ComposerInput = std::function<Result<size_t>(char* buf, size_t size)>;

// Asks on `out` and reads the answers from standard input: edited in place on a terminal,
// line by line when piped. Nothing when the user declines to send; an error for an answer
// that cannot be used. `accounts` must not be empty.
Result<std::optional<ComposedEmail>> Compose(std::FILE* out,
                                             const std::vector<ComposerAccount>& accounts,
                                             const ComposerOptions& options);

// The same dialogue with its answers read line by line from `in`, as when they are piped.
Result<std::optional<ComposedEmail>> ComposeFrom(const ComposerInput& in, std::FILE* out,
                                                 const std::vector<ComposerAccount>& accounts,
                                                 const ComposerOptions& options);

}  // namespace torvane::email
