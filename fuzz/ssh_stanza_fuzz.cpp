// age files with ssh-ed25519 and ssh-rsa stanzas (and any other), decrypted with an ed25519
// and an rsa identity; the keys are those of tests/data/ssh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "age_input.hpp"
#include "secrets/age/age.hpp"
#include "secrets/age/ssh.hpp"
#include "secrets/ssh/key_file.hpp"

namespace age = torvane::secrets::age;
namespace ssh = torvane::secrets::ssh;

namespace {

constexpr std::string_view kEd25519Key =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACC+Fhg1beW1fWRv0l+KP3Xa1O3rPGJTStb4RUmWWNdlGQAAAJC+tOz3vrTs\n"
    "9wAAAAtzc2gtZWQyNTUxOQAAACC+Fhg1beW1fWRv0l+KP3Xa1O3rPGJTStb4RUmWWNdlGQ\n"
    "AAAEBaDXuTDPf+DlmzXkTUsKNADI6D3neTssZEdzxIMSJ7f74WGDVt5bV9ZG/SX4o/ddrU\n"
    "7es8YlNK1vhFSZZY12UZAAAADXBsYWluQHRvcnZhbmU=\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

constexpr std::string_view kRsaKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABBWlQgkLu\n"
    "tOdAFE9GJbe0i/AAAAEAAAAAEAAAEXAAAAB3NzaC1yc2EAAAADAQABAAABAQCeFT2u4oMR\n"
    "xEph0ZRSFFhN+WfmmtATNyVaqt/HXi42ykcuIgsQtCXUTqkZZ3PWox0PwrqtvpfeOwIwwM\n"
    "m0vrl9YkBO7Lw+Z9wE18YfuOf/31ydwEuJCB4dw7GCLo2UmFJM5jqCgt9bU7jL9JUyP2IO\n"
    "pvF4cv5wdTdUolDJqQN3l0/iuKi00sgeyMMhB4I01mYQj2hrcuIyUaT5GB7bKx3fMDGQ1z\n"
    "eF40//89m/Yf2xFQVo2IJeBvAiPauQQKaCEAFjuA9VZEUM4OAM2OBeTDCifb78qT9Saff6\n"
    "GByzfQnpWWPSDXXRJ2BEHrq9yq3g8xmvWL+wBQf7Fohd2vNPHzHHAAADwLFNBSuORR4GcY\n"
    "3NPnyC4k+X4Szd9RhkUyJQlLYiKCtBZ81a4Ismy6uvKxoUmSveTK8EsPHOiNUXujbBg18k\n"
    "aSYZEFbRHjTKQU9QNn09fkhDxhvqr7qgVJtggl6z6bFVjiUOMCfWo4nyb9Tuk2VsDjTvnI\n"
    "cCZ63QcxWcynoE43Vikay44pqD+IQgJfeeEznzNAlywi0o594lrf+lq95aLtqw3yBXU7Fi\n"
    "f7BvPgp9z0N/npxNFV5FvZu4XREwKXa+bgPjmn2TlIP0FcxczQipu89zkDWx+sl7oux//L\n"
    "A78m0ZhEm3bdHp2KlErwA2ajxUKmQS15Hpt05kQQECrv4C6DINqBbnp2psCfktsoQAmB7y\n"
    "diwdGByXQGPzE8ox8K0pByPXX7i/aV2BqZfSWPwfHpuE05LUlKZhccOa/amj4a8UZUbXz0\n"
    "O8NRhA1a58C28CZCUcR7ZlCvHHiFLvouxra63F4DASgy2o15FVIxkPsyHXJAMx74t+lgft\n"
    "ICpuB42KZ5gorzI7Bl5uNP/Ar8bI6a903qIts7RgFecxzTYfvlJeoyGkFQJo4cCEV/WEHq\n"
    "HFbhD/Gu43qGWPI3lJSvS049x+POIx7V+xodFYOrWtpEiXRZdvAoRzZyM2+pa/H0hk1n2j\n"
    "NEkGujTMytjqLIMZpe4/7feGe7ntTVq06KLwrlW2RksO6agXILdpnpjQf+Z4uTmg6j3JaU\n"
    "kZDkbHw7k1BmTxOKC3PI/ScA1MWZa0/JaPBRyhFBf18Sj1aoV8qKj3bf1DBb8WiP3N5udM\n"
    "YjMg13ET8Km6AFHAtCr0Amr4PlIJsPBgT+EihFWmHBGNJgVNJivLdldG4JXKlJbQvuNbE+\n"
    "OKL4cruj139vYNzQqPHuYAsIeEb2erqxzqvuXWb/nn/GSeLgJJJ5dQtYGGUs7hwdhW9S5F\n"
    "sQOHOaTmsGKsgBdY5R8Ue9fOduGIlyUgq2HYGWI+Bt+8bwyk2MZu1jU3IxVYa+ECuSvcsv\n"
    "w7SZOu+gToWuxcX7N2CL0mTPNdVuUlXGObi3jl9OZBOfJGMW+O2rde+nMrai0f8pTNleZo\n"
    "7MHEcKrycWOoHcDrEPOdgsqpuajMTx60BSazHwcAjfQdZYhkIyh0/5flH/UQcRqdbWxenK\n"
    "5C3ko0fCoIrVTe12NvLfIVQgECfn6lHwn8rSsrQd3Mp0qvFLXiyffxXpUb6GV9sKXo1ucU\n"
    "bk48GWHXvup0tMdEJ5heYOn9NAllIHGWrYcul/P3pkFkoXWylla++poMB3SbIwTWl0tXwo\n"
    "BIW7v9Pg==\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

std::unique_ptr<age::Identity> open(std::string_view text, std::string_view passphrase) {
  auto file = ssh::ParseKeyFile(text);
  if (!file) std::abort();
  auto key = ssh::OpenKeyFile(*file, passphrase);
  if (!key) std::abort();
  auto id = age::NewSSHIdentity(*key);
  if (!id) std::abort();
  return std::move(*id);
}

const std::vector<const age::Identity*>& identities() {
  static const auto* ed = open(kEd25519Key, "").release();
  static const auto* rsa = open(kRsaKey, "correct horse battery").release();
  static const std::vector<const age::Identity*> all{ed, rsa};
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto input = AgeFileFromInput(text);
  if (!input) return 0;
  const std::string& file = *input;
  (void)age::Decrypt(file, identities());
  return 0;
}
