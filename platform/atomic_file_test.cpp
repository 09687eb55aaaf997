#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

namespace qv {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv_atomic_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// Bytes a state file really holds: CR LF, Latin-1, and a NUL for good measure.
const std::string kContent = std::string("\"calfile02\"\r\n\"5\xb5m\"\r\n") + '\0' + "end\r\n";

TEST_F(AtomicFile, ReplaceWritesExactBytesAndLeavesNoTemporary) {
  const fs::path target = dir_ / "DefCal.cal";
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(target, kContent, &error)) << error;
  EXPECT_EQ(ReadWholeFile(target), kContent);

  ASSERT_TRUE(ReplaceFileAtomically(target, "short", &error)) << error;
  EXPECT_EQ(ReadWholeFile(target), "short");
  EXPECT_EQ(Names(), std::set<std::string>{"DefCal.cal"});
}

TEST_F(AtomicFile, ReplaceKeepsThePermissionsOfTheOldFile) {
  const fs::path target = dir_ / "kit.cal";
  ASSERT_TRUE(ReplaceFileAtomically(target, "old"));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileAtomically(target, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AtomicFile, FailedReplaceLeavesTheOldFile) {
  const fs::path target = dir_ / "DefCal.cal";
  ASSERT_TRUE(ReplaceFileAtomically(target, kContent));
  const auto before = Names();
  std::string error;

  // The folder does not exist: nothing can be created.
  EXPECT_FALSE(ReplaceFileAtomically(dir_ / "missing" / "DefCal.cal", "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;

  // The target is a folder: the temporary is written, the rename fails.
  fs::create_directory(dir_ / "folder.cal");
  error.clear();
  EXPECT_FALSE(ReplaceFileAtomically(dir_ / "folder.cal", "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.cal"));
  fs::remove(dir_ / "folder.cal");

  // The disk fills up while writing (a file size limit fails the write even
  // for root).
  std::fflush(nullptr);  // no buffered output may be written while the limit holds
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = old;
  tight.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  error.clear();
  const bool written = ReplaceFileAtomically(target, std::string(4096, 'x'), &error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("DefCal.cal"), std::string::npos) << error;

  EXPECT_EQ(ReadWholeFile(target), kContent);
  EXPECT_EQ(Names(), before);
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// What a save killed part-way leaves: its temporary, named after the target
// and the writer's process.
std::string Leftover(const std::string& target, pid_t writer) {
  return "." + target + ".tmp" + std::to_string(writer) + "-0-123456";
}

TEST_F(AtomicFile, TemporariesOfKilledSavesGoWithTheNextSave) {
  const pid_t ended = EndedProcess();
  const pid_t running = ::getppid();
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {Leftover("DefCal.cal", ended), true},
      {".DefCal.cal.tmp" + std::to_string(ended) + "-7-0", true},
      {Leftover("DefCal.cal", running), false},      // a save still in progress elsewhere
      {Leftover("DefCal.cal", ::getpid()), false},   // one of this process
      {Leftover("Other.cal", ended), false},         // another file's
      {".DefCal.cal.tmp" + std::to_string(ended), false},  // not a name the program makes
      {".DefCal.cal.tmpnotes", false},
      {"DefCal.cal.bak", false},
  };
  for (const auto& f : files) ASSERT_TRUE(ReplaceFileAtomically(dir_ / f.name, "x")) << f.name;

  ASSERT_TRUE(ReplaceFileAtomically(dir_ / "DefCal.cal", kContent));
  const auto names = Names();
  for (const auto& f : files) EXPECT_EQ(names.count(f.name), f.removed ? 0u : 1u) << f.name;
  EXPECT_EQ(names.size(), std::size(files) - 2 + 1);
  EXPECT_EQ(ReadWholeFile(dir_ / "DefCal.cal"), kContent);

  // Without a save, the clean-up on its own (as at start-up) does the same.
  ASSERT_TRUE(ReplaceFileAtomically(dir_ / Leftover("DefCal.cal", ended), "x"));
  RemoveStaleTemporaries(dir_ / "DefCal.cal");
  EXPECT_EQ(Names(), names);
}

TEST_F(AtomicFile, AppendCreatesAndExtends) {
  const fs::path log = dir_ / "0042-log.txt";
  std::string error;
  ASSERT_TRUE(AppendToFile(log, " \r\n", &error)) << error;
  ASSERT_TRUE(AppendToFile(log, "System Started\r\n", &error)) << error;
  EXPECT_EQ(ReadWholeFile(log), " \r\nSystem Started\r\n");

  EXPECT_FALSE(AppendToFile(dir_ / "missing" / "0042-log.txt", "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST_F(AtomicFile, ReadWholeFileFailsOnWhatIsNoFile) {
  EXPECT_FALSE(ReadWholeFile(dir_ / "absent.cal").has_value());
  EXPECT_FALSE(ReadWholeFile(dir_).has_value());
  ASSERT_TRUE(ReplaceFileAtomically(dir_ / "empty", ""));
  EXPECT_EQ(ReadWholeFile(dir_ / "empty"), "");
}

// A pipe would wait for a writer for ever, a device would never end; a name
// leading to either is refused the same way.
TEST_F(AtomicFile, ReadWholeFileOpensRegularFilesOnly) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.cal");
  for (const fs::path& p : {dir_ / "pipe", fs::path("/dev/zero"), dir_ / "zero.cal", fs::path("/dev/null")}) {
    EXPECT_FALSE(ReadWholeFile(p).has_value()) << p;
  }
  fs::create_symlink(dir_ / "empty", dir_ / "link.cal");
  ASSERT_TRUE(ReplaceFileAtomically(dir_ / "empty", kContent));
  EXPECT_EQ(ReadWholeFile(dir_ / "link.cal"), kContent);  // a link to a file is that file
}

TEST_F(AtomicFile, ReadWholeFileStopsAtTheReadersBound) {
  ASSERT_TRUE(ReplaceFileAtomically(dir_ / "f", kContent));
  const struct {
    std::size_t bound;
    bool read;
  } cases[] = {{kContent.size() + 1, true}, {kContent.size(), true}, {kContent.size() - 1, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(ReadWholeFile(dir_ / "f", c.bound).has_value(), c.read) << c.bound;

  // A huge sparse file is refused without reading it.
  {
    std::ofstream big(dir_ / "big");
  }
  fs::resize_file(dir_ / "big", std::uintmax_t{1} << 33);
  EXPECT_FALSE(ReadWholeFile(dir_ / "big").has_value());
}

}  // namespace
}  // namespace qv
