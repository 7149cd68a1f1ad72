#include "secrets/encryption.hpp"

#include <fmt/core.h>

#include <optional>
#include <utility>

#include "core/error_format.hpp"
#include "core/strings.hpp"
#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "platform/secret_memory.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/armor.hpp"
#include "secrets/age/keylist.hpp"
#include "secrets/age/passphrase.hpp"
#include "secrets/age/ssh.hpp"
#include "secrets/age/x25519.hpp"
#include "secrets/ssh/key_file.hpp"

namespace torvane::secrets {

struct Encryptor::Impl {
  EncryptionType type;
  std::string password;  // "password" method, unless opened with a kept file key
  std::unique_ptr<age::Recipient> recipient;
  std::unique_ptr<age::Identity> identity;
  std::optional<age::FileKey> given_key;  // NewFileKeyEncryptor, NewSSHFileKeyEncryptor
  // The unlock asked for something a session may spare (see FileKey()): `kept` is recorded.
  bool session_key = false;
  // The file key and header of the file last read or written. With the password method a
  // leaked file key opens every later version until the password changes; in exchange a save
  // costs no scrypt (the stanza is written again unchanged). The ssh method wraps a fresh
  // file key at each save and only records it.
  std::optional<age::KeptHeader> kept;
  // Set when the recipient is not the identity's own: encrypting to it would hand the
  // database to a key that may be nobody's, so every save is refused.
  Error recipient_mismatch;

  ~Impl() {
    platform::Wipe(password.data(), password.size());
    if (given_key) platform::Wipe(given_key->data(), given_key->size());
  }

  Result<std::string> encryptBinary(std::string_view plaintext) {
    if (type != kEncryptionPassword) {
      if (!session_key) return age::Encrypt(plaintext, {recipient.get()});
      age::KeptHeader made;
      auto out = age::Encrypt(plaintext, {recipient.get()}, &made);
      if (out) kept = std::move(made);
      return out;
    }
    if (kept) return age::EncryptUnder(*kept, plaintext);
    if (password.empty()) return Fail("no password to encrypt a new database with");
    age::ScryptRecipient fresh(password, age::kScryptDefaultWorkFactor);
    age::KeptHeader made;
    auto out = age::Encrypt(plaintext, {&fresh}, &made);
    if (out) kept = std::move(made);
    return out;
  }

  Status decryptBinary(std::string_view binary, std::string* plain) {
    if (!session_key) return age::DecryptTo(binary, {identity.get()}, plain);
    age::KeptHeader opened;
    // A file saved by another run under the header this one opened (saves keep it) has the
    // same file key: its MAC was checked then, so reading it again derives nothing. This keeps
    // runs that take turns under the store's lock from paying one scrypt each.
    const age::FileKey* known = given_key ? &*given_key : nullptr;
    if (!known && kept && !kept->header.empty() && binary.starts_with(kept->header)) {
      known = &kept->file_key;
    }
    Status st = known ? age::DecryptWithFileKey(binary, *known, plain, &opened)
                      : age::DecryptTo(binary, {identity.get()}, plain, &opened);
    // A file key given from outside that fails the MAC is a stale key, not a damaged file.
    if (!st && given_key && Is(st.error(), age::kBadHeaderMac)) {
      return Fail(Error(st.error().Message()));
    }
    if (st) kept = std::move(opened);
    return st;
  }
};

Encryptor::Encryptor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Encryptor::Encryptor(Encryptor&&) noexcept = default;
Encryptor& Encryptor::operator=(Encryptor&&) noexcept = default;
Encryptor::~Encryptor() = default;

const EncryptionType& Encryptor::Type() const { return impl_->type; }

std::optional<age::FileKey> Encryptor::FileKey() const {
  const auto& kept = impl_->kept;
  if (!impl_->session_key || !kept) return std::nullopt;
  return kept->file_key;
}

Result<std::string> Encryptor::Encrypt(std::string_view plaintext) {
  if (!impl_->recipient_mismatch.Empty()) return Fail(impl_->recipient_mismatch);
  auto binary = impl_->encryptBinary(plaintext);
  if (!binary) {
    return WrapF(binary.error(), "failed to create encryption writer: {}",
                 binary.error().Message());
  }
  std::string armored = age::ArmorEncode(*binary);
  platform::Wipe(binary->data(), binary->size());
  return armored;
}

bool IsDamagedFile(const Error& err) {
  // A header that does not parse stays with the key errors: it is also how a stanza for
  // another kind of key, or a work factor above the limit, is refused.
  return Is(err, age::kBadArmor) || Is(err, age::kBadHeaderMac) || Is(err, age::kBadPayload);
}

Result<std::string> Encryptor::Decrypt(std::string_view data) {
  // No identity matching is what a wrong key or password looks like; a file that does not
  // parse or authenticate with the key that opened its header is damaged.
  auto failed = [](const Error& err) {
    std::string_view what = Is(err, age::kBadPayload) ? "the payload is damaged"
                            : Is(err, age::kBadHeaderMac)
                                ? "the header is damaged (its MAC differs)"
                            : IsDamagedFile(err) ? "the file is damaged"
                                                 : "failed to decrypt (wrong key/password?)";
    return WrapF(err, "{}: {}", what, err.Message());
  };
  auto binary = age::DecodeAgeFile(data);
  if (!binary) return failed(binary.error());
  std::string plain;
  auto st = impl_->decryptBinary(*binary, &plain);
  if (!st) {
    platform::Wipe(plain.data(), plain.size());
    return failed(st.error());
  }
  return plain;
}

Result<Encryptor> NewPasswordEncryptor(std::string_view password) {
  if (password.empty()) return Fail("password cannot be empty");
  auto impl = std::make_unique<Encryptor::Impl>();
  impl->type = std::string(kEncryptionPassword);
  impl->password = std::string(password);
  impl->session_key = true;
  impl->identity = std::make_unique<age::ScryptIdentity>(password, age::kScryptMaxWorkFactor);
  return Encryptor(std::move(impl));
}

Encryptor NewFileKeyEncryptor(const age::FileKey& file_key) {
  auto impl = std::make_unique<Encryptor::Impl>();
  impl->type = std::string(kEncryptionPassword);
  impl->given_key = file_key;
  impl->session_key = true;
  return Encryptor(std::move(impl));
}

namespace {

// The first recipient of the recipient list in `publicKeyPath`.
Result<age::X25519Recipient> getRecipientFromSSHKey(const std::string& publicKeyPath) {
  auto text = platform::ReadFile(publicKeyPath);
  if (!text) return WrapF(text.error(), "failed to read public key: {}", text.error().Message());
  auto list = age::ParseRecipients(*text);
  if (!list) {
    return WrapF(list.error(), "failed to parse SSH public key {} as age recipient: {}",
                 publicKeyPath, list.error().Message());
  }
  if (list->empty()) return Failf("no valid recipients found in SSH public key {}", publicKeyPath);
  return list->front();
}

// The recipient written in the "# public key:" comment of an identity file, as written;
// whether it belongs to the identity is checked by the encryptor.
Result<std::vector<age::X25519Recipient>> parseRecipientsFromIdentityFile(
    const std::string& identityPath) {
  auto text = platform::ReadFile(identityPath);
  if (!text) return Fail(text.error());
  constexpr std::string_view kPrefix = "# public key:";
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = strings::Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with(kPrefix)) continue;
    auto r = age::X25519Recipient::Parse(strings::Trim(line.substr(kPrefix.size())));
    if (!r) {
      return WrapF(r.error(), "failed to parse public key in {}: {}", identityPath,
                   r.error().Message());
    }
    return std::vector<age::X25519Recipient>{*r};
  }
  return Failf("no public key found in identity file {}", identityPath);
}

// `mismatch` is the refusal to give when the recipient is not derived from the identity.
std::unique_ptr<Encryptor::Impl> keyFileImpl(std::string_view type,
                                             std::unique_ptr<age::Identity> identity,
                                             std::unique_ptr<age::Recipient> recipient,
                                             bool matches, std::string_view mismatch) {
  auto impl = std::make_unique<Encryptor::Impl>();
  impl->type = std::string(type);
  if (!matches) {
    impl->recipient_mismatch = Error(fmt::format("{}: refusing to encrypt to it", mismatch));
  }
  impl->identity = std::move(identity);
  impl->recipient = std::move(recipient);
  return impl;
}

Result<Encryptor> newX25519Encryptor(std::string_view type, const age::X25519Identity& identity,
                                     const age::X25519Recipient& recipient,
                                     std::string_view mismatch) {
  return Encryptor(keyFileImpl(type, std::make_unique<age::X25519Identity>(identity),
                               std::make_unique<age::X25519Recipient>(recipient),
                               identity.ToRecipient().PublicKey() == recipient.PublicKey(),
                               mismatch));
}

std::string sshMismatch(const std::string& keyPath) {
  return fmt::format("the public key {}.pub does not belong to the private key {}", keyPath,
                     keyPath);
}

Result<ssh::PublicKey> readSSHPublicKey(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return WrapF(text.error(), "failed to read public key: {}", text.error().Message());
  auto pub = ssh::ParsePublicKeyLine(*text);
  if (!pub) {
    return WrapF(pub.error(), "failed to parse SSH public key {}: {}", path, pub.error().Message());
  }
  return pub;
}

struct SSHRecipient {
  // cppcheck-suppress unusedStructMember ; read through Result's operator->
  ssh::PublicKey key;
  std::unique_ptr<age::Recipient> recipient;
};

// The recipient for the OpenSSH public key in `keyPath` + ".pub".
Result<SSHRecipient> readSSHRecipient(const std::string& keyPath) {
  auto pub = readSSHPublicKey(keyPath + ".pub");
  auto recipient = pub ? age::NewSSHRecipient(*pub) : Fail(pub.error());
  if (!recipient) {
    return WrapF(recipient.error(), "failed to get recipient from SSH key: {}",
                 recipient.error().Message());
  }
  return SSHRecipient{std::move(*pub), std::move(*recipient)};
}

// An OpenSSH private key file and the OpenSSH public key beside it. The public key is read
// first, so that a missing or unusable one is reported before a passphrase is asked for.
Result<Encryptor> newOpenSSHEncryptor(const std::string& keyPath, std::string_view text,
                                      const PassphraseFn& ask) {
  auto file = ssh::ParseKeyFile(text);
  if (!file) {
    return WrapF(file.error(), "failed to parse SSH key {}: {}", keyPath, file.error().Message());
  }
  auto pub = readSSHRecipient(keyPath);
  if (!pub) return Fail(pub.error());
  std::string passphrase;
  if (file->Encrypted()) {
    if (!ask) return Fail("failed to open SSH key: it is protected by a passphrase");
    auto typed = ask(keyPath);
    if (!typed)
      return WrapF(typed.error(), "failed to read passphrase: {}", typed.error().Message());
    passphrase = std::move(*typed);
  }
  auto key = ssh::OpenKeyFile(*file, passphrase);
  platform::Wipe(passphrase.data(), passphrase.size());
  if (!key) return WrapF(key.error(), "failed to open SSH key: {}", key.error().Message());
  auto identity = age::NewSSHIdentity(*key);
  if (!identity) {
    return WrapF(identity.error(), "failed to parse SSH key: {}", identity.error().Message());
  }
  auto impl = keyFileImpl(kEncryptionSSH, std::move(*identity), std::move(pub->recipient),
                          pub->key.blob == key->public_key.blob, sshMismatch(keyPath));
  // What the passphrase unlocked, a session may keep.
  impl->session_key = file->Encrypted();
  return Encryptor(std::move(impl));
}

}  // namespace

Result<Encryptor> NewSSHEncryptor(const std::string& keyPath, const PassphraseFn& passphrase) {
  auto text = platform::ReadFile(keyPath);
  if (!text) return WrapF(text.error(), "failed to read SSH key: {}", text.error().Message());
  if (ssh::LooksLikePemKey(*text)) {
    auto enc = newOpenSSHEncryptor(keyPath, *text, passphrase);
    platform::Wipe(text->data(), text->size());
    return enc;
  }
  auto ids = age::ParseIdentities(*text);
  platform::Wipe(text->data(), text->size());
  if (!ids) {
    return WrapF(ids.error(), "failed to parse SSH key {}: {}", keyPath, ids.error().Message());
  }
  if (ids->empty()) return Failf("no valid identities found in SSH key {}", keyPath);
  auto recipient = getRecipientFromSSHKey(keyPath + ".pub");
  if (!recipient) {
    return WrapF(recipient.error(), "failed to get recipient from SSH key: {}",
                 recipient.error().Message());
  }
  return newX25519Encryptor(kEncryptionSSH, ids->front(), *recipient, sshMismatch(keyPath));
}

Result<Encryptor> NewSSHFileKeyEncryptor(const std::string& keyPath, const age::FileKey& file_key) {
  auto text = platform::ReadFile(keyPath);
  if (!text) return WrapF(text.error(), "failed to read SSH key: {}", text.error().Message());
  // Only the public part is read: it stands in for the private key in the check that the
  // ".pub" beside it is the key's own.
  auto file =
      ssh::LooksLikePemKey(*text) ? ssh::ParseKeyFile(*text) : Fail("not an OpenSSH private key");
  platform::Wipe(text->data(), text->size());
  if (!file) return WrapF(file.error(), "failed to parse SSH key: {}", file.error().Message());
  auto pub = readSSHRecipient(keyPath);
  if (!pub) return Fail(pub.error());
  auto impl = keyFileImpl(kEncryptionSSH, nullptr, std::move(pub->recipient),
                          pub->key.blob == file->public_key.blob, sshMismatch(keyPath));
  impl->given_key = file_key;
  impl->session_key = true;
  return Encryptor(std::move(impl));
}

Result<Encryptor> NewAgeEncryptor(const std::string& identityPath) {
  auto text = platform::ReadFile(identityPath);
  if (!text) {
    return WrapF(text.error(), "failed to open identity file: {}", text.error().Message());
  }
  auto ids = age::ParseIdentities(*text);
  platform::Wipe(text->data(), text->size());
  if (!ids) {
    return WrapF(ids.error(), "failed to parse identities in {}: {}", identityPath,
                 ids.error().Message());
  }
  if (ids->empty()) return Failf("no identities found in {}", identityPath);
  auto recipients = parseRecipientsFromIdentityFile(identityPath);
  if (!recipients) {
    return WrapF(recipients.error(), "failed to get recipient from identity: {}",
                 recipients.error().Message());
  }
  return newX25519Encryptor(
      kEncryptionAge, ids->front(), recipients->front(),
      fmt::format("the \"# public key:\" line of {} does not belong to the identity in that file",
                  identityPath));
}

Status GenerateAgeKey(const std::string& path) {
  auto id = age::X25519Identity::Generate();
  if (!id) return WrapF(id.error(), "failed to generate identity: {}", id.error().Message());
  std::string secret = id->String();
  std::string content = fmt::format("# created: {}\n# public key: {}\n{}\n", "generated by torvane",
                                    id->ToRecipient().String(), secret);
  // Replaced whole with mode 0600 from the start: the key is never readable by others
  // and never left half written.
  auto st = platform::ReplaceFile(path, content, platform::Protection::Private);
  platform::Wipe(secret.data(), secret.size());
  platform::Wipe(content.data(), content.size());
  if (!st) return WrapF(st.error(), "failed to write identity file: {}", st.error().Message());
  return Ok();
}

}  // namespace torvane::secrets
