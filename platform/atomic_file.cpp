#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <string_view>
#include <system_error>

namespace qv {

namespace {

std::string Reason(int err) { return std::generic_category().message(err); }

bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
  if (error) *error = what + " \"" + path.string() + "\": " + Reason(err);
  return false;
}

// Returns 0 or the errno of the failing write.
int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string TemporaryPrefix(const std::string& base) { return "." + base + ".tmp"; }

// A name no other writer uses at the same time: the process id, a counter
// and the clock, with O_EXCL catching whatever is left.
std::filesystem::path TemporaryName(const std::filesystem::path& folder, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return folder / (TemporaryPrefix(base) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                   std::to_string(ticks % 1000000));
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when the name is one of TemporaryName's for this
// base ("<prefix><pid>-<counter>-<ticks>"), else 0.
pid_t WriterOf(std::string_view name, const std::string& prefix) {
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  const std::size_t a = name.find('-');
  const std::size_t b = a == std::string_view::npos ? a : name.find('-', a + 1);
  if (b == std::string_view::npos) return 0;
  const std::string_view pid = name.substr(0, a);
  if (!AllDigits(pid) || !AllDigits(name.substr(a + 1, b - a - 1)) || !AllDigits(name.substr(b + 1))) return 0;
  if (pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::string base = target.filename().string();
  if (base.empty() || base == "." || base == "..") return;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = TemporaryPrefix(base);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t writer = WriterOf(name, prefix);
    if (writer <= 0 || writer == ::getpid() || ProcessRuns(writer)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
  }
}

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error) {
  const std::string base = target.filename().string();
  if (base.empty() || base == "." || base == "..") {
    return Fail(error, "Not a file name", target, EINVAL);
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  RemoveStaleTemporaries(target);

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(folder, base);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(error, "Cannot create a temporary file for", target, errno);

  auto abandon = [&](const std::string& what, const std::filesystem::path& path, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, what, path, err);
  };

  // The new file takes over the old one's permissions; a new file gets the
  // usual ones (0666 less the umask, as open gave it).
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);
  }
  if (const int err = WriteAll(fd, bytes)) return abandon("Cannot write", target, err);
  if (::fsync(fd) != 0) return abandon("Cannot write", target, errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon("Cannot write", target, errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon("Cannot replace", target, errno);

  // Make the rename itself survive a power cut.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(error, "Cannot open", path, errno);
  const int err = WriteAll(fd, bytes);
  const int closed = ::close(fd);
  if (err) return Fail(error, "Cannot write", path, err);
  if (closed != 0) return Fail(error, "Cannot write", path, errno);
  return true;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // Only a regular file is opened at all: opening a pipe waits for a writer,
  // opening a serial device changes its lines.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // The name may have been replaced between the look and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // A file still growing while it is read stops at the same bound.
    if (static_cast<std::size_t>(n) > maxBytes - data.size()) {
      ::close(fd);
      return std::nullopt;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace qv
