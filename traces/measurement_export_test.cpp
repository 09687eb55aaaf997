/*
 * Tests the export text column by column, the memory math, the comment history, and whole round
 * trips through the save and load windows with scripted dialogs. ExportTest fixes a two-point
 * sweep at 3 MHz and 1000.5 MHz, with one chosen value per parameter at point 1. ExportWindowTest
 * adds a Qt application, a temporary folder, and the program's forms built over the same State.
 * Each file dialog is answered from textAnswers, while log records every dialog and message box in
 * order.
 */
#include "traces/measurement_export.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <filesystem>
#include <memory>

#include "mainwindow/program_forms.h"
#include "platform/atomic_file.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "traces/load_meas.h"
#include "traces/save_meas.h"

namespace qv {
namespace {

// Widens s to `to` columns with blanks, as a print zone does for shorter text; longer text would
// be cut.
std::string Pad(std::string s, std::size_t to) {
  s.resize(to, ' ');
  return s;
}

class ExportTest : public ::testing::Test {
 protected:
  // Only point 1 gets values; point 2 appears only where no parameter is selected. S21 = 0.5 -
  // j0.5 is magnitude 0.70711 at -45 degrees and -3.0103 dB. S12 gives magnitude 0.23504 at 58.31
  // degrees. S22 mixes a small real part with a large imaginary part for the exponent format.
  void SetUp() override {
    Settings& set = state->settings;
    set.NumPoints = 2;
    set.StartFreq = 3e6;
    set.FreqStep = 997.5e6;
    set.SystemZ0 = 50;
    set.RefPlaneLength = 0.0125f;
    Measurement& m = state->meas;
    m.MeasS11Re[1] = 0.5;
    m.MeasS11Im[1] = 0;
    m.MeasS21Re[1] = 0.5;
    m.MeasS21Im[1] = -0.5;
    m.MeasS12Re[1] = 0.1234567;
    m.MeasS12Im[1] = 0.2;
    m.MeasS22Re[1] = 0.012345;
    m.MeasS22Im[1] = -123.45;
  }
  std::unique_ptr<State> state = std::make_unique<State>();
};

TEST_F(ExportTest, TouchstoneLineFillsFourteenColumnZonesAndEndsWithBlank) {
  ExportChoice c;  // Touchstone, S11 only
  // 3 MHz with four decimals, then S11 = 0.5 + j0 as magnitude and angle.
  const std::string expected = Pad("3.0000", 14) + Pad("0.50", 14) + Pad("0.00", 14) + " \r\n";
  EXPECT_EQ(ExportDataLine(*state, c, 1), expected);
}

TEST_F(ExportTest, LayoutsWriteTheirValuesInParameterOrder) {
  struct Case {
    ExportLayout layout;
    bool s11, s21, s12, s22;
    std::vector<std::string> values;  // after the frequency
  };
  // S11 = 0.5 in dB is 20 log10(0.5) = -6.0206. S12's magnitude 0.23504 is -12.5773 dB, cut to
  // four decimals by the mask for k == 2.
  const Case cases[] = {
      {ExportLayout::MagPhase, false, true, true, false, {"0.70711", "-45.00", "0.23504", "58.31"}},
      // S12 in dB keeps at most four decimals, the others five.
      {ExportLayout::LogMagPhase, false, true, true, false, {"-3.0103", "-45.00", "-12.5773", "58.31"}},
      {ExportLayout::LogMagPhase, true, false, false, false, {"-6.0206", "0.00"}},
      {ExportLayout::RealImag, false, false, false, true, {"1.2345E-02", "-1.2345E02"}},
      {ExportLayout::Touchstone, false, true, false, false, {"0.70711", "-45.00"}},
  };
  for (const Case& k : cases) {
    ExportChoice c;
    c.layout = k.layout;
    c.s11 = k.s11;
    c.s21 = k.s21;
    c.s12 = k.s12;
    c.s22 = k.s22;
    // Only Touchstone uses the four-decimal frequency mask; the other layouts print the plain
    // number with its surrounding blanks.
    std::string expected = k.layout == ExportLayout::Touchstone ? Pad("3.0000", 14) : Pad(" 3 ", 14);
    for (const std::string& v : k.values) expected += Pad(v, 14);
    EXPECT_EQ(ExportDataLine(*state, c, 1), expected + " \r\n") << static_cast<int>(k.layout);
  }
}

TEST_F(ExportTest, DataFileWritesFrequencyAsPlainNumberWithoutHeader) {
  ExportChoice c;
  c.layout = ExportLayout::MagPhase;
  c.s11 = false;  // an empty selection still writes the frequency column
  const std::string text = ExportFileText(*state, c, "x", "d", "t");
  // Point 2 is 1000.5 MHz, and there is no header because the layout is not Touchstone.
  EXPECT_EQ(text, Pad(" 3 ", 14) + " \r\n" + Pad(" 1000.5 ", 14) + " \r\n");
}

TEST_F(ExportTest, TouchstoneHeaderCarriesCommentRefPlaneAndOptionLine) {
  ExportChoice c;
  c.s11 = false;
  const std::string text = ExportFileText(*state, c, "DUT 7", "14/12/2026", "10:30:00");
  // The reference plane 0.0125 shows as 12.500 mm. SystemZ0 50 prints as " 50 ", which gives two
  // blanks after the R.
  const std::string header =
      "! DUT 7  14/12/2026  10:30:00\r\n"
      "! Ref Plane: 12.500 mm\r\n"
      "# MHZ S MA R  50 \r\n"
      "!\r\n";
  ASSERT_GE(text.size(), header.size());
  EXPECT_EQ(text.substr(0, header.size()), header);
  // Both points follow the header with four-decimal frequencies and no values, since no parameter
  // is ticked.
  EXPECT_EQ(text.substr(header.size()), Pad("3.0000", 14) + " \r\n" + Pad("1000.5000", 14) + " \r\n");
}

TEST_F(ExportTest, MemoryMathFollowsModeOperationAndLastMatchingChannel) {
  Display& d = state->display;
  // Every channel shows S21 except channels 1 and 3, which show S11 and both hold memories at
  // point 1. Channel 3 comes later, so its 0 + j2 is the one used.
  for (int ch = 1; ch <= 4; ++ch) d.Channels[ch].Param = "S21";
  d.Channels[1].Param = "S11";
  d.Channels[1].MemoryStored = kTrue;
  d.Channels[1].MemVal[1] = 4;
  d.Channels[1].MemIm[1] = 0;
  d.Channels[3].Param = "S11";
  d.Channels[3].MemoryStored = kTrue;
  d.Channels[3].MemVal[1] = 0;
  d.Channels[3].MemIm[1] = 2;
  d.Channels[2].MemoryStored = kTrue;  // shows S21: never used for S11
  d.Channels[2].MemVal[1] = 100;
  struct Case {
    const char* mode;
    const char* op;
    bool ticked;
    double re, im;
  };
  // Data 1 + j1 against channel 3's memory 0 + j2.
  const Case cases[] = {
      {"Data+", "Divide", true, 1, 1},    {"Memory+", "Divide", false, 1, 1},
      {"Memory+", "Divide", true, 0.5, -0.5}, {"Memory+", "Plus", true, 1, 3},
      {"Memory+", "Subtract", true, 1, -1},   {"Memory+", "Other", true, 1, 1},
  };
  // Divide gives (1 + j1) / (j2) = 0.5 - j0.5, Plus gives 1 + j3 and Subtract gives 1 - j1. Mode
  // "Data+", an unticked box, or an unknown operation keep 1 + j1.
  for (const Case& k : cases) {
    d.DisplayMode = k.mode;
    d.MemoryOp = k.op;
    double re = 0, im = 0;
    ApplyMemoryMath(*state, k.ticked, "S11", 1, 1, 1, re, im);
    EXPECT_NEAR(re, k.re, 1e-12) << k.mode << " " << k.op;
    EXPECT_NEAR(im, k.im, 1e-12) << k.mode << " " << k.op;
  }
}

TEST(CommentHistory, RepeatedCommentStaysOnceAndSixthDropsOldest) {
  CommentHistory h;
  // A single blank marks an empty slot, the same value the reset window shows at List(0).
  h.fill(" ");
  PushComment(h, "A");
  // Pushing "A" a second time keeps one copy at the top.
  PushComment(h, "A");
  EXPECT_EQ(h, (CommentHistory{"A", " ", " ", " ", " "}));
  for (const char* c : {"B", "C", "D", "E"}) PushComment(h, c);
  EXPECT_EQ(h, (CommentHistory{"E", "D", "C", "B", "A"}));
  PushComment(h, "F");
  EXPECT_EQ(h, (CommentHistory{"F", "E", "D", "C", "B"}));
  // "C" sits at index 3, so only entries 0 to 2 move down and "B" stays last.
  PushComment(h, "C");
  EXPECT_EQ(h, (CommentHistory{"C", "F", "E", "D", "B"}));
}

class ExportWindowTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    testing::EnsureQtApp();
    ASSERT_TRUE(tmp.isValid());
    // Test files go into this folder, which disappears with tmp.
    dir = tmp.path().toStdString();
  }
  // Loads `file` through the load window, which must refuse it for `reason`.
  void ExpectLoadRefused(ScriptedDialogs& d, const std::string& file, const std::string& reason) {
    const std::size_t before = d.log.size();
    d.textAnswers.push_back(file);
    forms.loadMeas().Command1->Press();
    // A refusal logs exactly the open dialog and then the message, with the reader's reason
    // appended to the fixed text.
    ASSERT_EQ(d.log.size(), before + 2);  // the file dialog, then the message
    EXPECT_EQ(d.log.back(), (RecordedMessage{"msgbox", MsgStyle::Exclamation, "Load Data",
                                             "Invalid data. Check data is in Touchstone format." + reason}));
  }
  QTemporaryDir tmp;
  std::filesystem::path dir;
  // The forms work on the fixture's State, so values set on state are what the windows save and
  // what a load changes.
  ProgramForms forms{*state};
};

TEST_F(ExportWindowTest, SavedTouchstoneLoadsBackIntoChannelsShowingS11) {
  ScopedScriptedDialogs dialogs;
  SaveMeas& w = forms.saveMeas();
  // These are the window's defaults, and the Touchstone header and S11 values checked below come
  // from them alone.
  EXPECT_TRUE(w.Option3->Value());
  EXPECT_EQ(w.Check1->Value(), 1);
  const std::string file = (dir / "dut.s1p").string();
  dialogs->textAnswers.push_back(file);
  w.Tcomment->setEditText("Filter A");
  w.ShowModeless();
  w.Command1->Press();
  // A successful save leaves the window visible, and the comment is now the newest history entry.
  EXPECT_TRUE(w.isVisible());  // a successful save keeps the window open
  EXPECT_EQ(w.Tcomment->List(0), "Filter A");
  ASSERT_FALSE(dialogs->log.empty());
  EXPECT_EQ(dialogs->log.back().kind, "save");

  const std::optional<std::string> text = ReadWholeFile(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("! Filter A  ", 0), 0u);
  // The option line and the closing "!" are followed directly by the first data line at 3 MHz.
  EXPECT_NE(text->find("# MHZ S MA R  50 \r\n!\r\n3.0000"), std::string::npos);

  Display& d = state->display;
  // With layout "all", every channel showing S11 gets the loaded trace; channel 2 shows S21 and
  // stays without a memory.
  d.ChannelLayout = "all";
  const char* params[] = {"S11", "S21", "S11", "S22"};
  for (int ch = 1; ch <= 4; ++ch) d.Channels[ch].Param = params[ch - 1];
  dialogs->textAnswers.push_back(file);
  forms.loadMeas().Command1->Press();
  for (int ch : {1, 3}) {
    EXPECT_TRUE(IsSet(d.Channels[ch].MemoryStored));
    EXPECT_EQ(d.Channels[ch].MemParam, "S11");
    EXPECT_NEAR(d.Channels[ch].MemVal[1], 0.5, 1e-5);
    EXPECT_NEAR(d.Channels[ch].MemIm[1], 0, 1e-5);
  }
  EXPECT_FALSE(IsSet(d.Channels[2].MemoryStored));
  EXPECT_TRUE(IsSet(d.MemoryValid));

  // Exit keeps the history; the close box starts the window afresh.
  w.Option2->SetValue(true);
  w.Command2->Press();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Tcomment->List(0), "Filter A");
  // Showing the window again and closing it through the close box resets both the option and the
  // history to a single blank.
  w.ShowModeless();
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.Option3->Value());
  EXPECT_EQ(w.Tcomment->List(0), " ");
}

// The time-domain plan's 1024 points, saved by the program, load back; a
// file one point longer is refused as holding too many, and leaves the
// memory traces as they were.
TEST_F(ExportWindowTest, FullLengthExportLoadsBackAndOneMorePointIsRefused) {
  ScopedScriptedDialogs dialogs;
  Settings& set = state->settings;
  // 1024 points at 3 MHz steps from 3 MHz put the last point at 3e6 + 1023 * 3e6 = 3072 MHz.
  set.NumPoints = 1024;
  set.StartFreq = 3e6;
  set.FreqStep = 3e6;
  for (int k = 1; k <= 1024; ++k) {
    state->meas.MeasS11Re[k] = 0.5 * std::cos(k * 0.01);
    state->meas.MeasS11Im[k] = 0.5 * std::sin(k * 0.01);
  }
  const std::string file = (dir / "td.s1p").string();
  dialogs->textAnswers.push_back(file);
  forms.saveMeas().Command1->Press();
  const std::optional<std::string> text = ReadWholeFile(file);
  ASSERT_TRUE(text);
  ASSERT_NE(text->find("\r\n3072.0000 "), std::string::npos);

  Display& d = state->display;
  d.ChannelLayout = "one";
  d.Channels[1].Param = "S11";
  dialogs->textAnswers.push_back(file);
  forms.loadMeas().Command1->Press();
  // Only the save and open dialogs are logged. A message box would mean the load failed, and its
  // text is then printed.
  ASSERT_EQ(dialogs->log.size(), 2u) << dialogs->log.back().text;
  ASSERT_TRUE(IsSet(d.Channels[1].MemoryStored));
  for (int k : {1, 512, 1024}) {
    // The tolerance allows for the rounding of the magnitude and angle as written in the file.
    EXPECT_NEAR(d.Channels[1].MemVal[k], state->meas.MeasS11Re[k], 1e-4) << k;
    EXPECT_NEAR(d.Channels[1].MemIm[k], state->meas.MeasS11Im[k], 1e-4) << k;
  }

  const std::string longer = (dir / "longer.s1p").string();
  // The extra 3075 MHz line is the 1025th point.
  ASSERT_TRUE(ReplaceFileAtomically(longer, *text + "3075.0000     0.50000       0.00          \r\n"));
  // A marker value that the refused load must leave at 7.
  d.Channels[1].MemVal[1024] = 7;
  ExpectLoadRefused(*dialogs, longer, "Too many points (more than 1024)");
  EXPECT_EQ(d.Channels[1].MemVal[1024], 7);
}

// What the user types into the fresh comment box is the whole comment; an
// untouched box still writes the single blank that stands for no comment.
TEST_F(ExportWindowTest, TypedCommentIsTheCommentOfTheHeader) {
  struct Case {
    const char* typed;
    const char* header;  // the start of the first line
  };
  // An empty box still writes the blank that marks no comment. "! " plus " " plus two blanks gives
  // "!" and four blanks, followed directly by the date.
  const Case cases[] = {{"qa export", "! qa export  "}, {"", "!    "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh set of forms for each case, so the history and the box start empty.
    ProgramForms fresh{*state};
    ScopedScriptedDialogs dialogs;
    SaveMeas& w = fresh.saveMeas();
    w.ShowModeless();
    QLineEdit* edit = w.Tcomment->lineEdit();
    // Characters reach the combo box's line editor as key presses, one at a time, as typing would
    // deliver them.
    for (const char* k = c.typed; *k; ++k) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*k)));
      QApplication::sendEvent(edit, &press);
    }
    const std::string file = (dir / "typed.s1p").string();
    dialogs->textAnswers.push_back(file);
    w.Command1->Press();
    const std::optional<std::string> text = ReadWholeFile(file);
    ASSERT_TRUE(text);
    const std::string header(c.header);
    EXPECT_EQ(text->substr(0, header.size()), header);
    EXPECT_NE(text->at(header.size()), ' ');
    w.hide();
  }
}

TEST_F(ExportWindowTest, MissingFolderIsReportedAndHidesWindow) {
  ScopedScriptedDialogs dialogs;
  SaveMeas& w = forms.saveMeas();
  w.Option1->SetValue(true);
  // The target's folder does not exist, so SaveExportFile stops before building any text.
  dialogs->textAnswers.push_back((dir / "no" / "x.dat").string());
  w.ShowModeless();
  w.Command1->Press();
  // A failed save hides the window after its message box.
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[1].kind, "msgbox");
  EXPECT_EQ(dialogs->log[1].style, MsgStyle::Exclamation);
  EXPECT_EQ(dialogs->log[1].title, "Save Measurements");
  EXPECT_EQ(dialogs->log[1].text, "Path not found");
  // The save does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST_F(ExportWindowTest, LoadOfFileWithoutOptionLineReportsInvalidData) {
  ScopedScriptedDialogs dialogs;
  const std::string file = (dir / "bad.s1p").string();
  // The file has no option line, so the reader runs out of input looking for one.
  ASSERT_TRUE(ReplaceFileAtomically(file, "! nothing here\r\n1 0.5 0\r\n"));
  ExpectLoadRefused(*dialogs, file, "Input past end of file");
  // nullopt answers the dialog as cancelled.
  dialogs->textAnswers.push_back(std::nullopt);  // a cancel ends the load silently
  forms.loadMeas().Command1->Press();
  // The log holds the dialog, the message, and the cancelled dialog, with no second message.
  EXPECT_EQ(dialogs->log.size(), 3u);
}

TEST_F(ExportWindowTest, LoadOfFileWithoutDataLineReportsInvalidDataAndStoresNothing) {
  ScopedScriptedDialogs dialogs;
  state->display.ChannelLayout = "one";
  state->display.Channels[1].Param = "S11";
  const std::string file = (dir / "empty.s1p").string();
  // The header and option line are present but no data line follows, so the refusal comes before
  // anything is stored.
  ASSERT_TRUE(ReplaceFileAtomically(file, "! header\r\n# MHZ S MA R 50\r\n! no data follows\r\n\r\n"));
  ExpectLoadRefused(*dialogs, file, "Input past end of file");
  EXPECT_FALSE(IsSet(state->display.Channels[1].MemoryStored));
  EXPECT_FALSE(IsSet(state->display.MemoryValid));
}

}  // namespace
}  // namespace qv
