/*
 * Tests the control interpreter, the Touchstone reader and the zt-emulator program. The first test
 * feeds commands in order to one Emulator, so later checks see the state that earlier lines left;
 * it then checks that malformed lines fail with an "error: " text. The Touchstone tests parse
 * text, and files written to a temporary folder. The program tests fork and exec the binary at
 * ZT_EMULATOR_PATH and talk to it through pipes, its pseudo-terminal link and its ".ctl" control
 * pipe. They check that it ends cleanly and removes the links.
 */
#include "emulator/control.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "emulator/emulator.h"
#include "emulator/test_support.h"

namespace qv::emu {
namespace {

// Magnitude, in decibels, of an amplitude ratio.
double db(cplx v) { return 20.0 * std::log10(std::abs(v)); }

TEST(Control, CommandsChangeTheConnectedDeviceAndSettings) {
  Emulator emu;
  struct Case {
    const char* line;
    std::function<bool(Emulator&)> check;
  };
  // Order matters: "faults clear" checks the fault added by the line before, and "errors default"
  // follows "errors ideal".
  const std::vector<Case> cases = {
      {"port1 short", [](Emulator& e) { return std::abs(e.deviceAt(1e9).s11 + 1.0) < 1e-12; }},
      {"port2 load", [](Emulator& e) { return std::abs(e.deviceAt(1e9).s22) < 1e-12; }},
      {"port1 open", [](Emulator& e) {
         // The default kit's open: magnitude 1, phase -0.1001 degrees at 1 GHz.
         const cplx g = e.deviceAt(1e9).s11;
         return std::abs(std::abs(g) - 1.0) < 1e-9 && std::abs(std::arg(g) * 180 / M_PI + 0.1001) < 1e-3;
       }},
      {"port1 short delay=10e-12", [](Emulator& e) {
         // The short's 10 ps one-way delay is applied twice. At 1 GHz the phase of -s11 is -360 *
         // 1e9 * 20e-12 = -7.2 degrees.
         return std::abs(std::arg(-e.deviceAt(1e9).s11) * 180 / M_PI + 7.2) < 1e-6;
       }},
      {"port2 gamma 0.5 -0.5", [](Emulator& e) { return e.deviceAt(1e9).s22 == cplx(0.5, -0.5); }},
      {"through", [](Emulator& e) { return e.deviceAt(2e9).s21 == cplx(1.0, 0.0); }},
      {"attenuator 20", [](Emulator& e) { return std::abs(db(e.deviceAt(1e9).s21) + 20.0) < 1e-9; }},
      {"amplifier 20 10 in=10 out=20", [](Emulator& e) { return std::abs(db(e.deviceAt(1e9, -30).s21) + 10.0) < 0.05; }},
      {"filter", [](Emulator& e) { return db(e.deviceAt(1e9).s21) > -1.0 && db(e.deviceAt(2e9).s21) < -30.0; }},
      {"disconnect", [](Emulator& e) { return e.connection().describe() == "port1 nothing, port2 nothing"; }},
      {"errors ideal", [](Emulator& e) { return e.errorTerms(1e9).fwd.ed == cplx(0.0, 0.0); }},
      {"errors default", [](Emulator& e) { return std::abs(e.errorTerms(1e9).fwd.ed) > 0.005; }},
      {"offsets 0.01 -0.02", [](Emulator& e) { return e.receiver().testOffsetVolts == -0.02; }},
      {"noise 0.001 7", [](Emulator& e) { return e.receiver().noiseSeed == 7; }},
      {"temperature 40", [](Emulator& e) { return e.receiver().temperatureC == 40.0; }},
      {"pacing on", [](Emulator& e) { return e.pacing().baud && e.pacing().dwell; }},
      {"fault short P 63", [](Emulator& e) { return e.faults().size() == 1; }},
      {"faults clear", [](Emulator& e) { return e.faults().empty(); }},
      {"identity serial=1234 firmware=1.0", [](Emulator& e) {
         // The serial is checked through identity() and also as text in bytes 10 to 13 of the
         // EEPROM image.
         const EepromImage im = e.eeprom();
         return e.identity().firmware == "1.0" && std::string(im.begin() + 10, im.begin() + 14) == "1234";
       }},
  };
  for (const Case& c : cases) {
    const ControlResult r = runControlCommand(emu, c.line);
    EXPECT_TRUE(r.ok) << c.line << ": " << r.text;
    EXPECT_TRUE(c.check(emu)) << c.line;
  }
  // The reasons differ: unknown command (port3, open), unknown termination, missing argument,
  // unknown errors choice, unknown setting, and fault text that is not accepted.
  for (const char* bad : {"port3 short", "port1 banana", "attenuator", "open delay=x", "errors maybe",
                          "through speed=3", "fault nonsense"}) {
    const ControlResult r = runControlCommand(emu, bad);
    EXPECT_FALSE(r.ok) << bad;
    // rfind with start 0 returning 0 means the text begins with "error: ".
    EXPECT_EQ(r.text.rfind("error: ", 0), 0u) << bad;
  }
  EXPECT_TRUE(runControlCommand(emu, "quit").quit);
  // An empty line is ignored and still reports success.
  EXPECT_TRUE(runControlCommand(emu, "").ok);
}

TEST(Touchstone, ReadsUnitsFormatsAndInterpolates) {
  // MHz, with dB and degrees. Each point is a frequency followed by S11, S21, S12 and S22 as
  // pairs.
  const std::string s2p =
      "! a two-port\n"
      "# MHZ S DB R 50\n"
      "100 -20 0  -1 -90  -1 -90  -30 45\n"
      "200 -20 0  -3 -180 -3 -180 -30 45\n";
  const TouchstoneData d = parseTouchstone(s2p, 2);
  ASSERT_EQ(d.freqHz.size(), 2u);
  EXPECT_EQ(d.freqHz[1], 200e6);
  // S21 at 100 MHz is -1 dB at -90 degrees.
  EXPECT_NEAR(std::abs(d.at(100e6)[1]), std::pow(10.0, -1.0 / 20.0), 1e-12);
  EXPECT_NEAR(std::arg(d.at(100e6)[1]) * 180 / M_PI, -90.0, 1e-9);
  // At 150 MHz, halfway between the points, the result is the average of the two complex values,
  // since real and imaginary parts are interpolated linearly.
  const cplx mid = (d.at(100e6)[1] + d.at(200e6)[1]) / 2.0;
  EXPECT_NEAR(std::abs(d.at(150e6)[1] - mid), 0.0, 1e-12);
  EXPECT_EQ(d.at(50e6)[3], d.at(100e6)[3]);  // held below the range

  const TouchstoneData one = parseTouchstone("# HZ S RI R 50\n1e6 0.5 -0.25\n2e6 0.1 0.2\n", 1);
  EXPECT_EQ(one.at(1e6)[0], cplx(0.5, -0.25));
  // With no option line the unit is GHz and the format magnitude-angle, so "1" means 1e9 Hz.
  EXPECT_EQ(parseTouchstone("1 0.5 10\n", 1).freqHz[0], 1e9);  // GHz and MA by default

  // In order: a point missing its angle, falling frequencies, non-numeric data, and Y parameters.
  for (const char* bad : {"# MHZ S MA R 50\n100 0.5\n", "# MHZ S MA R 50\n200 1 0\n100 1 0\n", "100 a b\n",
                          "# MHZ Y MA R 50\n100 1 0\n"})
    EXPECT_THROW(parseTouchstone(bad, 1), std::runtime_error) << bad;
}

TEST(Touchstone, FileDevicesOnTheEmulator) {
  const testing::TempFolder temp;
  const std::filesystem::path& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  // S21 is 0.5 at -90 degrees at 1 GHz and 0.25 at 180 degrees at 2 GHz, i.e. -0.5j and -0.25.
  std::ofstream(dir / "dut.s2p") << "# GHZ S MA R 50\n1 0.1 0 0.5 -90 0.5 -90 0.2 0\n2 0.1 0 0.25 180 0.25 180 0.2 0\n";
  std::ofstream(dir / "refl.s1p") << "# GHZ S RI R 50\n1 0.3 0.4\n";
  Emulator emu;
  EXPECT_TRUE(runControlCommand(emu, "s2p " + (dir / "dut.s2p").string()).ok);
  // Halfway between them: (-0.25 - 0.5j) / 2 = -0.125 - 0.25j.
  EXPECT_NEAR(std::abs(emu.deviceAt(1.5e9).s21 - cplx(-0.125, -0.25)), 0.0, 1e-12);
  EXPECT_TRUE(runControlCommand(emu, "port1 s1p " + (dir / "refl.s1p").string()).ok);
  // The file has one point, so its value is held at every frequency.
  EXPECT_EQ(emu.deviceAt(1e9).s11, cplx(0.3, 0.4));
  // The .s1p extension makes the data one-port, which touchstoneTwoPort refuses.
  EXPECT_FALSE(runControlCommand(emu, "s2p " + (dir / "refl.s1p").string()).ok);
}

// The stand-alone program: first line is the terminal, the device follows
// the control commands, end of input does not stop it, "quit" does.
TEST(Program, RunsWithAControlInterface) {
  const testing::TempFolder temp;
  const std::filesystem::path& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  const std::string link = (dir / "tty").string();
  // in carries the test's text to the child's standard input; out carries the child's standard
  // output back.
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child attaches its standard input and output to the pipe ends and runs the emulator.
  // Status 127 is reached only if exec fails.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execl(ZT_EMULATOR_PATH, "zt-emulator", "--link", link.c_str(), "--pacing", "off", "--errors", "ideal",
            "--serial", "2468", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Reads one byte at a time up to a newline or the end of the pipe, so a closed pipe yields
  // whatever had arrived.
  auto readLine = [&]() {
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  auto say = [&](const std::string& s) { ASSERT_EQ(::write(in[1], s.data(), s.size()), ssize_t(s.size())); };

  // The first output line is the pseudo-terminal path, and the link must already point at it.
  const std::string tty = readLine();
  EXPECT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
  ASSERT_EQ(std::filesystem::read_symlink(link).string(), tty);
  {
    PtyClient port(link);
    EXPECT_TRUE(port.probe());
    // Reading 4 bytes at address 10 returns the serial given with --serial.
    EXPECT_EQ(port.ask(PtyClient::Bytes{'P', 4, 0, 10}, 4), PtyClient::Bytes({'2', '4', '6', '8'}));
    // The level tables as the program reads them, then a one-point plan.
    std::vector<std::uint8_t> eeprom(32768, 0);
    // Addresses 1024 to 10880 are read in 78 blocks of 128 bytes, each copied to the same offset
    // of a zeroed 32768-byte image.
    for (int a = 1024; a < 11008; a += 128) {
      const auto r = port.ask(PtyClient::Bytes{'P', 128, std::uint8_t(a / 256), std::uint8_t(a % 256)}, 128);
      ASSERT_EQ(r.size(), 128u);
      std::copy(r.begin(), r.end(), eeprom.begin() + a);
    }
    ASSERT_TRUE(testing::loadPlan(port, eeprom, 500e6, 1e6, 1));
    const testing::Offsets o = testing::offsetsFromReply(port.ask("C", 6));
    // Each 'M' reply is read as four words: reference and test I, then reference and test Q. Each
    // is corrected by the offsets read with 'C', and the complex ratio test/ref gives the
    // reflection.
    auto s11 = [&]() {
      const auto r = port.ask("M", 12);
      const double ri = testing::wordVolts(r, 0, 1) - o.ref, ti = testing::wordVolts(r, 1, 1) - o.test;
      const double rq = testing::wordVolts(r, 2, 1) - o.ref, tq = testing::wordVolts(r, 3, 1) - o.test;
      return cplx(ti, tq) / cplx(ri, rq);
    };
    // The default device is the filter; connect known standards through
    // standard input.
    say("port1 short\n");
    // Each command is answered by one line on standard output, whichever way it arrived.
    EXPECT_EQ(readLine(), "ok");
    EXPECT_NEAR(std::abs(s11() + 1.0), 0.0, 1e-3);
    // ... and through the control pipe beside the link.
    {
      // The stream closes at the end of the block, so the line reaches the pipe before the answer
      // is awaited.
      std::ofstream ctl(link + ".ctl");
      ctl << "port1 load\n";
    }
    EXPECT_EQ(readLine(), "ok");
    EXPECT_NEAR(std::abs(s11()), 0.0, 1e-3);
    // End of standard input does not stop the emulator.
    ::close(in[1]);
    // A command through the pipe after the end of input: one poll reports
    // both and the input is handled first, so its answer means the end of
    // input has been seen.
    {
      std::ofstream ctl(link + ".ctl");
      ctl << "port1 short\n";
    }
    EXPECT_EQ(readLine(), "ok");
    // The emulator still answers on its terminal after its standard input has ended.
    EXPECT_TRUE(port.probe());
    {
      std::ofstream ctl(link + ".ctl");
      ctl << "quit\n";
    }
  }
  // quit answers "bye" and ends with status 0, after which both the link and the control pipe are
  // gone.
  EXPECT_EQ(readLine(), "bye");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link + ".ctl")));
  ::close(out[0]);
}

TEST(Program, EndsOnTerminationSignal) {
  const testing::TempFolder temp;
  const std::filesystem::path& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  const std::string link = (dir / "tty").string();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Standard input from /dev/null ends at once, and that does not stop the emulator, so only the
    // signal can end it.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(ZT_EMULATOR_PATH, "zt-emulator", "--link", link.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char c;
  // Waits for the first line, the terminal path, so the link exists before it is opened.
  while (::read(out[0], &c, 1) == 1 && c != '\n') {
  }
  {
    PtyClient port(link);  // with pacing on, as the run script starts it
    EXPECT_TRUE(port.probe());
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WIFEXITED means the program exited by itself on SIGTERM rather than being killed by the
  // signal; it also removed its link.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  ::close(out[0]);
}

}  // namespace
}  // namespace qv::emu
