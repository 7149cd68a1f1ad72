#include "platform/mapped_file.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include "platform/fs.hpp"
#include "platform/unique_fd.hpp"

namespace torvane::platform {

namespace {

// Live mappings, read by the SIGBUS handler. Fixed slots of atomics: the handler may run at any
// moment, so it only reads plain words.
constexpr int kSlots = 64;
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};
Slot g_slots[kSlots];
std::atomic<bool> g_in_use[kSlots];
struct sigaction g_previous_bus {};
std::once_flag g_handler_once;
uintptr_t g_page_size = 4096;

void onSigbus(int sig, siginfo_t* info, void* context) {
  auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
  for (auto& slot : g_slots) {
    uintptr_t b = slot.begin.load(std::memory_order_acquire);
    uintptr_t e = slot.end.load(std::memory_order_acquire);
    if (b != 0 && addr >= b && addr < e) {
      // The file shrank under the mapping: back the page with zeros and carry on; the owner
      // sees the damage flag before it trusts anything it read.
      char* page = static_cast<char*>(info->si_addr) - (addr & (g_page_size - 1));
      void* p =
          ::mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (p != MAP_FAILED) {
        slot.damaged.store(true, std::memory_order_release);
        return;
      }
    }
  }
  // Not ours: behave as if no handler had been installed.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction != nullptr)
      return g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(sig);
  }
  (void)::signal(SIGBUS, SIG_DFL);
  (void)::raise(SIGBUS);
}

void installHandler() {
  std::call_once(g_handler_once, [] {
    g_page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = onSigbus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous_bus);
  });
}

int claimSlot(const char* data, size_t size) {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (g_in_use[i].compare_exchange_strong(expected, true)) {
      g_slots[i].damaged.store(false);
      g_slots[i].end.store(reinterpret_cast<uintptr_t>(data) + size);
      g_slots[i].begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
      return i;
    }
  }
  return -1;  // unguarded: still correct, only a shrinking file would then raise SIGBUS
}

}  // namespace

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    slot_ = other.slot_;
    path_ = std::move(other.path_);
    other.data_ = nullptr;
    other.size_ = 0;
    other.slot_ = -1;
  }
  return *this;
}

void MappedFile::release() {
  if (slot_ >= 0) {
    g_slots[slot_].begin.store(0, std::memory_order_release);
    g_slots[slot_].end.store(0);
    g_in_use[slot_].store(false);
    slot_ = -1;
  }
  if (data_ != nullptr && size_ > 0) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

Result<MappedFile> MappedFile::Open(const std::string& path) {
  auto fd = OpenReadOnly(path);
  if (!fd) return Fail(fd.error());
  return FromFile(*fd, path);
}

Result<MappedFile> MappedFile::FromFile(const UniqueFd& file, const std::string& path) {
  int fd = static_cast<int>(file.native());
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(SysError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(SysError("read", path, EISDIR));
  MappedFile m;
  m.path_ = path;
  if (st.st_size == 0) return m;
  installHandler();
  auto length = static_cast<size_t>(st.st_size);
  // Populate up front: one call instead of a page fault per 64 KiB of a file read in full.
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return Fail(SysError("read", path, errno));
  m.data_ = static_cast<const char*>(p);
  m.size_ = length;
  m.slot_ = claimSlot(m.data_, length);
  return m;
}

bool MappedFile::Damaged() const {
  return slot_ >= 0 && g_slots[slot_].damaged.load(std::memory_order_acquire);
}

Error MappedFile::DamagedError() const {
  return Error(fmt::format("read {}: file changed while being read", path_));
}

}  // namespace torvane::platform
