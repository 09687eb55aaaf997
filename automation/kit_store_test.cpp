// SaveKit and SelectKit: a port's kit through a kit file and back.

#include "automation/kit_store.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "automation/library_test_support.h"
#include "platform/atomic_file.h"

namespace qv::lib::testing {
namespace {

namespace fs = std::filesystem;

// Fixture for saving a kit and loading it back. Fresh() replaces the thread's context and the
// Quorlink_02 object between SaveKit and SelectKit, so whatever SelectKit leaves in the kit can
// only have come from the file.
class KitStoreTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
  }
  std::string Path(const std::string& name) const { return (fs::path(dir) / name).string(); }
  void Fresh() {
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
  }

  // A port-1 kit with load and through tables, frequencies in Hz.
  void FullPort1Kit() {
    // The load and through frequencies r * 30e6 run from 30 MHz to 3030 MHz in Hz, while the file
    // holds MHz, so a round trip scales them down and back up. The delay is the offset divided by
    // the speed of light: 0.0125 / 299792458 is about 4.17e-11 s.
    CalKit& k = st().shared.kit;
    k.Kit1Name = "N-50 male";
    k.Kit1Male = kTrue;
    k.Kit1Offset = 0.0125f;
    k.Kit1OffsetDelay = 0.0125f / 299792458.0f;
    k.Kit1OpenC0 = 2.5e-15, k.Kit1OpenC1 = -1.25e-25, k.Kit1OpenC2 = 3.75e-35, k.Kit1OpenC3 = 0;
    k.LoadDataPresent1 = kTrue;
    k.ThruDataPresent = kTrue;
    for (int r = 1; r <= 101; ++r) {
      k.LoadStdData1(r, 1) = static_cast<float>(r * 30e6);
      k.LoadStdData1(r, 2) = 0.001f * r, k.LoadStdData1(r, 3) = -0.0005f * r;
      k.ThruStdData(r, 1) = static_cast<float>(r * 30e6);
      // Each through value differs by column and row, for example 0.01*2 - 0.0001*1 = 0.0199 at
      // row 1, column 2, so a column or row read into the wrong place fails the comparison.
      for (int c = 2; c <= 9; ++c) k.ThruStdData(r, c) = 0.01f * c - 0.0001f * r;
    }
  }

  // A folder of the test's own, apart from the data folder; removed with it.
  QTemporaryDir own;
  // This initialiser reads own, so own must stay declared above dir; members are built in
  // declaration order.
  std::string dir = own.path().toStdString();
};

TEST_F(KitStoreTest, PortOneKitWithLoadAndThroughTablesRoundTrips) {
  FullPort1Kit();
  // The copy is taken before saving, because after Fresh() the comparison needs the values as they
  // were saved.
  const CalKit saved = st().shared.kit;
  ASSERT_EQ(q->SaveKit(Path("p1.kit"), 1), "OK");
  Fresh();
  ASSERT_EQ(q->SelectKit(Path("p1.kit"), 1), "OK");
  const CalKit& k = st().shared.kit;
  EXPECT_EQ(k.Kit1Name, saved.Kit1Name);
  EXPECT_TRUE(IsSet(k.Kit1Male));
  EXPECT_EQ(k.Kit1Offset, saved.Kit1Offset);
  EXPECT_EQ(k.Kit1OffsetDelay, saved.Kit1OffsetDelay);
  EXPECT_EQ(k.Kit1OpenC0, saved.Kit1OpenC0);
  EXPECT_EQ(k.Kit1OpenC1, saved.Kit1OpenC1);
  EXPECT_EQ(k.Kit1OpenC2, saved.Kit1OpenC2);
  EXPECT_TRUE(IsSet(k.LoadDataPresent1));
  // FullPort1Kit never sets LoadDataRead1, so this checks that SelectKit sets it itself.
  EXPECT_TRUE(IsSet(k.LoadDataRead1));
  EXPECT_TRUE(IsSet(k.ThruDataPresent));
  for (int r = 1; r <= 101; ++r) {
    // The table cells use a float tolerance, because they pass through the MHz scaling. The
    // singles and doubles above must come back exactly.
    for (int c = 1; c <= 3; ++c) EXPECT_FLOAT_EQ(k.LoadStdData1(r, c), saved.LoadStdData1(r, c)) << r << "," << c;
    for (int c = 1; c <= 9; ++c) EXPECT_FLOAT_EQ(k.ThruStdData(r, c), saved.ThruStdData(r, c)) << r << "," << c;
  }
}

TEST_F(KitStoreTest, PortTwoFileHasNoThroughAndPortTwoReadsOnlyTheKitOfAPortOneFile) {
  FullPort1Kit();
  ASSERT_EQ(q->SaveKit(Path("p1.kit"), 1), "OK");
  // A port-2 file: name to load table, then the end mark.
  CalKit& k = st().shared.kit;
  k.Kit2Name = "SMA", k.Kit2Male = kFalse, k.Kit2Offset = 0.005f, k.Kit2OpenC3 = 1e-45;
  k.LoadDataPresent2 = kFalse;
  ASSERT_EQ(q->SaveKit(Path("p2.kit"), 2), "OK");
  const std::string p2 = ReadWholeFile(Path("p2.kit")).value();
  // The file's last 14 characters are "#FALSE#\r\nEOF\r\n", 7 + 2 + 3 + 2. This shows that the
  // false load flag is followed directly by the end mark, with no through section.
  EXPECT_EQ(p2.substr(p2.size() - 14), "#FALSE#\r\nEOF\r\n");

  Fresh();
  st().shared.kit.ThruDataPresent = kTrue;
  ASSERT_EQ(q->SelectKit(Path("p1.kit"), 2), "OK");
  const CalKit& l = st().shared.kit;
  EXPECT_EQ(l.Kit2Name, "N-50 male");
  EXPECT_TRUE(IsSet(l.Kit2Male));
  EXPECT_TRUE(IsSet(l.LoadDataPresent2));
  EXPECT_FLOAT_EQ(l.LoadStdData2(101, 1), 101 * 30e6f);
  // After Fresh() the port-1 name is empty. It stays empty, so the port-1 file's data went only to
  // port 2's fields.
  EXPECT_TRUE(l.Kit1Name.empty());
  EXPECT_TRUE(IsSet(l.ThruDataPresent));  // port 2 never touches the through
}

// Only a whole file changes the kit: a short or damaged one leaves every
// kit variable as it was, and a missing one answers "Error" silently.
TEST_F(KitStoreTest, DamagedOrMissingFileLeavesTheKitIntact) {
  FullPort1Kit();
  ASSERT_EQ(q->SaveKit(Path("p1.kit"), 1), "OK");
  const std::string whole = ReadWholeFile(Path("p1.kit")).value();
  const size_t thruStart = whole.find("#TRUE#", whole.find("#TRUE#") + 6);
  // Lines: 0 name, 1 sex, 2 offset, delay and C0..C3, 3 load flag, 4-104 load
  // rows, 105 through flag, 106-206 through rows, 207 the end mark.
  auto withField = [&](size_t line, size_t field, const std::string& text) {
    std::vector<std::string> lines;
    // Splits the file into lines without their "\r\n". Because the file ends in "\r\n", the loop
    // stops with a == size and adds no empty last line.
    for (size_t a = 0, b; a < whole.size(); a = b + 2)
      lines.push_back(whole.substr(a, (b = whole.find("\r\n", a)) - a));
    std::vector<std::string> fields;
    for (size_t a = 0, b = 0; b != std::string::npos; a = b + 1)
      fields.push_back(lines[line].substr(a, (b = lines[line].find(',', a)) - a));
    fields[field] = text;
    lines[line].clear();
    // Rejoins the fields with commas. withField(2, 0, "NaN") therefore returns the whole file with
    // only the offset replaced.
    for (size_t i = 0; i < fields.size(); ++i) lines[line] += (i ? "," : "") + fields[i];
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"cut inside the load table", whole.substr(0, whole.size() / 4)},
      {"cut inside the through table", whole.substr(0, thruStart + 500)},
      {"text for a coefficient", "\"k\"\r\n#TRUE#\r\n0,0,\"x\",0,0,0\r\n#FALSE#\r\n#FALSE#\r\nEOF\r\n"},
      {"empty file", ""},
      {"offset not a number", withField(2, 0, "NaN")},
      {"infinite delay", withField(2, 1, "Inf")},
      {"infinite coefficient", withField(2, 4, "-Inf")},
      {"load value not a number", withField(50, 2, "NaN")},
      {"infinite through value", withField(150, 6, "Inf")},
      {"load frequency beyond a single once in Hz", withField(104, 0, "1E+36")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    CalKit& k = st().shared.kit;
    // These starting values differ from FullPort1Kit's. Any one overwritten by a partly read file
    // shows up in the checks below.
    k.Kit1Name = "old", k.Kit1OpenC0 = 7e-15, k.LoadDataPresent1 = kFalse, k.ThruDataPresent = kFalse;
    k.LoadStdData1(1, 1) = 5;
    ASSERT_TRUE(ReplaceFileAtomically(Path("bad.kit"), c.text));
    EXPECT_EQ(q->SelectKit(Path("bad.kit"), 1), "Error");
    EXPECT_EQ(k.Kit1Name, "old");
    EXPECT_EQ(k.Kit1OpenC0, 7e-15);
    EXPECT_FALSE(IsSet(k.LoadDataPresent1));
    EXPECT_FALSE(IsSet(k.ThruDataPresent));
    EXPECT_EQ(k.LoadStdData1(1, 1), 5);
  }
  EXPECT_EQ(q->SelectKit(Path("missing.kit"), 1), "Error");
  // A missing file shows no message to the user; it only answers "Error".
  EXPECT_TRUE(Messages().empty());
}

TEST_F(KitStoreTest, PortOneFileWithoutThroughClearsTheThroughFlag) {
  FullPort1Kit();
  // The kit is saved with the through flag false, so the file ends after the load table.
  st().shared.kit.ThruDataPresent = kFalse;
  ASSERT_EQ(q->SaveKit(Path("p1.kit"), 1), "OK");
  Fresh();
  st().shared.kit.ThruDataPresent = kTrue;
  ASSERT_EQ(q->SelectKit(Path("p1.kit"), 1), "OK");
  EXPECT_FALSE(IsSet(st().shared.kit.ThruDataPresent));
}

TEST_F(KitStoreTest, WriteFailureAnswersWithTheReason) {
  // The folder does not exist, so the write fails. rfind with position 0 tests only that the reply
  // starts with the prefix.
  const std::string reply = q->SaveKit(Path("no/folder/p1.kit"), 1);
  EXPECT_EQ(reply.rfind("Error writing file ", 0), 0u) << reply;
}

}  // namespace
}  // namespace qv::lib::testing
