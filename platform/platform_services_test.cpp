// Port table, data folder and the busy wait.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>

#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/serial_port.h"

namespace qv {
namespace {

// The overrides are cleared first so that the table, not a value left in the environment, decides;
// the cases cover both ends of 1 to 8, 9 to 12 and 13 to 16, and 0 and 17 fall outside and give an
// empty path.
TEST(PortTable, NumbersMapToDevicesAndTheEnvironmentOverrides) {
  unsetenv("QUORVIEW_COM1");
  unsetenv("QUORVIEW_COM16");
  const std::pair<int, const char*> table[] = {
      {1, "/dev/ttyUSB0"}, {8, "/dev/ttyUSB7"}, {9, "/dev/ttyACM0"}, {12, "/dev/ttyACM3"},
      {13, "/dev/ttyS0"},  {16, "/dev/ttyS3"},  {0, ""},             {17, ""},
  };
  for (auto [n, path] : table) EXPECT_EQ(PortDevicePath(n), path) << n;
  // An environment variable named for a number replaces that number's table entry; it is removed
  // afterwards so later tests see the table again.
  setenv("QUORVIEW_COM16", "/tmp/zt/tty", 1);
  EXPECT_EQ(PortDevicePath(16), "/tmp/zt/tty");
  unsetenv("QUORVIEW_COM16");
}

TEST(PortTable, APortWithoutDeviceDoesNotOpenAndReadsNothing) {
  // Port 5 is pointed at a path that cannot exist: valid settings are still accepted before
  // opening, but Open fails, and the closed port then reports no bytes, refuses writes and waits,
  // and rejects "fast" as settings.
  setenv("QUORVIEW_COM5", "/nonexistent/qv-tty", 1);
  auto port = MakeSerialPort();
  port->SetPortNumber(5);
  ASSERT_TRUE(port->SetSettings("115200,N,8,1"));
  EXPECT_FALSE(port->Open());
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->BytesWaiting(), 0);
  EXPECT_FALSE(port->Write("Q"));
  EXPECT_FALSE(port->WaitForBytes(5));
  EXPECT_FALSE(port->SetSettings("fast"));
  unsetenv("QUORVIEW_COM5");
}

TEST(DataFolder, RootComesFromTheEnvironment) {
  const QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const std::filesystem::path root = temp.path().toStdString();
  // Both folders are expected at fixed names under QUORVIEW_ROOT; EnsureFolder creates the folder
  // and returns false where it cannot, as under /proc.
  setenv("QUORVIEW_ROOT", root.c_str(), 1);
  EXPECT_EQ(ProgramFolder(), root / "ZT40-22-07");
  EXPECT_EQ(LibraryFolder(), root / "ZT40-22-06");
  EXPECT_TRUE(EnsureFolder(ProgramFolder()));
  EXPECT_TRUE(std::filesystem::is_directory(ProgramFolder()));
  EXPECT_FALSE(EnsureFolder("/proc/qv-cannot-exist/x"));
  unsetenv("QUORVIEW_ROOT");
}

TEST(Clock, DelayNeverReturnsEarly) {
  // Zero is included so that even a zero delay never yields a negative elapsed time.
  for (int ms : {0, 1, 7, 20}) {
    const double t0 = NowMs();
    Delay(ms);
    EXPECT_GE(NowMs() - t0, ms);
  }
}

}  // namespace
}  // namespace qv
