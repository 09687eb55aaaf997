#include "automation/link_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace qv::lib {

namespace {

speed_t BaudConstant(long baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    default: return B115200;
  }
}

class PosixPort final : public SerialPort {
 public:
  ~PosixPort() override { Close(); }

  void SetPortNumber(int n) override {
    Close();
    number_ = n;
  }
  int PortNumber() const override { return number_; }
  bool SetSettings(std::string_view s) override {
    const std::string text(s);
    long baud = 0;
    char parity = 'N';
    int data = 8, stop = 1;
    if (std::sscanf(text.c_str(), "%ld,%c,%d,%d", &baud, &parity, &data, &stop) != 4) return false;
    baud_ = baud, parity_ = parity, data_ = data, stop_ = stop;
    if (fd_ >= 0) Apply();
    return true;
  }
  void SetRtsHandshake(bool on) override {
    rts_ = on;
    if (fd_ >= 0) Apply();
  }
  // The terminal driver keeps its own buffers; there is nothing to size.
  void SetBufferSizes(int, int) override {}

  bool Open() override {
    if (fd_ >= 0) return true;
    const std::string path = PortDevicePath(number_);
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    Apply();
    return true;
  }
  void Close() override {
    if (fd_ < 0) return;
    ::close(fd_);  // releases the lock
    fd_ = -1;
  }
  bool IsOpen() const override { return fd_ >= 0; }

  int BytesWaiting() override {
    Fill();
    return static_cast<int>(buffer_.size());
  }
  std::string ReadAll() override {
    Fill();
    std::string out;
    out.swap(buffer_);
    return out;
  }
  bool Write(std::string_view bytes) override {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // The line is full: wait for room, but never forever.
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
        continue;
      }
      Vanish();
      return false;
    }
    return fd_ >= 0;
  }
  bool WaitForBytes(int ms) override {
    if (!buffer_.empty()) return true;
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    if (p.revents & POLLIN) Fill();
    // A hung-up terminal stays readable for ever and every read gives
    // nothing: take what it still held, then let the port go, or the
    // caller would poll a dead line until its time-out.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) Vanish();
    return !buffer_.empty();
  }

 private:
  void Apply() {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    cfsetispeed(&t, BaudConstant(baud_));
    cfsetospeed(&t, BaudConstant(baud_));
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= (data_ == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (parity_ == 'E' || parity_ == 'e') t.c_cflag |= PARENB;
    if (parity_ == 'O' || parity_ == 'o') t.c_cflag |= PARENB | PARODD;
    if (stop_ == 2) t.c_cflag |= CSTOPB;
    if (rts_) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // A pseudo-terminal may refuse some of these; that is not an error.
    tcsetattr(fd_, TCSANOW, &t);
  }
  // Moves every byte the terminal holds into our buffer.
  void Fill() {
    char chunk[4096];
    while (fd_ >= 0) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      // End of file or a read error: the device went away.
      if (n < 0 && errno == EIO) Vanish();
      return;
    }
  }
  void Vanish() { Close(); }

  int fd_ = -1;
  int number_ = 1;
  long baud_ = 9600;
  char parity_ = 'N';
  int data_ = 8, stop_ = 1;
  bool rts_ = false;
  std::string buffer_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeLinkPort() { return std::make_unique<PosixPort>(); }

}  // namespace qv::lib
