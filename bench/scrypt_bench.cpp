// scrypt at age's parameters (r = 8, p = 1, 32-byte key): our ROMix against libcrypto's
// EVP_PBE_scrypt. Process CPU time includes the thread that faults the array in.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdint>
#include <string>

#include "secrets/age/scrypt.hpp"

namespace {

// Derives a key from the same pass phrase and salt with two scrypt implementations, so their times
// can be compared directly. The benchmark argument is the exponent of the cost N: 14 gives 16,384
// and 18 gives 262,144. A failed derivation marks the run as an error.
const std::string kPassword = "benchmark pass phrase";
const std::string kSalt = "age-encryption.org/v1/scrypt0123456789abcdef";

void BM_OurScrypt(benchmark::State& state) {
  uint64_t n = uint64_t{1} << state.range(0);
  for (auto _ : state) {
    auto key = torvane::secrets::age::Scrypt(kPassword, kSalt, n, 8, 1, 32);
    if (!key) state.SkipWithError(key.error().Message().c_str());
    benchmark::DoNotOptimize(key);
  }
}

void BM_LibcryptoScrypt(benchmark::State& state) {
  uint64_t n = uint64_t{1} << state.range(0);
  unsigned char key[32];
  for (auto _ : state) {
    // The 2 GiB argument is a memory limit. scrypt needs about 128 * r * N bytes, which is 256 MiB
    // at the larger N, so the limit is not reached.
    int ok = EVP_PBE_scrypt(kPassword.data(), kPassword.size(),
                            reinterpret_cast<const unsigned char*>(kSalt.data()), kSalt.size(), n,
                            8, 1, uint64_t{1} << 31, key, sizeof key);
    if (ok != 1) state.SkipWithError("EVP_PBE_scrypt failed");
    benchmark::DoNotOptimize(key);
  }
}

BENCHMARK(BM_OurScrypt)->Arg(14)->Arg(18)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LibcryptoScrypt)
    ->Arg(14)
    ->Arg(18)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
