#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

}  // namespace
}  // namespace qv
