// The library's cal-kit window: typed values through Apply, kit files loaded
// in the window, the port-2 load-data question, and SelectKit "?".

#include "automation/windows/cal_kit_window.h"

#include <stdlib.h>
#include <unistd.h>

#include <QDialog>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <optional>

#include "automation/kit_store.h"
#include "automation/library_test_support.h"
#include "automation/windows/window_host.h"
#include "calibration/kit_files.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"

namespace qv::lib::testing {
namespace {

namespace fs = std::filesystem;

// The rules for typed values, as both cal-kit windows read their boxes.
TEST(KitEntries, TypedValuesReadAsTheirLeadingNumber) {
  enum Field { Offset, Coefficient };
  // "12.5mm" and "12.5" both read as 12.5 mm, which is 0.0125 m. "1,5" reads only its leading 1,
  // giving 0.001. "abc" and "" give 0. An offset of 1e50 is beyond the float field, while a
  // coefficient of 1e300 still fits a double and only 1e400 is refused.
  struct Case {
    Field field;
    const char* text;
    std::optional<double> value;  // metres for an offset; nullopt: beyond the field, the old value stays
  } cases[] = {
      {Offset, "12.5mm", 0.0125},
      {Offset, "12.5", 0.0125},
      {Offset, "abc", 0},
      {Offset, "", 0},
      {Offset, "-3.5 mm", -0.0035},
      {Offset, "1e3", 1},
      {Offset, "1,5", 0.001},
      {Offset, "1e50", std::nullopt},
      {Offset, "1e400", std::nullopt},
      {Coefficient, "2.5E-15", 2.5e-15},
      {Coefficient, "2.5e-15F", 2.5e-15},
      {Coefficient, "-1.25E-27", -1.25e-27},
      {Coefficient, "x1", 0},
      {Coefficient, "1e300", 1e300},
      {Coefficient, "1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.field == Offset) {
      const std::optional<KitOffset> k = KitOffsetFromText(c.text);
      ASSERT_EQ(k.has_value(), c.value.has_value());
      if (!k) continue;
      // The offset is stored as a float, so the expected metres are narrowed the same way before
      // comparing.
      EXPECT_EQ(k->Offset, static_cast<float>(*c.value));
      // The delay is the offset divided by the speed of light: 0.0125 m gives about 41.7 ps.
      EXPECT_EQ(k->Delay, static_cast<float>(k->Offset / 299792458.0));
    } else {
      const std::optional<double> v = KitCoefficientFromText(c.text);
      ASSERT_EQ(v.has_value(), c.value.has_value());
      if (v) {
        EXPECT_EQ(*v, *c.value);
      }
    }
  }
}

TEST(KitEntries, BoxesShowMillimetresAndCoefficientsInTheirMasks) {
  // Offsets show as millimetres with two decimals. Coefficients show a one-decimal mantissa and a
  // signed two-digit exponent, so -1.25E-27 shows as -1.3E-27.
  EXPECT_EQ(KitOffsetText(0.0125f), "12.50");
  EXPECT_EQ(KitOffsetText(0), "0.00");
  EXPECT_EQ(KitOffsetText(-0.001f), "-1.00");
  EXPECT_EQ(KitCoefficientText(2.5e-15), "2.5E-15");
  EXPECT_EQ(KitCoefficientText(0), "0.0E+00");
  EXPECT_EQ(KitCoefficientText(-1.25e-27), "-1.3E-27");
}

// Scripted dialogs that also keep the folder each file dialog starts in.
class FolderRecordingDialogs : public ScriptedDialogs {
 public:
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override {
    // Records the starting folder before the scripted answer is taken, so a test can check where
    // every dialog opened.
    folders.push_back(r.initialDir);
    return ScriptedDialogs::OpenFileName(r);
  }
  std::vector<std::string> folders;
};

class CalKitWindowTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // These tests drive real windows, so they need windows to be shown.
    ASSERT_TRUE(WindowsShown());
    st().shared.link.CommPort = 3;  // the window opens only with an instrument
  }
  // Removes the driver so that no later test runs this test's window actions.
  void TearDown() override { SetWindowDriver({}); }
  std::string Path(const std::string& name) const { return (fs::path(dir) / name).string(); }
  // Writes the file into the test's own folder and returns its full path for the scripted file
  // dialogs.
  std::string Put(const std::string& name, const std::string& text) {
    EXPECT_TRUE(ReplaceFileAtomically(Path(name), text));
    return Path(name);
  }
  // Gives each case a new context and library object, and so a fresh kit. The port number is set
  // again because the reset context drops it.
  void Fresh() {
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    st().shared.link.CommPort = 3;
  }
  CalKit& kit() { return st().shared.kit; }
  // The message boxes shown (the file dialogs left out).
  std::vector<std::string> Said() {
    std::vector<std::string> out;
    // Keeps only message boxes, as "style|title|text", so the file dialogs a load opens do not
    // count.
    for (const RecordedMessage& m : dialogs->log)
      if (m.kind == "msgbox") out.push_back(std::string(StyleName(m.style)) + "|" + m.title + "|" + m.text);
    return out;
  }

  // SelectKit "?" with `act` as the operator; the window is closed with Exit
  // unless `act` closed it.
  std::string Operate(const std::function<void(CalKitForm&)>& act) {
    bool shown = false;
    // The driver runs while the window is shown modally. It records whether the window was
    // visible, lets `act` operate it, and presses Exit if the window is still open so that
    // SelectKit can return.
    SetWindowDriver([&](QDialog& d) {
      shown = d.isVisible();
      auto& w = dynamic_cast<CalKitForm&>(d);
      act(w);
      if (w.isVisible()) w.Command3->Press();
    });
    const std::string reply = q->SelectKit("?", 1);
    SetWindowDriver({});
    // Either the window really appeared, or the reply says there was no instrument.
    EXPECT_TRUE(shown || reply == "Error");
    return reply;
  }

  // A port-1 kit with load and through tables, frequencies in Hz.
  void FullPort1Kit() {
    CalKit& k = kit();
    k.Kit1Name = "N-50 male";
    k.Kit1Male = kTrue;
    k.Kit1Offset = 0.0125f;
    k.Kit1OffsetDelay = 0.0125f / 299792458.0f;
    k.Kit1OpenC0 = 2.5e-15, k.Kit1OpenC1 = -1.25e-25, k.Kit1OpenC2 = 3.75e-35, k.Kit1OpenC3 = 0;
    k.LoadDataPresent1 = k.LoadDataRead1 = kTrue;
    k.ThruDataPresent = kTrue;
    // 101 rows at r × 30 MHz in Hz, so row 101 is 3.03 GHz. The through table has nine columns,
    // each with a small slope across the rows.
    for (int r = 1; r <= 101; ++r) {
      k.LoadStdData1(r, 1) = static_cast<float>(r * 30e6);
      k.LoadStdData1(r, 2) = 0.001f * r, k.LoadStdData1(r, 3) = -0.0005f * r;
      k.ThruStdData(r, 1) = static_cast<float>(r * 30e6);
      for (int c = 2; c <= 9; ++c) k.ThruStdData(r, c) = 0.01f * c - 0.0001f * r;
    }
  }

  // A 101-row load-standard file: MHz, re, im.
  static std::string LoadDataText(int rows = 101) {
    std::string t;
    // Frequencies are written in MHz with a constant reflection of 0.01 - j0.02. Fewer than 101
    // rows makes a file that the reader refuses.
    for (int r = 1; r <= rows; ++r) t += std::to_string(r * 30) + ",0.01,-0.02\r\n";
    return t;
  }

  // A folder of the test's own, apart from the data folder; removed with it.
  QTemporaryDir own;
  // Members are initialised in declaration order, so `own` already exists when its path is taken
  // here.
  std::string dir = own.path().toStdString();
};

TEST_F(CalKitWindowTest, ApplyTakesTheTypedKitsOfBothPorts) {
  FullPort1Kit();
  std::vector<std::string> shown;
  int watched = 0;
  std::string namesSeen;
  // Counts the kit announcements and records the names seen at that moment, so a single Apply is
  // shown to have taken both ports before announcing.
  WatchKits(q->context(), [&] {
    ++watched;
    namesSeen = kit().Kit1Name + "/" + kit().Kit2Name;
  });
  // Records what the window showed on opening, then types values that exercise every reading rule
  // before pressing Apply.
  const std::string reply = Operate([&](CalKitForm& w) {
    shown = {w.Text1->Text(),
             w.Text2->Text(),
             w.Text4->Text(),
             w.Text7->Text(),
             std::to_string(w.Option2->Value()),
             std::to_string(w.Check1->Value()),
             std::to_string(w.Check3->Value())};
    w.Text1->setText("SMA 3.5mm");
    w.Text2->setText("12.5mm");
    w.Option1->SetValue(true);
    w.Text4->setText("1.5E-15");
    // The trailing x is ignored and the leading -2.0E-27 is taken.
    w.Text5->setText("-2.0E-27x");
    // An empty box reads as 0, unlike the 1e400 below, which keeps the old value.
    w.Text6->setText("");
    w.Text7->setText("1e400");  // beyond a double: C3 keeps its value
    w.Text3->setText("N female");
    // An offset with no leading number reads as 0, and its delay becomes 0 too.
    w.Text8->setText("abc");
    w.Option4->SetValue(true);
    w.Text9->setText("4.0E-15");
    w.Command4->Press();
    EXPECT_TRUE(w.isVisible()) << "Apply leaves the window open";
  });
  EXPECT_EQ(reply, "OK");
  // C3 was 0, so it shows as "0.0E+00". The male option and both data boxes are ticked because of
  // FullPort1Kit.
  EXPECT_EQ(shown, (std::vector<std::string>{"N-50 male", "12.50", "2.5E-15", "0.0E+00", "1", "1", "1"}));
  const CalKit& k = kit();
  EXPECT_EQ(k.Kit1Name, "SMA 3.5mm");
  EXPECT_EQ(k.Kit1Offset, 0.0125f);
  // The delay is computed in double from the float offset and then narrowed, matching the parser's
  // own sum.
  EXPECT_EQ(k.Kit1OffsetDelay, static_cast<float>(0.0125f / 299792458.0));
  EXPECT_FALSE(IsSet(k.Kit1Male));
  EXPECT_EQ(k.Kit1OpenC0, 1.5e-15);
  EXPECT_EQ(k.Kit1OpenC1, -2.0e-27);
  EXPECT_EQ(k.Kit1OpenC2, 0);
  // C3 keeps its earlier 0 because 1e400 was refused.
  EXPECT_EQ(k.Kit1OpenC3, 0);
  EXPECT_TRUE(IsSet(k.LoadDataPresent1)) << "a ticked box keeps the port-1 table";
  EXPECT_TRUE(IsSet(k.ThruDataPresent));
  EXPECT_EQ(k.Kit2Name, "N female");
  EXPECT_EQ(k.Kit2Offset, 0);
  EXPECT_EQ(k.Kit2OffsetDelay, 0);
  EXPECT_TRUE(IsSet(k.Kit2Male));
  EXPECT_EQ(k.Kit2OpenC0, 4.0e-15);
  // Apply announces once for both ports, never once per port.
  EXPECT_EQ(watched, 1);
  EXPECT_EQ(namesSeen, "SMA 3.5mm/N female");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CalKitWindowTest, ALoadBoxSaysWhetherTheCalibrationUsesATable) {
  // Each row gives the table state before opening, the operator's tick, and the state and tick
  // expected after Apply.
  struct Case {
    const char* name;
    bool tableRead;
    bool present;
    int box;  // the operator's tick before Apply
    bool presentAfter;
    int boxAfter;
  } cases[] = {
      {"unticked drops the table", true, true, 0, false, 0},
      {"ticked keeps the table", true, true, 1, true, 1},
      {"ticked again brings a read table back", true, false, 1, true, 1},
      {"ticked without a table goes out", false, false, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Both flags are set in the kit before the window opens, so Form_Load shows the box from them.
    kit().LoadDataRead1 = ToFlag(c.tableRead);
    kit().LoadDataPresent1 = ToFlag(c.present);
    int boxAfter = -1;
    ASSERT_EQ(Operate([&](CalKitForm& w) {
                w.Check1->SetValue(c.box);
                w.Command4->Press();
                boxAfter = w.Check1->Value();
              }),
              "OK");
    EXPECT_EQ(IsSet(kit().LoadDataPresent1), c.presentAfter);
    // Unticking clears the read flag as well as the in-use flag, so a later tick cannot bring the
    // table back.
    EXPECT_EQ(IsSet(kit().LoadDataRead1), c.box == 1 && c.tableRead);
    EXPECT_EQ(boxAfter, c.boxAfter);
  }
  EXPECT_TRUE(Messages().empty()) << "port 1's table is never asked for";
}

// Ticking port 2's box without a table asks for the file; whatever goes
// wrong, the box goes out again and the table in use stays as it was. A
// table read before is taken back into use without asking.
TEST_F(CalKitWindowTest, ApplyAsksForPortTwoLoadData) {
  const std::string good = Put("load.dat", LoadDataText());
  const std::string cut = Put("cut.dat", LoadDataText(60));
  // Expected messages are "style|title|text". The file dialog is logged with no style or title and
  // with the filter as its text.
  const std::string prompt = std::string("information|Cal Kit|") + kPort2LoadDataPrompt;
  const std::string warning = std::string("exclamation|Quorlink2|") + kNoLoadDataWarning;
  const std::string dialog = std::string("none||") + kDataFileFilter;
  struct Case {
    const char* name;
    MsgResult answer;
    std::optional<std::string> file;
    bool loaded;
    std::vector<std::string> messages;
    bool readBefore = false;  // a port-2 table was read (and dropped) before
  } cases[] = {
      {"cancelled question", MsgResult::Cancel, std::nullopt, false, {prompt}},
      {"cancelled file dialog", MsgResult::OK, std::nullopt, false, {prompt, dialog, warning}},
      {"short file",
       MsgResult::OK,
       cut,
       false,
       {prompt, dialog, "exclamation|P2 Load Cal|Input past end of file", warning}},
      {"whole file", MsgResult::OK, good, true, {prompt, dialog}},
      {"a table read before", MsgResult::Cancel, good, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    dialogs->log.clear();
    // The scripted answer to the question, then the path, or a cancel, from the file dialog.
    dialogs->msgAnswers = {c.answer};
    dialogs->textAnswers = {c.file};
    // A marker in row 1 shows whether the table was replaced.
    kit().LoadStdData2(1, 1) = 5;
    kit().LoadDataRead2 = ToFlag(c.readBefore);
    kit().LoadDataPresent2 = kFalse;
    int boxAfter = -1;
    ASSERT_EQ(Operate([&](CalKitForm& w) {
                w.Check2->SetValue(1);
                w.Command4->Press();
                boxAfter = w.Check2->Value();
              }),
              "OK");
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(boxAfter, c.loaded ? 1 : 0);
    EXPECT_EQ(IsSet(kit().LoadDataPresent2), c.loaded);
    EXPECT_EQ(IsSet(kit().LoadDataRead2), c.loaded);
    // A table read before is used as it was read, not read again.
    const bool readNow = c.loaded && !c.readBefore;
    // The file's 30 in row 1 becomes 30e6, so the reader stores MHz as Hz.
    EXPECT_EQ(kit().LoadStdData2(1, 1), readNow ? 30e6f : 5);
    if (readNow) {
      // Row 101, column 3 is the file's last imaginary value, proving the whole file was read.
      EXPECT_FLOAT_EQ(kit().LoadStdData2(101, 3), -0.02f);
    }
  }
}

TEST_F(CalKitWindowTest, LoadDataImportersStartInTheLibraryFolderAndKeepTheTableOnFailure) {
  // Swaps in the folder-recording dialogs and keeps the previous ones, which are restored after
  // the window closes.
  auto recording = std::make_unique<FolderRecordingDialogs>();
  FolderRecordingDialogs& d = *recording;
  auto kept = SetMessages(std::move(recording));
  // The first file has 100 rows and is refused; the second is whole.
  d.textAnswers = {Put("cut.dat", LoadDataText(100)), Put("load.dat", LoadDataText())};
  kit().LoadStdData1(1, 1) = 5;
  std::int16_t failed = -1, read = -1;
  Operate([&](CalKitForm& w) {
    failed = w.ImportLoadDataPort1();
    // Checked between the two imports: the refused file left the marker in place.
    EXPECT_EQ(kit().LoadStdData1(1, 1), 5) << "rows of a refused file are not kept";
    read = w.ImportLoadDataPort1();
  });
  const std::unique_ptr<Dialogs> mine = SetMessages(std::move(kept));
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(kit().LoadStdData1(1, 1), 30e6f);
  // Three entries: the first dialog, the refusal under "P1 Load Cal", and the second dialog.
  ASSERT_EQ(d.log.size(), 3u);
  EXPECT_EQ(d.log[0].text, kDataFileFilter);
  EXPECT_EQ(d.log[1].title, "P1 Load Cal");
  // Both dialogs start in the library folder, written with a trailing separator.
  EXPECT_EQ(d.folders, std::vector<std::string>(2, (RootFolder() / "").string()));
}

TEST_F(CalKitWindowTest, KitSavedByNameLoadsInTheWindowWithItsTables) {
  FullPort1Kit();
  const CalKit saved = kit();
  // Saves port 1's kit by name, then starts fresh, so only the file can bring it back.
  ASSERT_EQ(q->SaveKit(Path("p1.kit"), 1), "OK");
  Fresh();
  int watched = 0;
  WatchKits(q->context(), [&] { ++watched; });
  dialogs->textAnswers = {Path("p1.kit")};
  std::vector<std::string> before, after;
  ASSERT_EQ(Operate([&](CalKitForm& w) {
              before = {w.Text1->Text(), w.Text2->Text(), std::to_string(w.Check1->Value()),
                        std::to_string(w.Check3->Value())};
              w.Command1->Press();
              after = {w.Text1->Text(),
                       w.Text2->Text(),
                       w.Text4->Text(),
                       w.Text5->Text(),
                       std::to_string(w.Option2->Value()),
                       std::to_string(w.Check1->Value()),
                       std::to_string(w.Check3->Value())};
            }),
            "OK");
  // The fresh kit shows an empty name, a zero offset and both boxes unticked.
  EXPECT_EQ(before, (std::vector<std::string>{"", "0.00", "0", "0"}));
  // C1 of -1.25e-25 shows as "-1.3E-25" under the one-decimal mask.
  EXPECT_EQ(after, (std::vector<std::string>{"N-50 male", "12.50", "2.5E-15", "-1.3E-25", "1", "1", "1"}));
  const CalKit& k = kit();
  EXPECT_EQ(k.Kit1Offset, saved.Kit1Offset);
  EXPECT_EQ(k.Kit1OffsetDelay, saved.Kit1OffsetDelay);
  EXPECT_EQ(k.Kit1OpenC1, saved.Kit1OpenC1);
  EXPECT_TRUE(IsSet(k.LoadDataRead1) && IsSet(k.LoadDataPresent1) && IsSet(k.ThruDataPresent));
  for (int r = 1; r <= 101; ++r) {
    // Every row of both tables must come back from the file, not just the boxes.
    for (int c = 1; c <= 3; ++c) EXPECT_FLOAT_EQ(k.LoadStdData1(r, c), saved.LoadStdData1(r, c));
    for (int c = 1; c <= 9; ++c) EXPECT_FLOAT_EQ(k.ThruStdData(r, c), saved.ThruStdData(r, c));
  }
  EXPECT_EQ(watched, 1);
  // A good load says nothing and announces once.
  EXPECT_TRUE(Said().empty());
}

// "Load P2 Kit" takes port 2's kit and its load table from a kit file into
// the port-2 boxes; port 1's kit and the through stay, and the calibration
// window shows the new name.
TEST_F(CalKitWindowTest, PortTwoKitLoadsInTheWindowBesideThePortOneKit) {
  CalKit& written = kit();
  written.Kit2Name = "SMA female";
  written.Kit2Male = kFalse;
  written.Kit2Offset = 0.0015f;
  written.Kit2OffsetDelay = 0.0015f / 299792458.0f;
  written.Kit2OpenC0 = 4.5e-15, written.Kit2OpenC1 = 0, written.Kit2OpenC2 = 0, written.Kit2OpenC3 = -2.5e-45;
  written.LoadDataPresent2 = written.LoadDataRead2 = kTrue;
  for (int r = 1; r <= 101; ++r) {
    written.LoadStdData2(r, 1) = static_cast<float>(r * 30e6);
    written.LoadStdData2(r, 2) = -0.002f * r, written.LoadStdData2(r, 3) = 0.0007f * r;
  }
  const CalKit saved = written;
  ASSERT_EQ(q->SaveKit(Path("p2.kit"), 2), "OK");
  Fresh();
  // Port 1's kit is set after the reset, so the test can show it survives a port-2 load.
  FullPort1Kit();
  const CalKit& k = kit();
  int watched = 0;
  WatchKits(q->context(), [&] { ++watched; });
  dialogs->textAnswers = {Path("p2.kit")};
  std::vector<std::string> before, after;
  auto boxes = [](CalKitForm& w) {
    return std::vector<std::string>{w.Text3->Text(), std::to_string(w.Option3->Value()), w.Text8->Text(),
                                    w.Text9->Text(), w.Text12->Text(), std::to_string(w.Check2->Value()),
                                    w.Text1->Text(), std::to_string(w.Check3->Value())};
  };
  ASSERT_EQ(Operate([&](CalKitForm& w) {
              before = boxes(w);
              w.Command5->Press();
              after = boxes(w);
            }),
            "OK");
  // With a fresh port 2 the female option shows ticked, and port 1 shows its kit and through box.
  EXPECT_EQ(before, (std::vector<std::string>{"", "1", "0.00", "0.0E+00", "0.0E+00", "0", "N-50 male", "1"}));
  // The offset of 0.0015 m shows as "1.50", and C3 of -2.5e-45 keeps its exponent.
  EXPECT_EQ(after, (std::vector<std::string>{"SMA female", "1", "1.50", "4.5E-15", "-2.5E-45", "1", "N-50 male", "1"}));
  EXPECT_EQ(k.Kit2Name, saved.Kit2Name);
  EXPECT_FALSE(IsSet(k.Kit2Male));
  EXPECT_EQ(k.Kit2Offset, saved.Kit2Offset);
  EXPECT_EQ(k.Kit2OffsetDelay, saved.Kit2OffsetDelay);
  EXPECT_EQ(k.Kit2OpenC0, saved.Kit2OpenC0);
  EXPECT_EQ(k.Kit2OpenC3, saved.Kit2OpenC3);
  EXPECT_TRUE(IsSet(k.LoadDataPresent2) && IsSet(k.LoadDataRead2));
  for (int r = 1; r <= 101; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_FLOAT_EQ(k.LoadStdData2(r, c), saved.LoadStdData2(r, c));
  EXPECT_EQ(k.Kit1Name, "N-50 male");
  EXPECT_TRUE(IsSet(k.ThruDataPresent) && IsSet(k.LoadDataPresent1));
  EXPECT_EQ(watched, 1);
  // The calibration already knows the new name, so the announcement reached it.
  EXPECT_EQ(q->context().calibration.KitName(2), "SMA female");
  EXPECT_TRUE(Said().empty());
}

// The window shows the kits in use whenever it opens: a kit loaded by name
// while it was closed is what the next opening shows.
TEST_F(CalKitWindowTest, WindowShowsAKitLoadedByNameSinceItLastOpened) {
  FullPort1Kit();
  kit().Kit2Name = "port 2 kit", kit().Kit2Offset = 0.0015f;
  ASSERT_EQ(q->SaveKit(Path("p2.kit"), 2), "OK");
  kit().Kit2Name = "other", kit().Kit2Offset = 0;
  // Typing without Apply is thrown away, because the next opening refills the boxes.
  ASSERT_EQ(Operate([](CalKitForm& w) { w.Text3->setText("typed, not applied"); }), "OK");
  // Loads the saved port-2 kit by name while the window is closed.
  ASSERT_EQ(q->SelectKit(Path("p2.kit"), 2), "OK");
  std::vector<std::string> shown;
  ASSERT_EQ(Operate([&](CalKitForm& w) { shown = {w.Text3->Text(), w.Text8->Text()}; }), "OK");
  EXPECT_EQ(shown, (std::vector<std::string>{"port 2 kit", "1.50"}));
}

// A kit file refused part-way leaves the kit in use and the boxes as they
// were, and says why under the port's title.
TEST_F(CalKitWindowTest, RefusedKitFileLeavesTheKitAndTheBoxes) {
  FullPort1Kit();
  ASSERT_EQ(q->SaveKit(Path("p1.kit"), 1), "OK");
  const std::string whole = ReadWholeFile(Path("p1.kit")).value();
  // Finds the second "#TRUE#" in the saved file; cutting 500 characters past it leaves a file that
  // stops inside the through table.
  const size_t thruStart = whole.find("#TRUE#", whole.find("#TRUE#") + 6);
  struct Case {
    const char* name;
    std::string text;
    int port;
  } cases[] = {
      {"cut inside the load table", whole.substr(0, whole.size() / 4), 1},
      {"cut inside the through table", whole.substr(0, thruStart + 500), 1},
      {"text for the offset", "\"k\"\r\n#TRUE#\r\n\"x\",0,0,0,0,0\r\n#FALSE#\r\n#FALSE#\r\nEOF\r\n", 1},
      {"not a flag for the sex", "\"k\"\r\nmaybe\r\n0,0,0,0,0,0\r\n#FALSE#\r\nEOF\r\n", 2},
      {"cut in port 2's load table", whole.substr(0, whole.size() / 5), 2},
      {"empty file", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    CalKit& k = kit();
    // Distinct old values, with table markers 5 and 6, make any partial overwrite visible.
    k.Kit1Name = "old 1", k.Kit1OpenC0 = 7e-15, k.Kit1Offset = 0.002f, k.LoadDataPresent1 = kFalse;
    k.ThruDataPresent = kFalse;
    k.Kit2Name = "old 2", k.Kit2Male = kTrue, k.LoadDataPresent2 = kFalse;
    k.LoadStdData1(1, 1) = 5, k.LoadStdData2(1, 1) = 6;
    const CalKit before = k;
    dialogs->log.clear();
    dialogs->textAnswers = {Put("bad.kit", c.text)};
    std::vector<std::string> boxes;
    ASSERT_EQ(Operate([&](CalKitForm& w) {
                (c.port == 1 ? w.Command1 : w.Command5)->Press();
                boxes = {w.Text1->Text(),
                         w.Text2->Text(),
                         w.Text4->Text(),
                         std::to_string(w.Check1->Value()),
                         std::to_string(w.Check3->Value()),
                         w.Text3->Text(),
                         std::to_string(w.Check2->Value())};
              }),
              "OK");
    // The boxes still show the old kits: 0.002 m as "2.00" and 7e-15 as "7.0E-15".
    EXPECT_EQ(boxes, (std::vector<std::string>{"old 1", "2.00", "7.0E-15", "0", "0", "old 2", "0"}));
    EXPECT_EQ(k.Kit1Name, before.Kit1Name);
    EXPECT_EQ(k.Kit1OpenC0, before.Kit1OpenC0);
    EXPECT_EQ(k.Kit1Offset, before.Kit1Offset);
    EXPECT_EQ(k.Kit2Name, before.Kit2Name);
    EXPECT_EQ(k.Kit2Male, before.Kit2Male);
    EXPECT_FALSE(IsSet(k.LoadDataPresent1) || IsSet(k.LoadDataPresent2) || IsSet(k.ThruDataPresent));
    EXPECT_EQ(k.LoadStdData1(1, 1), 5);
    EXPECT_EQ(k.LoadStdData2(1, 1), 6);
    const std::vector<std::string> said = Said();
    // Exactly one message, whose style and title must begin with that port's "Check kit data"
    // title; rfind at position 0 checks the prefix.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind(c.port == 1 ? "exclamation|Check kit data. P1 Load kit|"
                                        : "exclamation|Check kit data. P2 Load kit|",
                            0),
              0u)
        << said[0];
  }
}

TEST_F(CalKitWindowTest, PortOneKitWithoutThroughIsAnnouncedWhetherLoadedByNameOrInTheWindow) {
  FullPort1Kit();
  kit().ThruDataPresent = kFalse;
  ASSERT_EQ(q->SaveKit(Path("nothru.kit"), 1), "OK");
  std::vector<bool> throughSeen;
  // Records the through flag at each announcement, so the test sees what listeners were told.
  auto watch = [&] { WatchKits(q->context(), [&] { throughSeen.push_back(IsSet(kit().ThruDataPresent)); }); };

  Fresh();
  watch();
  kit().ThruDataPresent = kTrue;
  // A load by name of a file without through data announces false, even though the flag was set
  // before.
  ASSERT_EQ(q->SelectKit(Path("nothru.kit"), 1), "OK");
  // A missing file is refused and announces nothing, so this half adds only one entry.
  EXPECT_EQ(q->SelectKit(Path("missing.kit"), 1), "Error");

  Fresh();
  watch();
  kit().ThruDataPresent = kTrue;
  dialogs->textAnswers = {Path("nothru.kit")};
  int thruBox = -1;
  ASSERT_EQ(Operate([&](CalKitForm& w) {
              // The through box reflects the flag set just before the window opened.
              EXPECT_EQ(w.Check3->Value(), 1);
              w.Command1->Press();
              thruBox = w.Check3->Value();
            }),
            "OK");
  EXPECT_EQ(thruBox, 0);
  // One false entry per successful load, and none for the missing file.
  EXPECT_EQ(throughSeen, (std::vector<bool>{false, false})) << "a failed load announces nothing";
}

TEST_F(CalKitWindowTest, QuestionMarkNeedsAnInstrumentAndUnattendedShowsNothing) {
  kit().Kit1Name = "kept";
  // Port 0 means no instrument, so "?" replies Error without showing the window.
  st().shared.link.CommPort = 0;
  bool driven = false;
  SetWindowDriver([&](QDialog& d) {
    driven = true;
    d.hide();
  });
  EXPECT_EQ(q->SelectKit("?", 1), "Error");
  st().shared.link.CommPort = 3;
  {
    // Unattended, "?" replies OK and the driver is never called.
    ScopedEnv unattended("QUORVIEW_UNATTENDED", "1");
    EXPECT_EQ(q->SelectKit("?", 2), "OK");
  }
  EXPECT_FALSE(driven);
  // Attended, the driver runs and hides the window, which closes the modal call.
  EXPECT_EQ(q->SelectKit("?", 1), "OK");
  EXPECT_TRUE(driven);
  // Only hiding the window, with no Apply, leaves the kit as it was.
  EXPECT_EQ(kit().Kit1Name, "kept") << "closing without Apply changes no kit";
}

TEST_F(CalKitWindowTest, KitEditorOpensOverTheWindowFromThePortOneKit) {
  FullPort1Kit();
  std::string editorOffset;
  bool editorShown = false, kitWindowStaysOpen = false;
  // One driver serves both windows. The editor, shown from inside the cal-kit window, is read and
  // closed with its own Command3, then control returns to the cal-kit window.
  SetWindowDriver([&](QDialog& d) {
    if (auto* editor = dynamic_cast<NewCalKit*>(&d)) {
      editorOffset = editor->Text2->Text();
      editorShown = editor->isVisible();
      editor->Command3->Press();
      return;
    }
    auto& w = dynamic_cast<CalKitForm&>(d);
    w.Command2->Press();
    kitWindowStaysOpen = w.isVisible();
    w.Command3->Press();
  });
  EXPECT_EQ(q->SelectKit("?", 1), "OK");
  SetWindowDriver({});
  // The editor starts from port 1's kit in use: 0.0125 m shows as "12.50".
  EXPECT_EQ(editorOffset, "12.50") << "a new kit starts from the port-1 kit in use";
  EXPECT_TRUE(editorShown);
  EXPECT_TRUE(kitWindowStaysOpen) << "closing the editor returns to the cal-kit window";
}

TEST_F(CalKitWindowTest, CloseBoxHidesTheWindowAndKeepsIt) {
  CalKitForm* first = nullptr;
  ASSERT_EQ(Operate([&](CalKitForm& w) {
              first = &w;
              // The close box hides the window instead of destroying it, so the modal call still
              // returns.
              w.close();
              EXPECT_FALSE(w.isVisible());
            }),
            "OK");
  CalKitForm* second = nullptr;
  ASSERT_EQ(Operate([&](CalKitForm& w) { second = &w; }), "OK");
  // The second opening reuses the same window object that the first one hid.
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace qv::lib::testing
