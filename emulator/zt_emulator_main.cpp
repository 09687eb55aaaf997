// zt-emulator: the analyser emulator as a program of its own. It prints the
// path of its pseudo-terminal on the first line of standard output and then
// takes control commands (see "help") from standard input and, when it has a
// link, from the named pipe beside it, until "quit" or a signal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/control.h"
#include "emulator/emulator.h"

namespace {

// Self-pipe: the signal handler writes one byte to the write end, and the main loop polls the read
// end, so a signal ends the loop without any other work inside the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char c = 's';
  // The result is ignored; the write end is non-blocking, so a full pipe fails at once and still
  // leaves a byte for poll to see.
  [[maybe_unused]] ssize_t r = ::write(signalPipe[1], &c, 1);
}

// Printed with controlHelp() appended for --help, and on its own after an unknown option.
const char* kUsage =
    "usage: zt-emulator [options]\n"
    "  --link PATH          make a symbolic link PATH to the pseudo-terminal\n"
    "  --control PATH       control pipe (default PATH.ctl beside the link; 'none' for no pipe)\n"
    "  --serial NNNN        serial number (default 0417)\n"
    "  --firmware X.Y       firmware version text (default 1.2)\n"
    "  --model TEXT         model text answered to *IDN? (default ZT40-22-07)\n"
    "  --device LINE        a device command, e.g. 'filter', 'port1 short', 'through'; may repeat\n"
    "                       (default: filter)\n"
    "  --errors default|ideal\n"
    "  --pacing on|off      real-time bytes and dwell (default on)\n"
    "  --fault TEXT         a fault, e.g. 'no-reply T', 'short P 63'; may repeat\n"
    "  --noise RMS_V[,SEED] --offsets REF_V,TEST_V  --temperature DEGC\n"
    "  --transcript FILE    append every command received to FILE\n"
    "  --exit-on-eof        end when standard input ends (default: keep running)\n"
    "control commands (standard input or the control pipe):\n";

struct Options {
  std::string link, control, transcript;
  bool controlGiven = false;
  bool exitOnEof = false;
  std::vector<std::string> lines;  // control commands to run before start
};

// Prints a message and returns false when the option is the last argument; every caller then exits
// with status 2.
bool needValue(int i, int argc, const char* opt) {
  if (i + 1 >= argc) {
    std::cerr << "zt-emulator: " << opt << " needs a value\n";
    return false;
  }
  return true;
}

// Turns "0.01,42" into "0.01 42", so comma-separated option values become the space-separated
// arguments of the control command.
std::string replaceComma(std::string s) {
  for (char& c : s)
    if (c == ',') c = ' ';
  return s;
}

// Reads whole lines from a descriptor; keeps the incomplete tail.
struct LineReader {
  int fd = -1;
  std::string pending;
  // Returns false at end of file.
  bool read(std::vector<std::string>& lines) {
    char buf[1024];
    // One read() per call. Zero bytes means end of file; EAGAIN and EINTR count as still open, and
    // any other error returns false like end of file. For example, "help\r\nqu" yields "help" and
    // keeps "qu" pending.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    pending.append(buf, std::size_t(n));
    std::size_t at;
    while ((at = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      pending.erase(0, at + 1);
    }
    return true;
  }
};

}  // namespace

// Parses the options into a config and a list of control lines, builds the emulator and runs those
// lines, and sets up the transcript and the signal pipe. It then starts the pseudo-terminal,
// prints its path and opens the control pipe. After that it polls stdin, the pipe and the signal
// pipe until quit, end of input with --exit-on-eof, or a signal. It returns 2 for bad options or
// lines, 1 when the setup or start fails, and 0 after a normal stop.
int main(int argc, char** argv) {
  using namespace qv::emu;
  EmulatorConfig config;
  config.pacing = Pacing::realTime();
  Options opt;
  bool deviceGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << controlHelp() << "\n";
      return 0;
    } else if (a == "--link") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.link = argv[++i];
    } else if (a == "--control") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.control = argv[++i];
      opt.controlGiven = true;
    } else if (a == "--serial") {
      if (!needValue(i, argc, argv[i])) return 2;
      config.identity.serial = argv[++i];
    } else if (a == "--firmware") {
      if (!needValue(i, argc, argv[i])) return 2;
      config.identity.firmware = argv[++i];
    } else if (a == "--model") {
      if (!needValue(i, argc, argv[i])) return 2;
      config.identity.model = argv[++i];
    } else if (a == "--device") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.lines.push_back(argv[++i]);
      deviceGiven = true;
    } else if (a == "--errors") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.lines.push_back(std::string("errors ") + argv[++i]);
    } else if (a == "--pacing") {
      if (!needValue(i, argc, argv[i])) return 2;
      // Any value other than "off" selects real time.
      config.pacing = std::string(argv[++i]) == "off" ? Pacing{} : Pacing::realTime();
    } else if (a == "--fault") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.lines.push_back(std::string("fault ") + argv[++i]);
    } else if (a == "--noise") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.lines.push_back("noise " + replaceComma(argv[++i]));
    } else if (a == "--offsets") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.lines.push_back("offsets " + replaceComma(argv[++i]));
    } else if (a == "--temperature") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.lines.push_back(std::string("temperature ") + argv[++i]);
    } else if (a == "--transcript") {
      if (!needValue(i, argc, argv[i])) return 2;
      opt.transcript = argv[++i];
    } else if (a == "--exit-on-eof") {
      opt.exitOnEof = true;
    } else {
      std::cerr << "zt-emulator: unknown option " << a << "\n" << kUsage;
      return 2;
    }
  }
  // Inserted first, and only when no --device was given, so it runs before the --errors, --fault
  // and other lines.
  if (!deviceGiven) opt.lines.insert(opt.lines.begin(), "filter");

  Emulator emu(config);
  // Each line goes through the same control-command path as the interactive ones; the first
  // failure exits with status 2 before the terminal exists.
  for (const std::string& line : opt.lines) {
    const ControlResult r = runControlCommand(emu, line);
    if (!r.ok) {
      std::cerr << "zt-emulator: " << line << ": " << r.text << "\n";
      return 2;
    }
  }

  std::ofstream transcript;
  std::mutex transcriptLock;
  if (!opt.transcript.empty()) {
    transcript.open(opt.transcript, std::ios::app);
    if (!transcript) {
      std::cerr << "zt-emulator: cannot write " << opt.transcript << "\n";
      return 2;
    }
    // Runs on the emulator's thread, hence the lock; flushing after each line keeps the file
    // current while the emulator is still running.
    emu.setCommandObserver([&](const ReceivedCommand& c) {
      std::lock_guard<std::mutex> lock(transcriptLock);
      transcript << c.text() << (c.duringSweep ? "  (during sweep)" : "") << "\n";
      transcript.flush();
    });
  }

  // The pipe is made before the handlers are installed, so the handler never writes to -1.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  // SIGPIPE is ignored below, so a write to a closed reader returns an error instead of ending the
  // process.
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string tty;
  try {
    // Returns the pseudo-terminal path; a thrown failure ends with status 1.
    tty = emu.start(opt.link);
  } catch (const std::exception& e) {
    std::cerr << "zt-emulator: " << e.what() << "\n";
    return 1;
  }
  // endl flushes, so a parent reading the first line gets the path at once.
  std::cout << tty << std::endl;

  // The control pipe lets a person change the device while another program
  // holds standard input (the run script feeds it from "tail -f /dev/null").
  std::string controlPath = opt.controlGiven ? opt.control : (opt.link.empty() ? "" : opt.link + ".ctl");
  // The pipe defaults to the link path plus ".ctl"; with no link and no --control there is none,
  // and "none" turns it off.
  if (controlPath == "none") controlPath.clear();
  LineReader pipeReader;
  int pipeKeepOpen = -1;
  if (!controlPath.empty()) {
    struct stat st {};
    // An existing path that is not a FIFO is left alone. A missing path gets a new FIFO with mode
    // 0600, and an existing FIFO is reused.
    if (::lstat(controlPath.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
      std::cerr << "zt-emulator: " << controlPath << " exists and is not a pipe; no control pipe\n";
      controlPath.clear();
    } else if (::lstat(controlPath.c_str(), &st) != 0 && ::mkfifo(controlPath.c_str(), 0600) != 0) {
      std::cerr << "zt-emulator: cannot make " << controlPath << ": " << std::strerror(errno) << "\n";
      controlPath.clear();
    } else {
      // The read end must be opened first: a non-blocking write-only open of a FIFO fails when no
      // reader has it open.
      pipeReader.fd = ::open(controlPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // A writer of our own keeps the pipe from reporting end of file each
      // time a writer closes it.
      pipeKeepOpen = ::open(controlPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      std::cerr << "zt-emulator: terminal " << tty << ", control pipe " << controlPath << "\n";
    }
  }

  LineReader stdinReader;
  stdinReader.fd = STDIN_FILENO;
  bool stdinOpen = true;
  bool quit = false;
  while (!quit) {
    // poll skips negative descriptors, so stdin drops out after end of file, and the pipe entry is
    // ignored when there is no pipe.
    pollfd fds[3] = {{signalPipe[0], POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}, {pipeReader.fd, POLLIN, 0}};
    // No timeout. EINTR is retried, and the signal's byte is then seen on the next poll.
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A signal ends the loop before any lines of this round run.
    if (fds[0].revents & POLLIN) break;
    std::vector<std::string> lines;
    // POLLHUP is included so that a hung-up stdin is read and seen as end of file.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      // Without --exit-on-eof, the emulator keeps running on the pipe and signals alone.
      if (!stdinReader.read(lines)) {
        stdinOpen = false;
        if (opt.exitOnEof) quit = true;
      }
    }
    // The result is ignored; the writer kept open here means the pipe does not report end of file.
    if (fds[2].revents & (POLLIN | POLLHUP)) pipeReader.read(lines);
    // Stdin lines run before pipe lines. A quit takes effect only after every line of this round
    // has run.
    for (const std::string& line : lines) {
      const ControlResult r = runControlCommand(emu, line);
      if (!r.text.empty()) std::cout << r.text << std::endl;
      if (r.quit) quit = true;
    }
  }

  emu.stop();
  // Only a pipe this run set up is closed and unlinked.
  if (!controlPath.empty()) {
    ::close(pipeReader.fd);
    ::close(pipeKeepOpen);
    ::unlink(controlPath.c_str());
  }
  return 0;
}
