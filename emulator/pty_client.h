#pragma once
// A plain POSIX client of a serial-line path in raw mode, for tests that talk
// to the emulator without the program's serial layer.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::emu {

class PtyClient {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit PtyClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  void send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t r = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (r > 0) {
        done += std::size_t(r);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }
  void send(const std::string& text) { send(Bytes(text.begin(), text.end())); }

  // Collects bytes until at least `count` have arrived or no byte has come
  // for `silenceMs` (the program's reply rule: the deadline is re-armed by
  // every arrival).
  Bytes read(std::size_t count, int silenceMs = 1000) {
    Bytes out;
    auto deadline = clock::now() + std::chrono::milliseconds(silenceMs);
    while (out.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left)) > 0 && (p.revents & POLLIN)) {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
          out.insert(out.end(), buf, buf + n);
          deadline = clock::now() + std::chrono::milliseconds(silenceMs);
        }
      }
    }
    return out;
  }

  // Everything already in the terminal, without waiting. After the emulator's
  // waitUntilIdle this is its whole answer: a zero poll pushes the
  // terminal's pending bytes through first.
  Bytes takeWaiting() {
    Bytes out;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      std::uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  // Everything that arrives within `ms`.
  Bytes drain(int ms) {
    Bytes out;
    const auto end = clock::now() + std::chrono::milliseconds(ms);
    while (clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
      if (::poll(&p, 1, int(std::max<long long>(left, 0))) > 0 && (p.revents & POLLIN)) {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) out.insert(out.end(), buf, buf + n);
      }
    }
    return out;
  }

  Bytes ask(const std::string& command, std::size_t count, int silenceMs = 1000) {
    send(command);
    return read(count, silenceMs);
  }
  Bytes ask(const Bytes& command, std::size_t count, int silenceMs = 1000) {
    send(command);
    return read(count, silenceMs);
  }

  // The ready probe as the program makes it: true when the answer is exactly
  // "R" or "S".
  bool probe(int silenceMs = 2000) {
    const Bytes r = ask("Q", 1, silenceMs);
    return r.size() == 1 && (r[0] == 'R' || r[0] == 'S');
  }

  int fd() const { return fd_; }

 private:
  using clock = std::chrono::steady_clock;
  int fd_ = -1;
};

}  // namespace qv::emu
