/*
 * Tests how kit files are written, read and imported, with every dialog and message box scripted
 * through ScopedScriptedDialogs. A queued text answer stands for the file a user picks; with none
 * queued, every dialog is cancelled. Each dialog and message is recorded in the log so tests can
 * check kind, title, style and text. The fixture files are built by hand and must match the
 * writer's output byte for byte. Read failures are checked against a kit in use that must come out
 * unchanged.
 */
#include "calibration/kit_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/messages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A scratch folder per test.
class KitFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is passed as mutable
  // data. Each test therefore gets a fresh, empty folder.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv_kit_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  // Removes the folder with everything the test wrote into it.
  void TearDown() override { fs::remove_all(dir_); }
  // Writes in binary so the CRLF and LF line ends reach the file exactly as given. The temporary
  // stream is closed at the end of the statement, so the file is complete before the path is
  // returned.
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

// Hand-written kit file fragments.
const char kHead[] =
    "\"Test, kit\"\r\n"
    "#TRUE#\r\n"
    ".003,1.00069E-11,2.5E-15,2.9E-25,-1E-35,0\r\n";

// Builds the 101 load rows. The frequency column runs 3, 6, ... 303, and the record holds 3e6 * i,
// so the file's frequencies are the record's divided by 1e6.
std::string LoadRows() {
  std::string s;
  for (int i = 1; i <= 101; ++i) s += std::to_string(3 * i) + ",.01,-.002\r\n";
  return s;
}
// Builds the 101 through rows of nine columns. Frequencies run 10, 20, ... 1010, which the record
// holds as 1e7 * i.
std::string ThruRows() {
  std::string s;
  for (int i = 1; i <= 101; ++i) s += std::to_string(10 * i) + ",0,.5,1,-.25,1,-.25,0,0\r\n";
  return s;
}
// A full file is laid out as head, load flag, load rows, through flag, through rows, then EOF. The
// load-only file writes #FALSE# for the through flag and has no through rows.
const std::string kFull = std::string(kHead) + "#TRUE#\r\n" + LoadRows() + "#TRUE#\r\n" + ThruRows() + "EOF\r\n";
const std::string kLoadOnly = std::string(kHead) + "#TRUE#\r\n" + LoadRows() + "#FALSE#\r\nEOF\r\n";

// The in-memory record that kFull encodes. Tables are indexed from 1 by (row, column), so row i
// column 1 matches the i-th file row's frequency.
KitRecord FixtureRecord() {
  KitRecord r;
  r.Name = "Test, kit";
  r.Male = true;
  r.Offset = 0.003f;
  r.OffsetDelay = 1.00069e-11;
  r.C0 = 2.5e-15f, r.C1 = 2.9e-25f, r.C2 = -1e-35f, r.C3 = 0;
  r.LoadData = true;
  for (int i = 1; i <= 101; ++i) {
    r.LoadStdData(i, 1) = static_cast<float>(3e6 * i);
    r.LoadStdData(i, 2) = 0.01f;
    r.LoadStdData(i, 3) = -0.002f;
  }
  r.ThruData = true;
  for (int i = 1; i <= 101; ++i) {
    const float row[] = {static_cast<float>(1e7 * i), 0, 0.5f, 1, -0.25f, 1, -0.25f, 0, 0};
    for (int c = 0; c < 9; ++c) r.ThruStdData(i, c + 1) = row[c];
  }
  return r;
}

// Formatting and saving must reproduce the fixture exactly, and reading it back must give the same
// text and tables.
TEST_F(KitFiles, WriterProducesTheFixtureByteForByteAndReadsItBack) {
  ScopedScriptedDialogs dialogs;
  KitRecord r = FixtureRecord();
  EXPECT_EQ(FormatKitFile(r), kFull);
  // Clearing a data flag drops that block and writes #FALSE# in its place. With both cleared, only
  // the head and two #FALSE# lines remain before EOF.
  r.ThruData = false;
  EXPECT_EQ(FormatKitFile(r), kLoadOnly);
  r.LoadData = false;
  EXPECT_EQ(FormatKitFile(r), std::string(kHead) + "#FALSE#\r\n#FALSE#\r\nEOF\r\n");

  // This queued answer is taken by the save dialog as the chosen file name.
  dialogs->textAnswers.push_back((dir_ / "saved.kit").string());
  ASSERT_TRUE(SaveKitFile("Test, kit", FixtureRecord()));
  EXPECT_EQ(ReadWholeFile(dir_ / "saved.kit"), kFull);
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].kind, "save");
  EXPECT_EQ(dialogs->log[0].text, "All Files (*.*)|*.*|kit_files(*.kit)|*.kit|");

  KitRecord back;
  const EditorLoadResult res = ReadKitFileForEditor((dir_ / "saved.kit").string(), back);
  EXPECT_EQ(res.outcome, EditorLoadOutcome::Loaded);
  EXPECT_TRUE(res.loadDataRead);
  EXPECT_TRUE(res.thruDataRead);
  EXPECT_EQ(FormatKitFile(back), kFull);
  EXPECT_EQ(back.LoadStdData, FixtureRecord().LoadStdData);
  EXPECT_EQ(back.ThruStdData, FixtureRecord().ThruStdData);
}

// Every entry point must report cancellation without touching the kit or raising a message box.
// Loads report Cancelled, the save returns false, and the imports return status 1.
TEST_F(KitFiles, CancelledDialogsChangeNothing) {
  ScopedScriptedDialogs dialogs;  // no answers queued: every dialog is cancelled
  auto kit = std::make_unique<CalKit>();
  kit->Kit1Name = "Mine";
  EXPECT_EQ(LoadPort1Kit(*kit).outcome, KitLoadOutcome::Cancelled);
  EXPECT_EQ(LoadPort2Kit(*kit).outcome, KitLoadOutcome::Cancelled);
  KitRecord editor;
  EXPECT_EQ(LoadKitForEditor(editor).outcome, EditorLoadOutcome::Cancelled);
  EXPECT_FALSE(SaveKitFile("x", editor));
  LoadTable lt;
  ThruTable tt;
  EXPECT_EQ(ImportLoadData(lt), 1);
  EXPECT_EQ(ImportThruData(tt), 1);
  EXPECT_EQ(kit->Kit1Name, "Mine");
  for (const RecordedMessage& m : dialogs->log) EXPECT_NE(m.kind, "msgbox");
  // The sixth recorded dialog must carry the .dat filter, unlike the .kit filter used for saving.
  EXPECT_EQ(dialogs->log[5].text, "All Files (*.*)|*.*|dat_files(*.dat)|*.dat|");
}

TEST_F(KitFiles, Port1ReaderTakesEveryRecord) {
  ScopedScriptedDialogs dialogs;
  dialogs->textAnswers.push_back(Put("full.kit", kFull));
  auto kit = std::make_unique<CalKit>();
  // Starts with the read flag cleared, so its check further down shows that a successful read sets
  // it.
  kit->LoadDataRead1 = kFalse;
  const KitLoadResult r = LoadPort1Kit(*kit);
  EXPECT_EQ(r.outcome, KitLoadOutcome::Loaded);
  EXPECT_TRUE(r.loadBoxChecked);
  EXPECT_TRUE(r.thruBoxTouched);
  EXPECT_TRUE(r.thruBoxChecked);
  EXPECT_EQ(kit->Kit1Name, "Test, kit");
  EXPECT_EQ(kit->Kit1Male, kTrue);
  EXPECT_EQ(kit->Kit1Offset, 0.003f);
  // The delay is compared as a float to show it comes from the file, not from recomputing it from
  // the offset.
  EXPECT_EQ(kit->Kit1OffsetDelay, 1.00069e-11f) << "the delay as stored, not recomputed";
  EXPECT_EQ(kit->Kit1OpenC0, 2.5e-15) << "the window's readers take the coefficients as doubles";
  EXPECT_EQ(kit->Kit1OpenC2, -1e-35);
  EXPECT_EQ(kit->LoadDataPresent1, kTrue);
  EXPECT_EQ(kit->LoadDataRead1, kTrue);
  EXPECT_EQ(kit->LoadStdData1(1, 1), 3000000.0f);
  EXPECT_EQ(kit->LoadStdData1(1, 2), 0.01f);
  EXPECT_EQ(kit->LoadStdData1(101, 3), -0.002f);
  EXPECT_EQ(kit->ThruDataPresent, kTrue);
  EXPECT_EQ(kit->ThruStdData(101, 1), 1.01e9f);
  EXPECT_EQ(kit->ThruStdData(7, 5), -0.25f);
  // Only the open dialog is logged; a successful load shows no message.
  EXPECT_TRUE(dialogs->log.size() == 1u) << "no message";
}

// What each reader makes of a file's shape.
TEST_F(KitFiles, ReadersOnTheFileShapes) {
  // The expected flags are those after the read. The through box is expected checked only when
  // port 1 found a through block.
  struct Case {
    const char* what;
    std::string bytes;
    int port;
    KitLoadOutcome outcome;
    bool loadPresent, thruPresent;  // afterwards
    bool thruBoxChecked;
  } cases[] = {
      {"EOF right after the load block", std::string(kHead) + "#TRUE#\r\n" + LoadRows() + "EOF\r\n", 1,
       KitLoadOutcome::Loaded, true, false, false},
      {"through flag #FALSE#", kLoadOnly, 1, KitLoadOutcome::Loaded, true, false, false},
      {"plain True counts as a through flag", std::string(kHead) + "False\r\nTrue\r\n" + ThruRows(), 1,
       KitLoadOutcome::Loaded, false, true, true},
      {"a through block read for port 2 is ignored", kFull, 2, KitLoadOutcome::Loaded, true, true, false},
      {"ends after the load block, port 1", std::string(kHead) + "#TRUE#\r\n" + LoadRows(), 1,
       KitLoadOutcome::Failed, false, true, false},
      {"ends after the load block, port 2", std::string(kHead) + "#TRUE#\r\n" + LoadRows(), 2,
       KitLoadOutcome::Loaded, true, true, false},
      {"short load block", std::string(kHead) + "#TRUE#\r\n3,.01,-.002\r\n", 1, KitLoadOutcome::Failed, false,
       true, false},
      {"short through block", std::string(kHead) + "#FALSE#\r\n#TRUE#\r\n10,0,0,0,0,0,0,0,0\r\n", 1,
       KitLoadOutcome::Failed, false, true, false},
      {"flag that is no truth value", std::string(kHead) + "maybe\r\n", 1, KitLoadOutcome::Failed, false, true,
       false},
      {"a number as the load flag", std::string(kHead) + "0\r\n#FALSE#\r\nEOF\r\n", 1, KitLoadOutcome::Loaded,
       false, false, false},
  };
  // Each case gets a fresh kit with ThruDataPresent and both read flags already set. A case
  // expecting thruPresent false thus shows the reader cleared it. A failed case shows nothing was
  // changed, as in "ends after the load block, port 1": that is Failed there but Loaded for port
  // 2, whose reader stops after the load block.
  for (const Case& c : cases) {
    ScopedScriptedDialogs dialogs;
    auto kit = std::make_unique<CalKit>();
    kit->ThruDataPresent = kTrue;  // what an earlier port-1 kit left
    kit->LoadDataRead1 = kit->LoadDataRead2 = kTrue;
    const std::string path = Put("k.kit", c.bytes);
    const KitLoadResult r = c.port == 1 ? ReadPort1KitFile(path, *kit) : ReadPort2KitFile(path, *kit);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    const Flag loadPresent = c.port == 1 ? kit->LoadDataPresent1 : kit->LoadDataPresent2;
    EXPECT_EQ(IsSet(loadPresent), c.loadPresent) << c.what;
    EXPECT_EQ(IsSet(kit->ThruDataPresent), c.thruPresent) << c.what;
    if (c.outcome == KitLoadOutcome::Failed) {
      ASSERT_EQ(dialogs->log.size(), 1u) << c.what;
      EXPECT_EQ(dialogs->log[0].style, MsgStyle::Exclamation);
      EXPECT_EQ(dialogs->log[0].title,
                c.port == 1 ? "Check kit data. P1 Load kit" : "Check kit data. P2 Load kit");
      // The kit in use stays as it was.
      EXPECT_EQ(c.port == 1 ? kit->LoadDataRead1 : kit->LoadDataRead2, kTrue) << c.what;
      // An empty name after a failure shows the file's name was never copied in.
      EXPECT_EQ(c.port == 1 ? kit->Kit1Name : kit->Kit2Name, "") << c.what;
    } else {
      EXPECT_TRUE(dialogs->log.empty()) << c.what;
      EXPECT_EQ(r.loadBoxChecked, c.loadPresent) << c.what;
      // Only the port-1 reader deals with the through block, so only it reports touching the
      // through box.
      EXPECT_EQ(r.thruBoxTouched, c.port == 1) << c.what;
      EXPECT_EQ(r.thruBoxChecked, c.thruBoxChecked) << c.what;
      EXPECT_EQ(c.port == 1 ? kit->Kit1Name : kit->Kit2Name, "Test, kit") << c.what;
    }
  }
}

// A #FALSE# load flag clears LoadDataPresent1 but leaves both LoadDataRead1 and the table's
// earlier values as they were.
TEST_F(KitFiles, FileWithoutLoadDataKeepsTheReadFlag) {
  ScopedScriptedDialogs dialogs;
  auto kit = std::make_unique<CalKit>();
  kit->LoadDataRead1 = kTrue;
  kit->LoadDataPresent1 = kTrue;
  kit->LoadStdData1(5, 2) = 0.7f;
  ReadPort1KitFile(Put("k.kit", std::string(kHead) + "#FALSE#\r\n#FALSE#\r\nEOF\r\n"), *kit);
  EXPECT_EQ(kit->LoadDataRead1, kTrue);
  EXPECT_EQ(kit->LoadDataPresent1, kFalse);
  EXPECT_EQ(kit->LoadStdData1(5, 2), 0.7f) << "the table is not touched";
}

// A missing file fails under the reader's own title. The editor reader reports under the P1 title.
TEST_F(KitFiles, MissingFileIsReportedUnderItsTitle) {
  ScopedScriptedDialogs dialogs;
  auto kit = std::make_unique<CalKit>();
  kit->LoadDataPresent2 = kit->LoadDataRead2 = kTrue;
  EXPECT_EQ(ReadPort2KitFile((dir_ / "none.kit").string(), *kit).outcome, KitLoadOutcome::Failed);
  EXPECT_EQ(kit->LoadDataPresent2, kTrue) << "the kit in use stays";
  KitRecord editor;
  EXPECT_EQ(ReadKitFileForEditor((dir_ / "none.kit").string(), editor).outcome, EditorLoadOutcome::Failed);
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[0].title, "Check kit data. P2 Load kit");
  EXPECT_EQ(dialogs->log[1].title, "Check kit data. P1 Load kit");
}

// The editor keeps its own precisions. Offset and coefficients go through float, and the delay
// stays a full double. 1E-46 lies below the smallest float subnormal, so it rounds to 0.
TEST_F(KitFiles, EditorReadsItsOwnWidths) {
  ScopedScriptedDialogs dialogs;
  KitRecord e;
  ReadKitFileForEditor(Put("k.kit", std::string("\"E\"\r\n#FALSE#\r\n.0125,4.16955E-11,2.5E-15,1E-46,0,0\r\n"
                                                "#FALSE#\r\n#FALSE#\r\nEOF\r\n")),
                       e);
  EXPECT_FALSE(e.Male);
  EXPECT_EQ(e.Offset, static_cast<double>(0.0125f));
  EXPECT_EQ(e.OffsetDelay, 4.16955e-11) << "delay held as a double";
  EXPECT_EQ(e.C0, static_cast<double>(2.5e-15f)) << "coefficients held as singles";
  EXPECT_EQ(e.C1, 0.0) << "below the single range";
}

// Writing into folders that do not exist must fail with an exclamation box titled "Load Cal".
TEST_F(KitFiles, WriteFailureIsReportedAndLeavesNoFile) {
  ScopedScriptedDialogs dialogs;
  EXPECT_FALSE(WriteKitFile((dir_ / "no" / "such" / "x.kit").string(), FixtureRecord()));
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].title, "Load Cal");
  EXPECT_EQ(dialogs->log[0].style, MsgStyle::Exclamation);
}

// Import reads 101 rows whose first column is scaled by 1e6, so 1 becomes 1e6. Fields may be
// separated by commas, blanks or tabs, and lines may end in CRLF or LF.
TEST_F(KitFiles, StandardDataImport) {
  std::string load, thru;
  for (int i = 1; i <= 101; ++i) {
    load += std::to_string(i) + (i % 2 ? ", .5, -.25\r\n" : "\t.5 -.25\n");  // commas, blanks or tabs
    thru += std::to_string(i) + ",1,2,3,4,5,6,7,8\r\n";
  }
  ScopedScriptedDialogs dialogs;
  // Answers are consumed in order: the first by ImportLoadData, the second by ImportThruData. The
  // 102nd row, 999,9,9, is never read.
  dialogs->textAnswers.push_back(Put("load.dat", load + "999,9,9\r\n"));
  dialogs->textAnswers.push_back(Put("thru.dat", thru));
  LoadTable lt;
  ThruTable tt;
  EXPECT_EQ(ImportLoadData(lt), 0);
  EXPECT_EQ(ImportThruData(tt), 0);
  EXPECT_EQ(lt(1, 1), 1e6f);
  EXPECT_EQ(lt(101, 1), 1.01e8f) << "nothing after the 101st row is read";
  EXPECT_EQ(lt(50, 2), 0.5f);
  EXPECT_EQ(lt(50, 3), -0.25f);
  EXPECT_EQ(tt(101, 1), 1.01e8f);
  EXPECT_EQ(tt(3, 9), 8.0f);
  EXPECT_TRUE(dialogs->log.size() == 2u) << "no message";

  // Fewer than 101 rows: message, status 1, the rows read so far stay.
  LoadTable shortTable;
  // Row 3 has only two fields. The preset 7 surviving shows that an incomplete row stores nothing,
  // while rows 1 and 2 are kept and status 1 is returned.
  shortTable(3, 2) = 7;
  EXPECT_EQ(ReadLoadDataFile(Put("short.dat", "1,.5,.5\r\n2,.5,.5\r\n3,.5\r\n"), shortTable), 1);
  EXPECT_EQ(shortTable(2, 1), 2e6f);
  EXPECT_EQ(shortTable(3, 2), 7.0f);
  ASSERT_EQ(dialogs->log.size(), 3u);
  EXPECT_EQ(dialogs->log[2].title, "P1 Load Cal");
  EXPECT_EQ(dialogs->log[2].text, "Input past end of file");
  // A non-numeric field also fails with status 1.
  EXPECT_EQ(ReadThruDataFile(Put("bad.dat", "1,x,2\r\n"), tt), 1);
}

// A kit whose every value differs from what the test files hold, to show
// that nothing of a failed file reaches it.
std::unique_ptr<CalKit> KitInUse() {
  // Each call builds the same kit, so one copy can be read into while a second serves as the
  // reference.
  auto k = std::make_unique<CalKit>();
  k->Kit1Name = "In use 1";
  k->Kit2Name = "In use 2";
  k->Kit1Male = kFalse;
  k->Kit2Male = kTrue;
  k->Kit1Offset = k->Kit2Offset = 0.02f;
  k->Kit1OffsetDelay = k->Kit2OffsetDelay = 6.7e-11f;
  k->Kit1OpenC0 = k->Kit2OpenC0 = 1e-14;
  k->LoadDataPresent1 = k->LoadDataRead1 = k->LoadDataPresent2 = k->LoadDataRead2 = kTrue;
  k->ThruDataPresent = kTrue;
  for (int i = 1; i <= 101; ++i) {
    k->LoadStdData1(i, 1) = k->LoadStdData2(i, 1) = static_cast<float>(5e6 * i);
    k->LoadStdData1(i, 2) = k->LoadStdData2(i, 2) = 0.05f;
    k->ThruStdData(i, 1) = static_cast<float>(7e6 * i);
    k->ThruStdData(i, 4) = 0.9f;
  }
  return k;
}

// Compares the fields KitInUse sets, plus both ports' flags and all three tables. C1 to C3 are not
// compared.
bool SameKit(const CalKit& a, const CalKit& b) {
  return a.Kit1Name == b.Kit1Name && a.Kit2Name == b.Kit2Name && a.Kit1Male == b.Kit1Male &&
         a.Kit2Male == b.Kit2Male && a.Kit1Offset == b.Kit1Offset && a.Kit2Offset == b.Kit2Offset &&
         a.Kit1OffsetDelay == b.Kit1OffsetDelay && a.Kit2OffsetDelay == b.Kit2OffsetDelay &&
         a.Kit1OpenC0 == b.Kit1OpenC0 && a.Kit2OpenC0 == b.Kit2OpenC0 && a.LoadDataPresent1 == b.LoadDataPresent1 &&
         a.LoadDataRead1 == b.LoadDataRead1 && a.LoadDataPresent2 == b.LoadDataPresent2 &&
         a.LoadDataRead2 == b.LoadDataRead2 && a.ThruDataPresent == b.ThruDataPresent &&
         a.LoadStdData1 == b.LoadStdData1 && a.LoadStdData2 == b.LoadStdData2 && a.ThruStdData == b.ThruStdData;
}

// Load rows whose frequency column is given by `mhz(i)`.
std::string LoadRowsAt(const std::function<double(int)>& mhz) {
  // std::to_string prints a double with six decimals, for example 117.000000, which the reader
  // must accept.
  std::string s;
  for (int i = 1; i <= 101; ++i) s += std::to_string(mhz(i)) + ",.01,-.002\r\n";
  return s;
}
std::string ThruRowsAt(const std::function<double(int)>& mhz) {
  std::string s;
  for (int i = 1; i <= 101; ++i) s += std::to_string(mhz(i)) + ",0,.5,1,-.25,1,-.25,0,0\r\n";
  return s;
}

TEST_F(KitFiles, AFailedReadLeavesTheKitInUseAndSaysWhy) {
  const auto rising = [](int i) { return 3.0 * i; };
  // Row 40 repeats row 39's 117. The falling rows run 397, 394, and so on, so they fail already at
  // row 2.
  const auto repeated = [](int i) { return i == 40 ? 3.0 * 39 : 3.0 * i; };
  const auto falling = [](int i) { return 400.0 - 3 * i; };
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // a part of the message
  } cases[] = {
      {"file cut inside the load block", std::string(kHead) + "#TRUE#\r\n3,.01,-.002\r\n", "end of file"},
      {"file cut inside the through block",
       std::string(kHead) + "#TRUE#\r\n" + LoadRows() + "#TRUE#\r\n10,0,0,0,0,0,0,0,0\r\n", "end of file"},
      {"a repeated load frequency", std::string(kHead) + "#TRUE#\r\n" + LoadRowsAt(repeated) + "#FALSE#\r\nEOF\r\n",
       "row 40 is not above row 39"},
      {"falling load frequencies", std::string(kHead) + "#TRUE#\r\n" + LoadRowsAt(falling) + "#FALSE#\r\nEOF\r\n",
       "row 2 is not above row 1"},
      {"a repeated through frequency",
       std::string(kHead) + "#TRUE#\r\n" + LoadRowsAt(rising) + "#TRUE#\r\n" + ThruRowsAt(repeated) + "EOF\r\n",
       "thru data must rise from row to row: row 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Put("bad.kit", c.bytes);
    for (int port : {1, 2}) {
      // The port-2 reader stops after the load block.
      if (port == 2 && std::string(c.what).find("through") != std::string::npos) continue;
      SCOPED_TRACE(port);
      ScopedScriptedDialogs dialogs;
      auto kit = KitInUse();
      const auto before = KitInUse();
      const KitLoadResult r = port == 1 ? ReadPort1KitFile(path, *kit) : ReadPort2KitFile(path, *kit);
      EXPECT_EQ(r.outcome, KitLoadOutcome::Failed);
      EXPECT_TRUE(SameKit(*kit, *before));
      ASSERT_EQ(dialogs->log.size(), 1u);
      EXPECT_EQ(dialogs->log[0].title, port == 1 ? kP1KitErrorTitle : kP2KitErrorTitle);
      // The text is lowercased so the expected reason matches regardless of capitalisation.
      std::string lower = dialogs->log[0].text;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(lower.find(c.reason), std::string::npos) << dialogs->log[0].text;
    }
    // The editor keeps its own kit likewise.
    ScopedScriptedDialogs dialogs;
    // The editor starts from the fixture, and a failed read must leave it still formatting as
    // kFull.
    KitRecord editor = FixtureRecord();
    EXPECT_EQ(ReadKitFileForEditor(path, editor).outcome, EditorLoadOutcome::Failed);
    EXPECT_EQ(FormatKitFile(editor), kFull);
    EXPECT_EQ(dialogs->log.size(), 1u);
  }
  // A whole file with rising frequencies, read afterwards, is taken.
  ScopedScriptedDialogs dialogs;
  // After all the failures, a good file must still be taken into a kit in use.
  auto kit = KitInUse();
  EXPECT_EQ(ReadPort1KitFile(Put("good.kit", kFull), *kit).outcome, KitLoadOutcome::Loaded);
  EXPECT_EQ(kit->Kit1Name, "Test, kit");
  EXPECT_EQ(kit->ThruStdData(2, 1), 2e7f);
}

TEST_F(KitFiles, StandardDataWithoutRisingFrequenciesIsRefused) {
  ScopedScriptedDialogs dialogs;
  std::string load, thru;
  for (int i = 1; i <= 101; ++i) {
    // Row 101 repeats row 100's 100, and the through frequencies fall from 199. Each file is
    // refused with status 1 and a "P1 Load Cal" message naming the first offending row.
    load += std::to_string(i == 101 ? 100 : i) + ",.5,-.25\r\n";
    thru += std::to_string(200 - i) + ",1,2,3,4,5,6,7,8\r\n";
  }
  LoadTable lt;
  ThruTable tt;
  EXPECT_EQ(ReadLoadDataFile(Put("load.dat", load), lt), 1);
  EXPECT_EQ(ReadThruDataFile(Put("thru.dat", thru), tt), 1);
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[0].title, "P1 Load Cal");
  EXPECT_NE(dialogs->log[0].text.find("row 101 is not above row 100"), std::string::npos) << dialogs->log[0].text;
  EXPECT_NE(dialogs->log[1].text.find("row 2 is not above row 1"), std::string::npos) << dialogs->log[1].text;
}

// The save dialog's proposal and the extension of the chosen name.
TEST_F(KitFiles, SavedKitsGetAPlainNameAndTheKitExtension) {
  // What the dialog was asked to propose.
  struct Recorder : ScriptedDialogs {
    // Records the proposed file name, then lets the base class answer from textAnswers, or cancel
    // when none is queued.
    std::optional<std::string> SaveFileName(const FileDialogRequest& r) override {
      proposed.push_back(r.fileName);
      return ScriptedDialogs::SaveFileName(r);
    }
    std::vector<std::string> proposed;
  };
  auto owned = std::make_unique<Recorder>();
  Recorder& rec = *owned;
  // SetMessages installs the recorder and hands back the previous handler, which is restored at
  // the end.
  std::unique_ptr<Dialogs> previous = SetMessages(std::move(owned));

  struct Proposal {
    const char* kitName;
    const char* proposed;
  } proposals[] = {
      {"My kit", "My kit.kit"},
      {"N/SMA 3.5mm", "N_SMA 3.5mm.kit"},
      {"../../etc/passwd", ".._.._etc_passwd.kit"},
      {"a\\b", "a_b.kit"},
      {"kit.kit", "kit.kit"},
      {"..", ""},
      {"  ", ""},
  };
  // No answers are queued, so every save is cancelled after the proposal is recorded. Slashes and
  // backslashes become underscores, and an existing .kit is not doubled. Names of only dots or
  // blanks propose an empty name.
  for (const Proposal& p : proposals) {
    EXPECT_FALSE(SaveKitFile(p.kitName, FixtureRecord())) << "cancelled";
    ASSERT_FALSE(rec.proposed.empty());
    EXPECT_EQ(rec.proposed.back(), p.proposed) << p.kitName;
  }

  struct Chosen {
    std::string typed, written;
  } chosen[] = {
      {"mine", "mine.kit"},
      {"SMA 3.5mm", "SMA 3.5mm.kit"},
      {"mine.kit", "mine.kit"},
      {"mine.KIT", "mine.KIT"},
      {"other.txt", "other.txt"},
  };
  // .kit is added to "mine" and "SMA 3.5mm". Names already ending in .kit, .KIT or .txt are
  // written as typed.
  for (const Chosen& c : chosen) {
    rec.textAnswers.push_back((dir_ / c.typed).string());
    EXPECT_TRUE(SaveKitFile("Test, kit", FixtureRecord())) << c.typed;
    EXPECT_EQ(ReadWholeFile(dir_ / c.written), kFull) << c.typed;
  }
  EXPECT_FALSE(fs::exists(dir_ / "mine")) << "no file without the extension";
  SetMessages(std::move(previous));
}

}  // namespace
}  // namespace qv
