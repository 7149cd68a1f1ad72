// The `secret` command group: set-up, and storing, showing, listing, deleting and tagging
// secrets in the encrypted store.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/tabwriter.hpp"
#include "cmd/commands.hpp"
#include "cmd/completers.hpp"
#include "cmd/output.hpp"
#include "cmd/secret_input.hpp"
#include "cmd/secret_tools.hpp"
#include "cmd/styles.hpp"
#include "config/config.hpp"
#include "core/strings.hpp"
#include "platform/password.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/fields.hpp"
#include "secrets/init.hpp"
#include "secrets/manager.hpp"

namespace torvane::cmd {

namespace {

// Built once, on the first call, and shared from then on as a const reference, so callers can
// chain Render on it without making a new style.
const ui::Style& boldStyle() {
  static const ui::Style s = ui::Style().Bold();
  return s;
}

// Checks run from cheapest to most lasting: flag conflicts, then the config, then the password,
// and only then the set-up itself. Core dumps are turned off first, before the password is in
// memory; if that fails, nothing else is tried.
Status runSecretInit(cli::Command& cmd, const cli::Args&) {
  if (auto st = platform::DisableCoreDumps(); !st) {
    return Wrap(st.error(), "failed to keep secrets out of core dumps");
  }
  bool from_stdin = cmd.GetBool(kPasswordStdinFlag);
  if (from_stdin && cmd.GetString("method") != secrets::kEncryptionPassword) {
    // Without it the set-up would ask its own questions on standard input.
    return Fail("--password-stdin needs --method password");
  }
  // Loaded before standard input is read, so a store that is already set up is refused without
  // taking the piped password.
  auto cfg = config::Load();
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  if (cfg->IsSecretsInitialized()) {
    return Fail("secrets already initialized (use 'secret reset' to reinitialize)");
  }
  secrets::InitOptions options;
  options.Method = cmd.GetString("method");
  options.SSHKeyPath = cmd.GetString("ssh-key");
  options.Interactive = true;
  options.AssumeYes = cmd.GetBool("yes");
  if (from_stdin) {
    // From here on options.Password owns the password: each way out below this block has to wipe
    // it, including the one where validation refuses it.
    auto password = readPasswordStdin();
    if (!password) return Fail(password.error());
    options.Password = std::move(*password);
    if (auto st = secrets::ValidatePassword(options.Password); !st) {
      platform::Wipe(options.Password);
      return st;
    }
  }
  // The status is held in a variable so that the password is wiped whether the set-up worked or
  // not.
  auto st = secrets::InitializeSecrets(*cfg, options, cmd.Out());
  platform::Wipe(options.Password);
  return st;
}

// The options of `secret set` that `type` reads, as given on the command line.
secrets::SecretInput secretInput(const cli::Command& cmd, std::string_view type) {
  secrets::SecretInput input;
  const secrets::SecretTypeSpec* t = secrets::FindSecretType(type);
  // An unknown type gives an empty input and no error from here; callers must not take an empty
  // result as proof that the type exists.
  if (t == nullptr) return input;
  for (const secrets::FieldSpec& f : t->fields) {
    // Changed tells an option that was given from one left at its default. An omitted --value gets
    // no entry at all, while --value "" gets an empty one, so later steps can tell the two apart.
    if (cmd.Changed(f.flag)) input.options[std::string(f.flag)] = cmd.GetString(f.flag);
  }
  // A type without such a switch has an empty flag name, which must be ruled out before GetBool
  // looks a flag up by it.
  input.no_login = !t->no_login_flag.empty() && cmd.GetBool(t->no_login_flag);
  return input;
}

// The data entries of a new secret of `type`, from the options; a value whose option is
// missing is typed or piped in.
Result<std::map<std::string, std::string>> secretData(const cli::Command& cmd,
                                                      const std::string& type) {
  secrets::SecretInput input = secretInput(cmd, type);
  // Checked before any prompt, so a request that is refused fails without asking the user to type
  // a value.
  if (auto st = secrets::CheckSecretRequest(type, input); !st) return Fail(st.error());
  if (secrets::NeedsPrompt(type, input)) {
    // PromptedField may be dereferenced here only because NeedsPrompt has just returned true for
    // the same type and input.
    const secrets::FieldSpec& f = *secrets::PromptedField(type);
    auto typed = readSecretValue(cmd.Out(), f.prompt, fmt::format("failed to read {}", f.key));
    if (!typed) {
      secrets::WipeData(input.options);
      return Fail(typed.error());
    }
    // The typed value is stored under its option's name, just as if it had been given on the
    // command line, so BuildSecretData handles both cases the same way.
    input.options[std::string(f.flag)] = std::move(*typed);
  }
  auto data = secrets::BuildSecretData(type, input);
  // The options hold plain copies of the secret values, so they are wiped whether or not the data
  // could be built. The returned map is the caller's to wipe, as runSecretSet does.
  secrets::WipeData(input.options);
  return data;
}

// Stores a secret in a fixed order: settle who may read standard input, open the store, gather the
// value, save, wipe. A store that does not open ends the run before the user is asked for a value.
Status runSecretSet(cli::Command& cmd, const cli::Args& args) {
  const std::string& name = args[0];
  std::string type = cmd.GetString("type");
  // A value that will be prompted for may come from standard input, which --password-stdin also
  // claims. The clash is settled here, before openSecretStore, and the message names the option
  // that avoids it, for example "give --value" when the field's flag is value.
  if (secrets::NeedsPrompt(type, secretInput(cmd, type))) {
    const secrets::FieldSpec& f = *secrets::PromptedField(type);
    auto st = refusePasswordStdin(cmd, fmt::format("{} {} read from standard input (give --{})",
                                                   f.prompt_article, f.prompt, f.flag));
    if (!st) return st;
  }
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  auto data = secretData(cmd, type);
  if (!data) return Fail(data.error());
  const secrets::Secret* stored = mgr->Find(name);
  // The old type is copied out before Set, because Set may change the record that stored points
  // to. For a new name the old type equals the new one, so the warning below stays silent.
  std::string old_type = stored != nullptr ? stored->Type : type;
  auto st = mgr->Set(name, type, *data, cmd.GetStringSlice("tags"), cmd.GetString("description"));
  // Wiped before the status is looked at, so a failed save does not leave the plain values behind
  // in this map.
  secrets::WipeData(*data);
  if (!st) return st;
  if (old_type != type) {
    printWarningTo(cmd.Err(), fmt::format("secret '{}' was of type {} and is now of type {}", name,
                                          old_type, type));
  }
  print(cmd.Out(),
        fmt::format("{} Secret '{}' saved successfully\n", successStyle().Render("✓"), name));
  return Ok();
}

// Shows one secret in two ways: with --field the bare value of one field, otherwise a readable
// summary in which sensitive fields are masked. Both wipe the decrypted data before returning.
Status runSecretGet(cli::Command& cmd, const cli::Args& args) {
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  auto secret = mgr->Get(args[0]);
  if (!secret) return Fail(secret.error());
  // Tests whether the flag was given, not whether it is empty: --field "" still takes this branch
  // and never falls through to the full display.
  if (cmd.Changed("field")) {
    // The bare value for a pipe: no styles, no masking.
    auto value = secrets::SecretFieldValue(*secret, cmd.GetString("field"));
    // The value has been copied out by now, so the rest of the data can go; doing it before the
    // error check covers a field name that was not found as well.
    secrets::WipeData(secret->Data);
    if (!value) return Fail(value.error());
    value->push_back('\n');
    print(cmd.Out(), *value);
    platform::Wipe(*value);
    return Ok();
  }
  const auto& meta = secret->Metadata;
  std::string text = fmt::format("\n{}\n", boldStyle().Render(secret->Name));
  text += fmt::format("  Type: {}\n", infoStyle().Render(secret->Type));
  text += fmt::format("  Created: {}\n", meta.CreatedAt.DateTimeMinutes());
  text += fmt::format("  Updated: {}\n", meta.UpdatedAt.DateTimeMinutes());
  text += fmt::format("  Accessed: {} times\n", meta.AccessCount);
  if (!meta.Description.empty()) text += fmt::format("  Description: {}\n", meta.Description);
  if (!meta.Tags.empty()) text += fmt::format("  Tags: {}\n", strings::Join(meta.Tags, ", "));
  text += "\n  Data:\n";
  for (const auto& [key, value] : secret->Data) {
    // Whether a field is masked depends on the secret's type as well as the field name. Fields
    // that are not sensitive for that type are printed in full.
    bool masked = secrets::IsSensitiveField(secret->Type, key);
    text += fmt::format("    {}: {}\n", key, masked ? secrets::MaskString(value) : value);
  }
  text += "\n";
  print(cmd.Out(), text);
  // The text holds unmasked fields and masked forms of the others, so it is wiped like the data it
  // was made from.
  platform::Wipe(text);
  secrets::WipeData(secret->Data);
  return Ok();
}

// What a secret's record says about it, and nothing of its data, not even masked.
json::Value secretSummaryJson(const secrets::Secret& s) {
  // The key names are also listed by hand in the addJsonFlag call for `secret list` in
  // NewSecretCommand; change both together.
  return jsonObject({{"name", jsonText(s.Name)},
                     {"type", jsonText(s.Type)},
                     {"description", jsonText(s.Metadata.Description)},
                     {"tags", jsonStrings(s.Metadata.Tags)},
                     {"created", jsonText(s.Metadata.CreatedAt.RFC3339())},
                     {"updated", jsonText(s.Metadata.UpdatedAt.RFC3339())},
                     {"access_count", json::Value::Integer(s.Metadata.AccessCount)}});
}

Status runSecretList(cli::Command& cmd, const cli::Args&) {
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  auto list = mgr->List();
  // Comes before the empty check so that JSON readers get an empty array for an empty store, not
  // the notice meant for people.
  if (wantsJson(cmd)) {
    json::Value doc = json::Value::Array();
    for (const auto& s : list) doc.Append(secretSummaryJson(s));
    printJson(cmd.Out(), doc);
    return Ok();
  }
  if (list.empty()) {
    print(cmd.Out(), noticeStyle().Render("No secrets found") + "\n");
    print(cmd.Out(), "\nUse 'torvane secret set <name>' to create a secret\n");
    return Ok();
  }
  std::string text = fmt::format("\n{}\n\n", boldStyle().Render("Secrets"));
  cli::TabWriter tw(3);
  tw.Write("NAME\tTYPE\tCREATED\tACCESSED\tTAGS\n");
  std::string rule;
  // The rule is built piece by piece because "─" takes several bytes in UTF-8, so the string
  // constructor that repeats a single char cannot make it.
  for (int i = 0; i < 80; ++i) rule += "─";
  tw.Write(rule + "\n");
  for (const auto& s : list) {
    // A secret without tags shows "-", so its last column is not blank.
    std::string tags = s.Metadata.Tags.empty() ? "-" : strings::Join(s.Metadata.Tags, ",");
    tw.Write(fmt::format("{}\t{}\t{}\t{}\t{}\n", s.Name, s.Type, s.Metadata.CreatedAt.Date(),
                         s.Metadata.AccessCount, tags));
  }
  text += tw.Flush();
  text += fmt::format("\nTotal: {} secrets\n\n", list.size());
  print(cmd.Out(), text);
  return Ok();
}

// The first whitespace-separated word of the next input line; empty for none and at the end
// of input. A read error is no answer: it fails.
Result<std::string> readFirstWord() {
  auto line = platform::ReadAnswer();
  if (!line) return Wrap(line.error(), "failed to read the answer");
  // A view into line's text: it must not outlive line, which is why the word is returned as a
  // copy.
  std::string_view s = line->text;
  constexpr std::string_view kSpace = " \t\r\v\f";
  auto start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return "";
  s.remove_prefix(start);
  // When nothing follows the word, find_first_of gives npos and substr takes the rest. For " \tyes
  // please" start is 2, the view becomes "yes please", the next space is at 3 and the result is
  // "yes".
  return std::string(s.substr(0, s.find_first_of(kSpace)));
}

// Deletes after a confirmation unless --yes is given. The password and the answer may not both
// come from standard input, so that pair is refused before anything is read; with a terminal, or
// with --yes, it is allowed.
Status runSecretDelete(cli::Command& cmd, const cli::Args& args) {
  if (cmd.GetBool(kPasswordStdinFlag) && !cmd.GetBool("yes") && !platform::HasTerminal()) {
    return Fail(Error("--password-stdin cannot be combined with 'secret delete', which reads its "
                      "confirmation there: both would read standard input")
                    .WithHint("add --yes to delete without asking"));
  }
  // Opened before the question, so a store that cannot be opened fails without asking for a
  // confirmation first.
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  const std::string& name = args[0];
  if (!cmd.GetBool("yes")) {
    auto st =
        ask(platform::PromptStream(cmd.Out()), fmt::format("Delete secret '{}'? [y/N]: ", name));
    if (!st) return st;
    auto answer = readFirstWord();
    if (!answer) return Fail(answer.error());
    // Only a first word of exactly "y" or "Y" deletes. An empty line, the end of input and even
    // "yes" cancel, and cancelling counts as success. A failed read was returned as an error
    // above.
    if (*answer != "y" && *answer != "Y") {
      print(cmd.Out(), "Cancelled\n");
      return Ok();
    }
  }
  if (auto st = mgr->Delete(name); !st) return st;
  print(cmd.Out(), fmt::format("{} Secret '{}' deleted\n", successStyle().Render("✓"), name));
  return Ok();
}

Status runSecretTag(cli::Command& cmd, const cli::Args& args) {
  const std::string& name = args[0];
  std::vector<std::string> tags = strings::Split(args[1], ',');
  auto mgr = openSecretStore(cmd);
  if (!mgr) return Fail(mgr.error());
  // One change of the latest version: tagging counts as an access of the secret.
  auto st = mgr->Update(name, [&](secrets::Secret& s) {
    secrets::CountAccess(s);
    // The new list replaces the old tags and is not merged with them. It is copied, not moved,
    // because the message below still prints it.
    s.Metadata.Tags = tags;
    return Ok();
  });
  if (!st) return st;
  print(cmd.Out(), fmt::format("{} Tags updated for '{}': {}\n", successStyle().Render("✓"), name,
                               strings::Join(tags, ", ")));
  return Ok();
}

constexpr const char* kSecretLong =
    "Store and retrieve secrets (passwords, API keys, credentials) securely.\n\n"
    "Secrets are encrypted at rest using age encryption with support for:\n"
    "  - Master password (scrypt-based)\n"
    "  - SSH key (if available)\n"
    "  - Age key (generated automatically)\n\n"
    "Examples:\n"
    "  # Initialize the secrets system\n"
    "  torvane secret init\n\n"
    "  # Store an API key\n"
    "  torvane secret set github-token --type api_key --value <token>\n\n"
    "  # Show a secret\n"
    "  torvane secret get github-token\n\n"
    "  # List all secrets\n"
    "  torvane secret list";

constexpr const char* kInitLong =
    "Initialize the secrets system for first-time use.\n\n"
    "You will be prompted to choose an encryption method:\n"
    "  1. Master password - Simple password-based encryption\n"
    "  2. SSH key - Use existing SSH key for encryption\n"
    "  3. Age key - Generate new age encryption key";

// The values offered when completing --method. The flag's help text and kInitLong name the methods
// by hand, so a new method has to be added there too.
std::vector<std::string> methodNames() {
  return {std::string(secrets::kEncryptionPassword), std::string(secrets::kEncryptionSSH),
          std::string(secrets::kEncryptionAge)};
}

// Joins the type names with ", " in table order, for the help of --type. The separator goes before
// each name but the first, so none is left at the end.
std::string typeNames() {
  std::string names;
  for (const secrets::SecretTypeSpec& t : secrets::SecretTypes()) {
    names += (names.empty() ? "" : ", ") + std::string(t.name);
  }
  return names;
}

// Built from the type table, so a new type shows up in the help of `secret set` without a change
// here.
std::string setLong() {
  std::string text = "Create or update a secret.\n\nSupported types:";
  for (const secrets::SecretTypeSpec& t : secrets::SecretTypes()) {
    text += fmt::format("\n  - {}: {}", t.name, t.summary);
  }
  return text;
}

// One option per field option of every type. An option that several types share lists each of
// their help texts; when their defaults differ, each is named in its help and the option itself
// has none (the value used is the type's: see secretInput).
void addFieldFlags(cli::Command& set) {
  // Grouping by flag name lets an option shared by several types be declared once. The map holds
  // views and pointers into the type table, so SecretTypes() must hand out a table that outlives
  // this method. Being a std::map, it also makes the options register in name order, not table
  // order.
  std::map<std::string_view, std::vector<const secrets::FieldSpec*>> options;
  std::map<std::string_view, std::string_view> switches;
  for (const secrets::SecretTypeSpec& t : secrets::SecretTypes()) {
    for (const secrets::FieldSpec& f : t.fields) options[f.flag].push_back(&f);
    // When several types share a switch, the first type's help text is kept and later ones are
    // ignored.
    if (!t.no_login_flag.empty()) switches.try_emplace(t.no_login_flag, t.no_login_help);
  }
  for (const auto& [flag, fields] : options) {
    // fields[0] exists for each entry, since an entry is only created by pushing a field into it.
    bool one_default = std::ranges::all_of(
        fields, [&](const auto* f) { return f->default_value == fields[0]->default_value; });
    std::vector<std::string> helps;
    for (const secrets::FieldSpec* f : fields) {
      std::string help(f->help);
      // If two types shared an option with defaults 25 and 587, the help would read "... (default
      // 25); ... (default 587)" and the flag's own default would be empty. A field without a
      // default adds no such note.
      if (!one_default && !f->default_value.empty()) {
        help += fmt::format(" (default {})", f->default_value);
      }
      // Types with the same help text for an option contribute it once; the first occurrence sets
      // the order.
      if (std::ranges::find(helps, help) == helps.end()) helps.push_back(std::move(help));
    }
    set.Flags().String(std::string(flag), "",
                       one_default ? std::string(fields[0]->default_value) : std::string(),
                       strings::Join(helps, "; "));
  }
  for (const auto& [flag, help] : switches) {
    set.Flags().Bool(std::string(flag), "", false, std::string(help));
  }
}

constexpr const char* kSetExample =
    "  # SMTP credentials\n"
    "  torvane secret set mail --type smtp --host smtp.example.com --port 587 "
    "--user <user> --smtp-password <password>\n\n"
    "  # API key with tags\n"
    "  torvane secret set github-token --type api_key --value <token> --tags github,ci\n\n"
    "  # Generic secret with a description\n"
    "  torvane secret set db-pass --value <value> --description \"Production database\"";

constexpr const char* kTagExample =
    "  # Mark a secret as the default SMTP account\n"
    "  torvane secret tag mail smtp-tova\n\n"
    "  # Add several tags at once\n"
    "  torvane secret tag github-token github,ci,personal";

}  // namespace

// Builds the group and its subcommands. Add returns a reference to the subcommand now held by the
// group, and flags, completers and aliases are set through it afterwards. Flag names are plain
// strings here and in the run functions, so renaming one means changing both.
std::unique_ptr<cli::Command> NewSecretCommand() {
  auto c = std::make_unique<cli::Command>("secret");
  c->short_text = "Manage encrypted secrets";
  c->long_text = kSecretLong;
  // Persistent flags belong to the group but are read through the subcommands, as runSecretInit
  // and runSecretDelete do with --password-stdin.
  c->PersistentFlags().String("password", "p", "",
                              "Master password (or use TORVANE_MASTER_PASSWORD env var)");
  c->PersistentFlags().Bool(std::string(kPasswordStdinFlag), "", false, kPasswordStdinHelp);

  auto& init = c->Add(
      newSubcommand("init", "Initialize secrets system", kInitLong, cli::AnyArgs(), runSecretInit));
  init.Flags().String("method", "m", "", "Encryption method: password, ssh, age");
  init.flag_value_completers["method"] = completeChoices(methodNames());
  init.Flags().String("ssh-key", "", "", "Path to SSH private key");
  init.Flags().Bool("yes", "y", false, "Use the SSH key without asking (unattended set-up)");

  auto& set = c->Add(
      newSubcommand("set <name>", "Set a secret", setLong(), cli::ExactArgs(1), runSecretSet));
  set.example = kSetExample;
  // Without --type a secret is set as generic, also when the name already holds another type;
  // runSecretSet then warns about the change.
  set.Flags().String("type", "t", "generic", fmt::format("Secret type ({})", typeNames()));
  std::vector<std::string> types;
  for (const secrets::SecretTypeSpec& t : secrets::SecretTypes()) types.emplace_back(t.name);
  set.flag_value_completers["type"] = completeChoices(std::move(types));
  set.Flags().StringSlice("tags", "", {}, "Tags (comma-separated)");
  set.Flags().String("description", "d", "", "Description");
  // The field options join --type, --tags and --description on the same command, so a field in the
  // type table must not use one of those names.
  addFieldFlags(set);
  // Fields with fixed values (the SMTP --tls) complete to them.
  for (const secrets::SecretTypeSpec& t : secrets::SecretTypes()) {
    for (const secrets::FieldSpec& f : t.fields) {
      if (f.choices.empty()) continue;
      std::vector<std::string> choices(f.choices.begin(), f.choices.end());
      // Completers are stored by flag name, so if two types share an option with fixed values, the
      // later type's choices replace the earlier ones.
      set.flag_value_completers[std::string(f.flag)] = completeChoices(std::move(choices));
    }
  }

  auto& get =
      c->Add(newSubcommand("get <name>", "Get a secret", "Retrieve and display a secret by name.",
                           cli::ExactArgs(1), runSecretGet));
  get.complete_args = completeSecretNames;
  get.Flags().String("field", "f", "", "Print only this field's value (for pipes)");
  auto& list = c->Add(newSubcommand("list", "List all secrets",
                                    "List all stored secrets (without displaying sensitive data).",
                                    cli::AnyArgs(), runSecretList));
  // This field list is help text written by hand and has to match the keys that secretSummaryJson
  // writes.
  addJsonFlag(list, JsonShape::Array,
              "name, type, description, tags, created, updated, access_count",
              "never a value, not even masked");
  auto& del =
      c->Add(newSubcommand("delete <name>", "Delete a secret", "Permanently delete a secret.",
                           cli::ExactArgs(1), runSecretDelete));
  del.aliases = {"remove", "rm"};
  del.Flags().Bool("yes", "y", false, "Delete without asking");
  del.complete_args = completeSecretNames;
  auto& tag = c->Add(newSubcommand(
      "tag <name> <tags...>", "Add or update tags for a secret",
      "Add or update tags for an existing secret. Tags help organize and find secrets.",
      cli::MinimumNArgs(2), runSecretTag));
  tag.example = kTagExample;
  tag.complete_args = completeSecretNames;
  addSecretToolCommands(*c);
  return c;
}

}  // namespace torvane::cmd
