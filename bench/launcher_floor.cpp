// The least any plugin launcher must do for a package, as a yardstick for `torvane <cmd>`: hash
// the package file (its cache key), hash the executable with SHA-512 (the signature's message)
// and SHA-256 (its declared hash), then start it and pass its exit status on. It reads no JSON,
// decodes nothing, checks no signature and writes no cache, so a real launcher can only be
// slower; what it costs over running the executable alone is the floor for that package here.
// usage: launcher_floor PACKAGE EXECUTABLE [ARGS...]
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

struct Mapped {
  const unsigned char* data;
  size_t size;
};

Mapped mapWhole(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) std::exit(120);
  auto size = static_cast<size_t>(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED) std::exit(121);
  return {static_cast<const unsigned char*>(p), size};
}

void unmap(const Mapped& m) { munmap(const_cast<unsigned char*>(m.data), m.size); }

// The low-level calls: the one-shot SHA256() would first load libcrypto's whole algorithm table.
template <class Ctx>
void digest(const Mapped& m, int (*init)(Ctx*), int (*update)(Ctx*, const void*, size_t),
            int (*final)(unsigned char*, Ctx*)) {
  Ctx c;
  unsigned char out[SHA512_DIGEST_LENGTH];
  init(&c);
  update(&c, m.data, m.size);
  final(out, &c);
}

void sha256(const Mapped& m) { digest<SHA256_CTX>(m, SHA256_Init, SHA256_Update, SHA256_Final); }
void sha512(const Mapped& m) { digest<SHA512_CTX>(m, SHA512_Init, SHA512_Update, SHA512_Final); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Mapped pkg = mapWhole(argv[1]);
  sha256(pkg);
  unmap(pkg);
  Mapped exe = mapWhole(argv[2]);
  sha512(exe);
  sha256(exe);
  unmap(exe);

  pid_t pid = vfork();  // cppcheck-suppress vforkCalled ; how torvane starts a plugin too
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return 125;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
