// Blowfish with the "expensive key schedule" steps that bcrypt adds (salted and unsalted
// key expansion); only bcrypt_pbkdf uses it.
#pragma once

#include <cstdint>
#include <string_view>

namespace torvane::secrets::ssh {

class Blowfish {
 public:
  // The initial state (hex digits of pi), before any key is mixed in.
  Blowfish();
  ~Blowfish();
  Blowfish(const Blowfish&) = delete;
  Blowfish& operator=(const Blowfish&) = delete;

  // `key` and `salt` must not be empty.
  // Mixes `key` into the state without salt: plain Blowfish key setup when called once on
  // a fresh state.
  void Expand0(std::string_view key);
  // Mixes `key` in while feeding `salt` through the re-keying encryptions.
  void ExpandWithSalt(std::string_view salt, std::string_view key);

  // Encrypts one 64-bit block given as its two big-endian halves.
  void Encrypt(uint32_t* left, uint32_t* right) const;

 private:
  uint32_t f(uint32_t x) const;

  uint32_t p_[18];
  uint32_t s_[4][256];
};

}  // namespace torvane::secrets::ssh
