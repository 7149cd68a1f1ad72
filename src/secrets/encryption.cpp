#include "secrets/encryption.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "platform/fs.hpp"
#include "platform/replace.hpp"
#include "platform/thread_priority.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/armor.hpp"
#include "secrets/age/keylist.hpp"
#include "secrets/age/passphrase.hpp"
#include "secrets/age/ssh.hpp"
#include "secrets/age/x25519.hpp"
#include "secrets/ssh/key_file.hpp"

namespace torvane::secrets {

const ErrorKind kRecipientMismatch{"public key does not belong to the identity"};

namespace {

// Derives the scrypt wrap key for the next save on another thread, so that a run that
// unlocks and then saves pays for one scrypt in wall time instead of two. Each result
// is used for one file only; a fresh salt is drawn per derivation. The thread runs at the
// lowest priority, so that on a busy machine a command that only reads does not lose
// time to it; a save that finds it less than half done derives its own key instead of
// waiting for a thread that may be starved.
class NextWrapKey {
 public:
  NextWrapKey(std::string_view password, int work_factor)
      : total_steps_(uint64_t{2} << work_factor),
        thread_([this, password = std::string(password), work_factor]() mutable {
          platform::LowerCurrentThreadPriority();
          result_ = age::DeriveScryptWrapKey(password, work_factor, &control_);
          age::Wipe(password.data(), password.size());
          done_.store(true, std::memory_order_release);
        }) {}
  NextWrapKey(const NextWrapKey&) = delete;
  NextWrapKey& operator=(const NextWrapKey&) = delete;

  ~NextWrapKey() {
    control_.cancel.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
    if (result_ && *result_) age::Wipe((*result_)->key.data(), (*result_)->key.size());
  }

  // The derived key, or kScryptCancelled when waiting is not worth it. Call once.
  Result<age::ScryptWrapKey> Take() {
    if (!done_.load(std::memory_order_acquire) &&
        control_.steps.load(std::memory_order_relaxed) < total_steps_ / 2) {
      control_.cancel.store(true, std::memory_order_relaxed);
    }
    if (thread_.joinable()) thread_.join();
    if (!result_) return Fail(age::kScryptCancelled);  // the thread always leaves a result
    auto out = std::move(*result_);
    result_.reset();
    return out;
  }

 private:
  age::ScryptControl control_;
  std::atomic<bool> done_{false};
  uint64_t total_steps_;
  std::optional<Result<age::ScryptWrapKey>> result_;
  std::thread thread_;  // last: starts once the members it writes exist
};

}  // namespace

struct Encryptor::Impl {
  EncryptionType type;
  std::string password;  // "password" method only
  std::unique_ptr<age::Recipient> recipient;
  std::unique_ptr<age::Identity> identity;
  std::unique_ptr<NextWrapKey> next_key;
  bool save_expected = true;
  // Set when the recipient is not the identity's own: encrypting to it would hand the
  // database to a key that may be nobody's, so every save is refused.
  Error recipient_mismatch;

  ~Impl() { age::Wipe(password.data(), password.size()); }

  // The password method needs a new salt, hence a new recipient, for every file.
  std::unique_ptr<age::Recipient> recipientForNextFile() {
    if (type != kEncryptionPassword) return nullptr;
    if (next_key) {
      auto prepared = next_key->Take();
      next_key.reset();
      if (prepared) {
        auto r = std::make_unique<age::ScryptRecipient>(*prepared);
        age::Wipe(prepared->key.data(), prepared->key.size());
        return r;
      }
      // Otherwise derive here; a failure that repeats is reported from there.
    }
    return std::make_unique<age::ScryptRecipient>(password, age::kScryptDefaultWorkFactor);
  }
};

Encryptor::Encryptor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Encryptor::Encryptor(Encryptor&&) noexcept = default;
Encryptor& Encryptor::operator=(Encryptor&&) noexcept = default;
Encryptor::~Encryptor() = default;

const EncryptionType& Encryptor::Type() const { return impl_->type; }

Result<std::string> Encryptor::Encrypt(std::string_view plaintext) const {
  if (!impl_->recipient_mismatch.Empty()) return Fail(impl_->recipient_mismatch);
  auto one_time = impl_->recipientForNextFile();
  const age::Recipient* to = one_time ? one_time.get() : impl_->recipient.get();
  auto binary = age::Encrypt(plaintext, {to});
  if (!binary) {
    return WrapF(binary.error(), "failed to create encryption writer: {}",
                 binary.error().Message());
  }
  std::string armored = age::ArmorEncode(*binary);
  age::Wipe(binary->data(), binary->size());
  return armored;
}

void Encryptor::ExpectSave(bool expected) { impl_->save_expected = expected; }

Result<std::string> Encryptor::Decrypt(std::string_view data) const {
  if (impl_->type == kEncryptionPassword && impl_->save_expected && !impl_->next_key) {
    impl_->next_key = std::make_unique<NextWrapKey>(impl_->password, age::kScryptDefaultWorkFactor);
  }
  auto wrong = [](const Error& err) {
    return WrapF(err, "failed to decrypt (wrong key/password?): {}", err.Message());
  };
  auto binary = age::ArmorDecode(data);
  if (!binary) return wrong(binary.error());
  std::string plain;
  auto st = age::DecryptTo(*binary, {impl_->identity.get()}, &plain);
  if (!st) {
    age::Wipe(plain.data(), plain.size());
    if (Is(st.error(), age::kBadPayload)) {
      return WrapF(st.error(), "failed to read decrypted data: {}", st.error().Message());
    }
    return wrong(st.error());
  }
  return plain;
}

Result<Encryptor> NewPasswordEncryptor(std::string_view password) {
  if (password.empty()) return Fail("password cannot be empty");
  auto impl = std::make_unique<Encryptor::Impl>();
  impl->type = std::string(kEncryptionPassword);
  impl->password = std::string(password);
  impl->identity = std::make_unique<age::ScryptIdentity>(password, age::kScryptMaxWorkFactor);
  return Encryptor(std::move(impl));
}

namespace {

// The first recipient of the recipient list in `publicKeyPath`.
Result<age::X25519Recipient> getRecipientFromSSHKey(const std::string& publicKeyPath) {
  auto text = platform::ReadFile(publicKeyPath);
  if (!text) return WrapF(text.error(), "failed to read public key: {}", text.error().Message());
  auto list = age::ParseRecipients(*text);
  if (!list) {
    return WrapF(list.error(), "failed to parse SSH public key as age recipient: {}",
                 list.error().Message());
  }
  if (list->empty()) return Fail("no valid recipients found in SSH public key");
  return list->front();
}

// The recipient written in the "# public key:" comment of an identity file, as written;
// whether it belongs to the identity is checked by the encryptor.
Result<std::vector<age::X25519Recipient>> parseRecipientsFromIdentityFile(
    const std::string& identityPath) {
  auto text = platform::ReadFile(identityPath);
  if (!text) return Fail(text.error());
  constexpr std::string_view kPrefix = "# public key:";
  auto trim = [](std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return std::string_view();
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
  };
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with(kPrefix)) continue;
    auto r = age::X25519Recipient::Parse(trim(line.substr(kPrefix.size())));
    if (!r) return WrapF(r.error(), "failed to parse public key: {}", r.error().Message());
    return std::vector<age::X25519Recipient>{*r};
  }
  return Fail("no public key found in identity file");
}

// `mismatch` is the refusal to give when the recipient is not derived from the identity.
Encryptor newKeyFileEncryptor(std::string_view type, std::unique_ptr<age::Identity> identity,
                              std::unique_ptr<age::Recipient> recipient, bool matches,
                              std::string_view mismatch) {
  auto impl = std::make_unique<Encryptor::Impl>();
  impl->type = std::string(type);
  if (!matches) {
    impl->recipient_mismatch = Error::WithCause(
        fmt::format("{}: refusing to encrypt to it", mismatch), Error(kRecipientMismatch));
  }
  impl->identity = std::move(identity);
  impl->recipient = std::move(recipient);
  return Encryptor(std::move(impl));
}

Result<Encryptor> newX25519Encryptor(std::string_view type, const age::X25519Identity& identity,
                                     const age::X25519Recipient& recipient,
                                     std::string_view mismatch) {
  return newKeyFileEncryptor(type, std::make_unique<age::X25519Identity>(identity),
                             std::make_unique<age::X25519Recipient>(recipient),
                             identity.ToRecipient().PublicKey() == recipient.PublicKey(), mismatch);
}

std::string sshMismatch(const std::string& keyPath) {
  return fmt::format("the public key {}.pub does not belong to the private key {}", keyPath,
                     keyPath);
}

Result<ssh::PublicKey> readSSHPublicKey(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return WrapF(text.error(), "failed to read public key: {}", text.error().Message());
  auto pub = ssh::ParsePublicKeyLine(*text);
  if (!pub) return WrapF(pub.error(), "failed to parse SSH public key: {}", pub.error().Message());
  return pub;
}

// An OpenSSH private key file and the OpenSSH public key beside it. The public key is read
// first, so that a missing or unusable one is reported before a passphrase is asked for.
Result<Encryptor> newOpenSSHEncryptor(const std::string& keyPath, std::string_view text,
                                      const PassphraseFn& ask) {
  auto file = ssh::ParseKeyFile(text);
  if (!file) return WrapF(file.error(), "failed to parse SSH key: {}", file.error().Message());
  auto pub = readSSHPublicKey(keyPath + ".pub");
  auto recipient = pub ? age::NewSSHRecipient(*pub) : Fail(pub.error());
  if (!recipient) {
    return WrapF(recipient.error(), "failed to get recipient from SSH key: {}",
                 recipient.error().Message());
  }
  std::string passphrase;
  if (file->Encrypted()) {
    if (!ask) return Fail("failed to open SSH key: it is protected by a passphrase");
    auto typed = ask(keyPath);
    if (!typed)
      return WrapF(typed.error(), "failed to read passphrase: {}", typed.error().Message());
    passphrase = std::move(*typed);
  }
  auto key = ssh::OpenKeyFile(*file, passphrase);
  age::Wipe(passphrase.data(), passphrase.size());
  if (!key) return WrapF(key.error(), "failed to open SSH key: {}", key.error().Message());
  auto identity = age::NewSSHIdentity(*key);
  if (!identity) {
    return WrapF(identity.error(), "failed to parse SSH key: {}", identity.error().Message());
  }
  return newKeyFileEncryptor(kEncryptionSSH, std::move(*identity), std::move(*recipient),
                             pub->blob == key->public_key.blob, sshMismatch(keyPath));
}

}  // namespace

Result<Encryptor> NewSSHEncryptor(const std::string& keyPath, const PassphraseFn& passphrase) {
  auto text = platform::ReadFile(keyPath);
  if (!text) return WrapF(text.error(), "failed to read SSH key: {}", text.error().Message());
  if (ssh::LooksLikePemKey(*text)) {
    auto enc = newOpenSSHEncryptor(keyPath, *text, passphrase);
    age::Wipe(text->data(), text->size());
    return enc;
  }
  auto ids = age::ParseIdentities(*text);
  age::Wipe(text->data(), text->size());
  if (!ids) return WrapF(ids.error(), "failed to parse SSH key: {}", ids.error().Message());
  if (ids->empty()) return Fail("no valid identities found in SSH key");
  auto recipient = getRecipientFromSSHKey(keyPath + ".pub");
  if (!recipient) {
    return WrapF(recipient.error(), "failed to get recipient from SSH key: {}",
                 recipient.error().Message());
  }
  return newX25519Encryptor(kEncryptionSSH, ids->front(), *recipient, sshMismatch(keyPath));
}

Result<Encryptor> NewAgeEncryptor(const std::string& identityPath) {
  auto text = platform::ReadFile(identityPath);
  if (!text) {
    return WrapF(text.error(), "failed to open identity file: {}", text.error().Message());
  }
  auto ids = age::ParseIdentities(*text);
  age::Wipe(text->data(), text->size());
  if (!ids) return WrapF(ids.error(), "failed to parse identities: {}", ids.error().Message());
  if (ids->empty()) return Fail("no identities found in file");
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
  auto st = platform::ReplaceFile(path, content, 0600);
  age::Wipe(secret.data(), secret.size());
  age::Wipe(content.data(), content.size());
  if (!st) return WrapF(st.error(), "failed to write identity file: {}", st.error().Message());
  return Ok();
}

}  // namespace torvane::secrets
