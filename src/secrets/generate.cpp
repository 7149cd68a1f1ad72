/*
 * Draws password characters by filling a pool with kernel random bytes, rejecting those that would
 * skew the choice and mapping the rest onto the alphabet, refilling until the length is reached.
 */
#include "secrets/generate.hpp"

#include <array>

#include "platform/random.hpp"
#include "platform/secret_memory.hpp"

namespace torvane::secrets {

std::string PasswordAlphabet(bool symbols) {
  std::string alphabet(kPasswordAlphanumerics);
  if (symbols) alphabet += kPasswordSymbols;
  return alphabet;
}

Result<std::string> GeneratePassword(size_t length, std::string_view alphabet) {
  if (alphabet.size() < 2 || alphabet.size() > 256) {
    return Fail("alphabet must have 2 to 256 characters");
  }
  // For 62 characters this is 256 - 8 = 248, so bytes 248 to 255 are skipped. For 256 characters
  // nothing is skipped.
  const size_t limit = 256 - 256 % alphabet.size();  // bytes below it map evenly
  std::string out;
  out.reserve(length);
  std::array<unsigned char, 256> pool{};
  while (out.size() < length) {
    if (auto st = platform::KernelRandom(pool.data(), pool.size()); !st) {
      // Characters drawn from earlier pools are wiped before the error is returned.
      platform::Wipe(out);
      return Fail(st.error());
    }
    for (unsigned char b : pool) {
      if (b >= limit) continue;
      out.push_back(alphabet[b % alphabet.size()]);
      if (out.size() == length) break;
    }
  }
  platform::Wipe(pool.data(), pool.size());
  return out;
}

}  // namespace torvane::secrets
