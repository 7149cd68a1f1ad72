// HTTP client throughput over loopback, and SMTP DATA encoding.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/http.hpp"
#include "net/smtp.hpp"

namespace {

// A one-thread server on a free loopback port that reads each request head and hands the
// connection to `answer`.
class LoopbackServer {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back. The
  // thread starts last, once fd_ and port_ are set. A client can connect as soon as the
  // constructor returns, because the listen backlog holds the connection until accept.
  explicit LoopbackServer(std::function<void(int)> answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
      throw std::runtime_error("bench server: cannot listen on loopback");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before shutdown wakes a blocked accept, so the loop sees it and ends. The join is
  // required: destroying a joinable std::thread terminates the program.
  ~LoopbackServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string URL() const { return fmt::format("http://127.0.0.1:{}/", port_); }

 private:
  // Serves one connection at a time: the next accept waits until answer_ has returned and the
  // socket is closed.
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      std::string head;
      // Searches everything read so far, because the blank line may be split between two reads.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      answer_(c);
      // Closing also marks the end of a body sent without a length.
      close(c);
    }
  }
  std::function<void(int)> answer_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on one thread while serve reads it on another.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string lengthReply(size_t size) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", size,
                     std::string(size, 'x'));
}

// With size 20000 and chunk 8192 the pieces are 8192, 8192 and 3616 bytes, the last announced as
// "e20". Size 0 gives just the terminating chunk. chunk must not be 0, or the loop would not
// advance.
std::string chunkedReply(size_t size, size_t chunk) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  char hex[32];
  for (size_t done = 0; done < size; done += chunk) {
    size_t n = std::min(chunk, size - done);
    (void)snprintf(hex, sizeof hex, "%zx\r\n", n);
    out += hex;
    out.append(n, 'x');
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The size is also passed to Get as the limit, so a body of exactly the limit has to be accepted.
// The server thread reads reply by reference, so it must outlive the server.
void runGet(benchmark::State& state, const std::string& reply, size_t size) {
  // Every connection gets the same bytes.
  LoopbackServer server([&reply](int c) {
    size_t off = 0;
    while (off < reply.size()) {
      // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a closed peer
      // into an error instead of a SIGPIPE.
      ssize_t n = send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  });
  // Declared after the server and so destroyed first.
  torvane::net::Client client(std::chrono::seconds(30));
  for (auto _ : state) {
    auto resp = client.Get(server.URL(), size);
    if (!resp || resp->body.size() != size) state.SkipWithError("bad response");
    benchmark::DoNotOptimize(resp);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_GetContentLength(benchmark::State& state) {
  auto size = static_cast<size_t>(state.range(0));
  runGet(state, lengthReply(size), size);
}
// Wall time is used because the server works on another thread, which this thread's CPU time would
// miss.
BENCHMARK(BM_GetContentLength)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

void BM_GetChunked(benchmark::State& state) {
  auto size = static_cast<size_t>(state.range(0));
  runGet(state, chunkedReply(size, 8192), size);
}
BENCHMARK(BM_GetChunked)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

enum Framing { kLength, kChunked, kUntilClose };

// A body far over the limit (the registry's 4 MiB): the time until it is refused, and how much
// the server got to send meanwhile (into its socket buffer, so more than the client read).
void BM_GetOversized(benchmark::State& state) {
  const auto framing = static_cast<Framing>(state.range(0));
  const std::string piece(64 << 10, 'x');
  // A chunked unit is one complete chunk: 65,536 bytes behind the size line "10000".
  const std::string unit =
      framing == kChunked ? fmt::format("{:x}\r\n{}\r\n", piece.size(), piece) : piece;
  std::string head = "HTTP/1.1 200 OK\r\n";
  if (framing == kLength) head += "Content-Length: 314572800\r\n";  // 300 MiB
  if (framing == kChunked) head += "Transfer-Encoding: chunked\r\n";
  // kUntilClose adds neither header, so only the end of the connection could end its body.
  head += "\r\n";
  std::atomic<uint64_t> sent{0};
  // An endless body, until the client hangs up.
  LoopbackServer server([&](int c) {
    send(c, head.data(), head.size(), MSG_NOSIGNAL);
    for (;;) {
      ssize_t n = send(c, unit.data(), unit.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<uint64_t>(n);
    }
  });
  torvane::net::Client client(std::chrono::seconds(30));
  for (auto _ : state) {
    auto resp = client.Get(server.URL(), size_t{4} << 20);
    // Here success is the failure: the client must refuse once the limit is passed.
    if (resp) state.SkipWithError("an endless body was accepted");
  }
  // Bytes sent over all requests, averaged per iteration and divided by 2^20.
  state.counters["server_sent_MiB_per_request"] =
      static_cast<double>(sent) / static_cast<double>(state.iterations()) / (1 << 20);
}
BENCHMARK(BM_GetOversized)->Arg(kLength)->Arg(kChunked)->Arg(kUntilClose)->UseRealTime();

void BM_EncodeData(benchmark::State& state) {
  std::string msg;
  // Mixes bare LF with CRLF endings, and every second line starts with a dot, which SMTP requires
  // to be doubled.
  while (msg.size() < (1u << 20))
    msg += "A line of an e-mail body, about seventy bytes long.\n.x\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(torvane::net::EncodeData(msg));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * msg.size()));
}
BENCHMARK(BM_EncodeData);

}  // namespace
