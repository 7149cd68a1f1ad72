// age's recipient stanzas for OpenSSH keys: "ssh-ed25519" (X25519 on the key converted to
// its Montgomery form, tweaked by the key) and "ssh-rsa" (RSA-OAEP with SHA-256).
#pragma once

#include <memory>
#include <string>

#include "core/error.hpp"
#include "secrets/age/age.hpp"
#include "secrets/ssh/key_file.hpp"

namespace torvane::secrets::age {

// The recipient for an ed25519 or rsa public key. RSA keys below 2048 bits are refused.
Result<std::unique_ptr<Recipient>> NewSSHRecipient(const ssh::PublicKey& key);

// The identity for an opened ed25519 or rsa private key.
Result<std::unique_ptr<Identity>> NewSSHIdentity(const ssh::PrivateKey& key);

// The stanza tag of a key: the first four bytes of SHA-256 of its wire encoding, base64.
std::string SSHKeyTag(const ssh::PublicKey& key);

}  // namespace torvane::secrets::age
