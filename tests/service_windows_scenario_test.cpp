// The instrument service windows against the emulator: EEPROM backup and
// restore with their file, hardware information, signal-generator mode and
// the hardware diagnostics with their log and the error-term export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/test_support.h"
#include "link/engine.h"
#include "link/instrument_log.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/atomic_file.h"
#include "platform/messages.h"
#include "tests/diagnostics_word_faults.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tools/cal_terms_export.h"
#include "tools/tool_windows.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;
// Filter strings for the file dialogs, as description|pattern pairs each closed by a pipe; a
// dialog shows up in Messages() as its kind, an empty title and this filter, e.g. "save|none||"
// followed by kBak.
constexpr const char* kBak = "All Files (*.*)|*.*|bak_files(*.bak)|*.bak|";
constexpr const char* kDat = "All Files (*.*)|*.*|data_files(*.dat)|*.dat|";

// Splits on CRLF only, so a lone "\n" stays inside a line; a final CRLF adds no empty line because
// the loop stops once at reaches the end. For example "a\r\nb\r\n" and "a\r\nb" both give
// {"a","b"}, and empty text gives no lines.
Lines SplitCrLf(const std::string& text) {
  Lines out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Every number of a text, read independently of the program's reader.
std::vector<int> Numbers(const std::string& text) {
  // Commas become spaces so comma-separated and space-separated files read alike; extraction stops
  // at the first token that is not an int, so a stray token shortens the list, and the count
  // assertions catch that.
  std::string t = text;
  for (char& c : t)
    if (c == ',') c = ' ';
  std::istringstream in(t);
  std::vector<int> out;
  for (int v; in >> v;) out.push_back(v);
  return out;
}

// A missing or unreadable file reads as empty text, so the size assertions that follow fail
// instead of the test throwing.
std::string Slurp(const std::filesystem::path& p) { return ReadWholeFile(p).value_or(""); }

class ServiceWindows : public ::testing::Test {
 protected:
  // Each test starts with the emulator attached to the main form's comm control and engine, the
  // way start-up attaches it, under a temporary root. The link is marked as on port 1 with the
  // sweep idle. No dialog may have appeared during that, and the transcript restarts so each test
  // sees only its own commands.
  void SetUp() override {
    testing::EnsureQtApp();
    Form1& f = forms.form1();
    testing::ConnectAsStartUpDoes(emu, *f.MSComm1, f.engine(), root);
    state->link.CommPort = 1;
    state->run.SweepIdle = kTrue;
    ASSERT_TRUE(testing::NoMessages(*dialogs));
    testing::StartTranscript(emu);
  }

  // The engine belongs to the main form; the sweep-plan loading and the service windows all drive
  // the instrument through it.
  Engine& E() { return forms.form1().engine(); }
  // What the program sent, once all of it has arrived (the last command may get no reply).
  Lines Transcript() const { return testing::SettledTranscript(emu); }
  // Each recorded dialog becomes one kind|style|title|text string, so a whole sequence of prompts
  // can be compared in one EXPECT_EQ.
  Lines Messages() {
    Lines out;
    for (const RecordedMessage& m : dialogs->log)
      out.push_back(m.kind + "|" + StyleName(m.style) + "|" + m.title + "|" + m.text);
    return out;
  }
  // The plan written to the instrument as the calibration window does.
  void LoadPlan(int points, double start, double stop) {
    // FreqStep is the spacing of evenly spread points: 51 points from 100 MHz to 600 MHz give
    // (600e6-100e6)/50 = 10 MHz. points must be at least 2, or the division is by zero.
    Settings& set = state->settings;
    set.NumPoints = static_cast<std::int16_t>(points);
    set.StartFreq = start;
    set.StopFreq = stop;
    set.FreqStep = (stop - start) / (points - 1);
    LoadFreqSweep(E());
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    // The periodic timer is switched on and the log and transcript are reset, so loading the plan
    // shows up in neither, and each test can check whether its window stops or restarts the timer.
    forms.form1().Timer1.SetEnabled(true);
    dialogs->log.clear();
    testing::StartTranscript(emu);
  }
  // The expected line for a plain message box titled Quorview2 with no icon.
  static std::string Q(const std::string& what) { return "msgbox|none|Quorview2|" + what; }

  // The members are built in declaration order, so state exists before forms takes a reference to
  // it, and forms is destroyed first.
  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// ---------------------------------------------------------------------------
// EEPROM backup and restore.

TEST_F(ServiceWindows, BackupWritesTheImageAsEightNumbersALineAndReadsBack) {
  // Only the first four bytes are set, so the first file line can be checked against known values
  // and the bytes the emulator already holds.
  emu.writeEeprom(0, {12, 0, 255, 7});  // checksum kept right by the emulator
  const emu::EepromImage image = emu.eeprom();
  const auto file = root.path() / "unit.bak";
  forms.form1().Timer1.SetEnabled(true);
  dialogs->msgAnswers = {MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  EepromBk& w = forms.eepromBk();
  w.ShowModeless();
  w.Command1->Press();

  const std::string text = Slurp(file);
  const Lines lines = SplitCrLf(text);
  // 32768 bytes at eight per line give 4096 lines; the trailing CRLF adds no empty line in
  // SplitCrLf.
  ASSERT_EQ(lines.size(), 4096u);
  // Each value is written as a space, the number and a space, so neighbouring numbers are two
  // spaces apart and each line starts and ends with one space.
  EXPECT_EQ(lines[0], " 12  0  255  7 " + std::string(" ") + std::to_string(image[4]) + "  " +
                          std::to_string(image[5]) + "  " + std::to_string(image[6]) + "  " +
                          std::to_string(image[7]) + " ");
  const std::vector<int> values = Numbers(text);
  ASSERT_EQ(values.size(), 32768u);
  for (int i = 0; i < 32768; ++i) ASSERT_EQ(values[i], image[i]) << "address " << i;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // 256 blocks of 128 bytes, each after a ready probe and closed by another.
  const Lines t = Transcript();
  // Each block is a ready probe, the read and the next probe: 256 × 3 = 768 commands. Block n
  // reads 128 bytes at address 128n, sent as a high and a low byte; block 255 is address 32640 =
  // 127·256 + 128, hence "127 128".
  ASSERT_EQ(t.size(), 768u);
  EXPECT_EQ(t[0], "Q");
  EXPECT_EQ(t[1], "P 128 0 0");
  EXPECT_EQ(t[2], "Q");
  EXPECT_EQ(t[4], "P 128 0 128");
  EXPECT_EQ(t[766], "P 128 127 128");
  EXPECT_EQ(t[767], "Q");
  EXPECT_EQ(w.ProgressBar1->Value(), 99);  // block 255 is the last multiple of 5
  EXPECT_FALSE(w.isVisible());
  // The confirmation comes first, then the save dialog; no further message means the backup
  // succeeded.
  EXPECT_EQ(Messages(), (Lines{Q("This will create a copy of EEPROM data to your hard disk. Continue?"), "save|none||" + std::string(kBak)}));
  EXPECT_TRUE(forms.form1().Timer1.Enabled());  // the periodic timer is left alone
}

TEST_F(ServiceWindows, BackupRefusesABadImageOrLinkAndWritesNothing) {
  // Each case corrupts the instrument or the link in one way and gives the message the backup must
  // end with; visible says whether the window stays open.
  struct Case {
    const char* name;
    std::function<void(emu::Emulator&)> arrange;
    std::function<std::string(const emu::EepromImage&)> message;
    bool visible;
  };
  const std::vector<Case> cases = {
      {"checksum one too high",
       [](emu::Emulator& e) {
         emu::EepromImage img = e.eeprom();
         // Raising the last byte by one breaks the checksum while every other byte stays sound.
         img[32767] = static_cast<std::uint8_t>(img[32767] + 1);
         e.setEeprom(img);
       },
       [](const emu::EepromImage& img) {
         // The expected text ends with the sum of bytes 0 to 32766 modulo 256, the value the
         // backup computed; a sum of 1000, for example, would end the text with "232".
         unsigned sum = 0;
         for (int i = 0; i < 32767; ++i) sum += img[i];
         return "msgbox|none|Quorview2|Incorrect CheckSum. Cannot Continue." + std::to_string(sum % 256);
       },
       true},
      {"short block", [](emu::Emulator& e) { e.addFault(emu::Fault::shortReply("P", 100, 1)); },
       [](const emu::EepromImage&) { return std::string("msgbox|critical|Eeprom Backup|Link Error. Re-start Program."); },
       true},
      {"silent instrument", [](emu::Emulator& e) { e.addFault(emu::Fault::noReply("Q", 1)); },
       [](const emu::EepromImage&) { return std::string("msgbox|none|Quorview2|No Response"); }, true},
      {"stale bytes before a block", [](emu::Emulator& e) { e.addFault(emu::Fault::staleBeforeReply("P", {1, 2})); },
       [](const emu::EepromImage&) { return std::string("msgbox|critical|Eeprom Backup|Link Error. Re-start Program."); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a sound image and no injected failures, so the previous case leaves
    // nothing behind.
    emu.rebuildEeprom();
    emu.clearFaults();
    c.arrange(emu);
    const auto file = root.path() / "bad.bak";
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::Yes};
    dialogs->textAnswers = {file.string()};
    EepromBk& w = forms.eepromBk();
    w.ShowModeless();
    w.Command1->Press();
    // Confirmation, save dialog, and then exactly one error.
    ASSERT_EQ(dialogs->log.size(), 3u);
    EXPECT_EQ(Messages()[2], c.message(emu.eeprom()));
    // No partial file may remain after a failed read.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(w.isVisible(), c.visible);
  }
}

TEST_F(ServiceWindows, BackupThatCannotBeWrittenSaysSoAndLeavesNoFile) {
  // The folder does not exist, so writing the file fails after the whole image has been read.
  const auto file = root.path() / "missing-folder" / "unit.bak";
  dialogs->msgAnswers = {MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  EepromBk& w = forms.eepromBk();
  w.ShowModeless();
  w.Command1->Press();
  ASSERT_EQ(dialogs->log.size(), 3u);
  // Unlike a link error, which leaves the window open, a write failure hides it.
  EXPECT_EQ(dialogs->log[2].style, MsgStyle::Exclamation);
  EXPECT_EQ(dialogs->log[2].title, "Eeprom Backup");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(w.isVisible());
}

TEST_F(ServiceWindows, BackupCancelledDialogHidesSilently) {
  dialogs->msgAnswers = {MsgResult::Yes};
  // A nullopt answer is a cancelled save dialog.
  dialogs->textAnswers = {std::nullopt};
  EepromBk& w = forms.eepromBk();
  w.ShowModeless();
  w.Command1->Press();
  EXPECT_FALSE(w.isVisible());
  // Nothing is sent, so the image is read only after a file has been chosen.
  EXPECT_TRUE(Transcript().empty());
  EXPECT_EQ(dialogs->log.size(), 2u);
}

TEST_F(ServiceWindows, BackupReadByRestoreGivesTheSameImageInTheInstrument) {
  const emu::EepromImage original = emu.eeprom();
  const auto file = root.path() / "round.bak";
  dialogs->msgAnswers = {MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  forms.eepromBk().Command1->Press();
  ASSERT_TRUE(std::filesystem::exists(file));

  // Another instrument's identity in the EEPROM, then the restore.
  emu.setIdentity({"ZT40-22-07", "9999", "1.2"});
  // Guards against a vacuous round trip: the identity change must alter the image.
  ASSERT_NE(emu.eeprom(), original);
  testing::StartTranscript(emu);
  dialogs->log.clear();
  // Two confirmations: the first before the open dialog, the second once the file has been checked
  // as valid.
  dialogs->msgAnswers = {MsgResult::Yes, MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  EepromRest& r = forms.eepromRest();
  r.ShowModeless();
  r.Command1->Press();
  // Settle waits until the emulator has taken every written block before the image is compared.
  ASSERT_TRUE(testing::Settle(emu));
  EXPECT_EQ(emu.eeprom(), original);
  EXPECT_FALSE(r.isVisible());
  EXPECT_FALSE(r.Writing);
  const Lines t = Transcript();
  // Each block is a ready probe and one write of 128 bytes, so 256 × 2 = 512 commands. Block
  // addresses follow the same high-byte/low-byte form as the backup's reads.
  ASSERT_EQ(t.size(), 512u);
  EXPECT_EQ(t[0], "Q");
  EXPECT_EQ(t[1], "EE 128 0 0 [128]");
  EXPECT_EQ(t[511], "EE 128 127 128 [128]");
  EXPECT_EQ(Messages(),
            (Lines{Q("This will restore the EEPROM data in your VNA from data in your hard disk. Continue?"), "open|none||" + std::string(kBak),
                   Q("Data appears valid. Writing to EEPROM will take several minutes. Are you sure you want to "
                     "continue?")}));
}

TEST_F(ServiceWindows, RestoreRefusesAnyFileThatIsNotASoundImageBeforeSending) {
  const emu::EepromImage image = emu.eeprom();
  std::string good;
  // The same layout the backup writes: a space, the number and a space for each value, with CRLF
  // after every eighth.
  for (int i = 0; i < 32768; ++i) good += " " + std::to_string(image[i]) + " " + (i % 8 == 7 ? "\r\n" : "");
  // good ends with a space, a number, a space and CRLF, so searching back from size-4 skips the
  // CRLF and the trailing space and lands on the space before the last number. A last value of 42
  // then ends " 42 \r\n" and is rewritten as " 43 \r\n", which breaks the checksum.
  const std::size_t lastAt = good.rfind(' ', good.size() - 4);
  std::string lastChanged = good.substr(0, lastAt + 1) + std::to_string((image[32767] + 1) % 256) + " \r\n";
  std::string oneValue = good;
  // Position 1 is the first number, after the leading space; it is replaced by a value outside the
  // byte range.
  oneValue.replace(1, std::to_string(image[0]).size(), "256");
  std::string text = good;
  text.replace(1, std::to_string(image[0]).size(), "x");
  std::string fraction = good;
  fraction.replace(1, std::to_string(image[0]).size(), "1.5");
  std::string emptyField = good;
  // The leading space becomes two commas, which with the comma handling gives empty fields before
  // the first value.
  emptyField.replace(0, 1, ",,");

  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: the dialog is cancelled on its first use
  };
  const std::vector<Case> cases = {{"last number changed", lastChanged},
                                   {"empty file", std::string()},
                                   {"one line short", good.substr(0, good.size() - 40)},
                                   {"value above 255", oneValue},
                                   {"text instead of a number", text},
                                   {"fraction", fraction},
                                   {"empty field", emptyField},
                                   {"cancelled on first use", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cancelled case builds fresh forms, so its restore window has never held a file; the
    // test after this one covers a cancel that follows an earlier successful restore.
    std::unique_ptr<ProgramForms> fresh;  // a restore window that never had a file
    const auto file = root.path() / "in.bak";
    if (c.content) {
      ASSERT_TRUE(ReplaceFileAtomically(file, *c.content));
    }
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::Yes, MsgResult::Yes};
    dialogs->textAnswers = {c.content ? std::optional<std::string>(file.string()) : std::nullopt};
    testing::StartTranscript(emu);
    EepromRest& r = c.content ? forms.eepromRest() : (fresh = std::make_unique<ProgramForms>(*state))->eepromRest();
    r.ShowModeless();
    r.Command1->Press();
    // Every bad input ends with the same message, before any command is sent and with the
    // instrument untouched. The window stays open and is hidden again for the next case.
    EXPECT_EQ(Messages().back(), Q("Invalid data or file. Aborting."));
    EXPECT_TRUE(Transcript().empty());
    EXPECT_EQ(emu.eeprom(), image);
    EXPECT_TRUE(r.isVisible());
    EXPECT_FALSE(r.Writing);
    r.hide();
  }
  // The good text itself, all values on one line with commas, is taken.
  std::string commas;
  // All values on one line separated by commas, with no spaces.
  for (int i = 0; i < 32768; ++i) commas += (i ? "," : "") + std::to_string(image[i]);
  // The instrument is changed first, so the restore must actually write for the image to match
  // afterwards.
  emu.writeEeprom(100, {1, 2, 3});
  const auto file = root.path() / "commas.bak";
  ASSERT_TRUE(ReplaceFileAtomically(file, commas + "\r\n"));
  dialogs->msgAnswers = {MsgResult::Yes, MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  forms.eepromRest().Command1->Press();
  ASSERT_TRUE(testing::Settle(emu));
  EXPECT_EQ(emu.eeprom(), image);
}

// A restore window that already restored a file must not fall back to that file when the open
// dialog is cancelled.
TEST_F(ServiceWindows, RestoreCancelledAfterAnEarlierRestoreSendsNothing) {
  const emu::EepromImage original = emu.eeprom();
  const auto file = root.path() / "earlier.bak";
  dialogs->msgAnswers = {MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  forms.eepromBk().Command1->Press();
  dialogs->msgAnswers = {MsgResult::Yes, MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  EepromRest& r = forms.eepromRest();
  r.Command1->Press();
  ASSERT_TRUE(testing::Settle(emu));
  ASSERT_EQ(emu.eeprom(), original);

  emu.setIdentity({"ZT40-22-07", "9999", "1.2"});
  const emu::EepromImage changed = emu.eeprom();
  ASSERT_NE(changed, original);
  testing::StartTranscript(emu);
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes, MsgResult::Yes};
  dialogs->textAnswers = {std::nullopt};
  r.ShowModeless();
  r.Command1->Press();
  EXPECT_EQ(Messages(),
            (Lines{Q("This will restore the EEPROM data in your VNA from data in your hard disk. Continue?"),
                   "open|none||" + std::string(kBak), Q("Invalid data or file. Aborting.")}));
  EXPECT_TRUE(Transcript().empty());
  EXPECT_EQ(emu.eeprom(), changed);
  EXPECT_FALSE(r.Writing);
}

TEST_F(ServiceWindows, RestoreStoppedBySilenceHasSentTheBlocksBeforeIt) {
  const emu::EepromImage original = emu.eeprom();
  emu::EepromImage changed = original;
  // Every byte except the last is flipped, so the file differs everywhere; the last byte is then
  // set to the sum modulo 256 so the file still passes the check.
  for (int i = 0; i < 32767; ++i) changed[i] = static_cast<std::uint8_t>(original[i] ^ 0x55);
  unsigned sum = 0;
  for (int i = 0; i < 32767; ++i) sum += changed[i];
  changed[32767] = static_cast<std::uint8_t>(sum % 256);
  std::string text;
  for (int i = 0; i < 32768; ++i) text += std::to_string(changed[i]) + (i % 8 == 7 ? "\r\n" : " ");
  const auto file = root.path() / "changed.bak";
  ASSERT_TRUE(ReplaceFileAtomically(file, text));
  // Silence after two ready answers lets two 128-byte blocks through before the restore stops.
  emu.addFault(emu::Fault::silenceAfterBytes(2));  // two ready answers, then nothing
  dialogs->msgAnswers = {MsgResult::Yes, MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  EepromRest& r = forms.eepromRest();
  r.ShowModeless();
  r.Command1->Press();
  EXPECT_EQ(Messages().back(), Q("No Response"));
  EXPECT_FALSE(r.Writing);
  EXPECT_TRUE(r.isVisible());
  ASSERT_TRUE(testing::Settle(emu));
  const emu::EepromImage now = emu.eeprom();
  // Bytes 0 to 255, the two written blocks, hold the new data and the rest keep the old. The final
  // byte is left out of the second comparison.
  EXPECT_TRUE(std::equal(now.begin(), now.begin() + 256, changed.begin()));
  EXPECT_TRUE(std::equal(now.begin() + 256, now.end() - 1, original.begin() + 256));
}

TEST_F(ServiceWindows, RestoreExitIsRefusedWhileWriting) {
  EepromRest& r = forms.eepromRest();
  r.ShowModeless();
  // Writing is set by hand to stand for a restore in progress.
  r.Writing = true;
  r.Command2->Press();
  EXPECT_TRUE(r.isVisible());
  EXPECT_EQ(Messages(), Lines{Q("Writing to EEPROM. Cannot Interrupt")});
  r.Writing = false;
  r.Command2->Press();
  EXPECT_FALSE(r.isVisible());
}

// ---------------------------------------------------------------------------
// Hardware information.

TEST_F(ServiceWindows, HardwareInfoShowsTheTwelveRecordsAndTheFirmware) {
  const emu::EepromImage img = emu.eeprom();
  // Record i is the ten bytes starting at 10·(i−1); record 4, for example, is bytes 30 to 39.
  // Record 10 is not used, because the firmware line comes from the version command.
  auto rec = [&](int i) { return std::string(img.begin() + 10 * (i - 1), img.begin() + 10 * i); };
  forms.form1().Timer1.SetEnabled(true);
  HardwareInfo& w = forms.hardwareInfo();
  const std::string expected = " Model: \t\t" + rec(1) + "\r\n S/N: \t\t" + rec(2) + "\r\n DWG: \t\t" + rec(3) +
                               "Iss: " + rec(4) + "\r\n RX S/N: \t\t" + rec(5) + "\r\n Synth1 S/N: \t" + rec(6) +
                               "\r\n Synth2 S/N: \t" + rec(7) + "\r\n Controller DWG: \t" + rec(8) + "Iss:" +
                               rec(9) + "\r\n Embedded S/W:\tV1.2\r\n PSU S/N:\t" + rec(11) +
                               "\r\n Build Date: \t" + rec(12) + "\r\n";
  EXPECT_EQ(w.Text1->Text(), expected);
  Lines want = {"Q"};
  // Twelve records at addresses 0, 10, …, 110, each read with "P 10 0 a".
  for (int a = 0; a <= 110; a += 10) {
    // The record's closing probe, then the next exchange's own.
    want.insert(want.end(), {"P 10 0 " + std::to_string(a), "Q", "Q"});
  }
  // The firmware version comes from the "V" command and is followed by a last probe, for 1 + 12·3
  // + 2 = 39 commands in all.
  want.insert(want.end(), {"V", "Q"});
  EXPECT_EQ(Transcript(), want);
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
  EXPECT_TRUE(dialogs->log.empty());

  // Refresh ends in "No Response" wherever the reading fails: the text stays
  // the last good one and the timer runs again.
  const struct {
    const char* name;
    std::function<void()> fault;
  } failures[] = {
      // The ready probe after the fifth record (its closing probe comes first).
      {"the probe after a record unanswered",
       [&] {
         emu::testing::afterCommand(emu, "P", 5,
                                    [&] { emu::testing::faultAfter(emu, "Q", 1, emu::Fault::noReply("Q", 1)); });
       }},
      {"a byte behind a record", [&] { emu.addFault(emu::Fault::strayInReply("P", 10, {0x41})); }},
      {"a byte in front of the version", [&] { emu.addFault(emu::Fault::strayInReply("V", 0, {0x41})); }},
      // Three bytes, so only their form tells: "1.x".
      {"a version in the wrong form",
       [&] {
         emu.addFault(emu::Fault::shortReply("V", 2, 1));
         emu.addFault(emu::Fault::strayInReply("V", 2, {'x'}));
       }},
      {"a byte behind the version", [&] { emu.addFault(emu::Fault::strayInReply("V", 3, {0x37})); }},
      {"the instrument gone", [&] { emu.stop(); }},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(testing::Settle(emu));
    emu.clearFaults();
    dialogs->log.clear();
    forms.form1().Timer1.SetEnabled(false);
    f.fault();
    w.Command2->Press();
    // Removes the observer the first case sets, so it cannot fire in later cases.
    emu.setCommandObserver({});
    EXPECT_EQ(Messages(), Lines{"msgbox|critical|Hardware Info|No Response"});
    EXPECT_EQ(w.Text1->Text(), expected);
    EXPECT_TRUE(forms.form1().Timer1.Enabled());
  }
}

// ---------------------------------------------------------------------------
// Signal generator.

TEST_F(ServiceWindows, SignalGeneratorOutputsTheRoundedFrequencyAndLevelThenRestoresRecordZero) {
  state->settings.Port1Level = -5;
  LoadPlan(51, 100e6, 600e6);
  const emu::RecordBytes planRecord = emu.sweepRecord(0);
  struct Case {
    const char* typed;
    int position;
    const char* shown;
    double outputHz;
    Lines messages;
  };
  // Each case gives the typed MHz value and list position, what the box shows afterwards, and the
  // frequency expected in the record sent. Out-of-range and huge values are clamped to 3 MHz or
  // 3080 MHz with a warning.
  const std::vector<Case> cases = {
      {"1000.00004", 0, "1000.0001", 1000000128.0, {}},
      {"2.5", 20, "3.0000", 3e6, {"msgbox|exclamation|Signal Gen|Value < 3MHz not allowed"}},
      {"4000", 7, "3080.0000", 3.08e9, {"msgbox|exclamation|Signal Gen|Value > 3.08GHz not allowed"}},
      {"1e300", 3, "3080.0000", 3.08e9, {"msgbox|exclamation|Signal Gen|Value > 3.08GHz not allowed"}},
      {"-1e300", 3, "3.0000", 3e6, {"msgbox|exclamation|Signal Gen|Value < 3MHz not allowed"}},
  };
  FreqGen& w = forms.freqGen();
  EXPECT_TRUE(IsSet(state->run.SignalGenMode));
  ASSERT_EQ(w.Combo1->ListCount(), 21);
  EXPECT_EQ(w.Combo1->List(20), "-20");
  EXPECT_EQ(w.Text1->Text(), "1000.0000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testing::StartTranscript(emu);
    dialogs->log.clear();
    std::vector<emu::RecordBytes> written;
    // Collects every record the program writes; the first three arguments of "W" come before the
    // record bytes.
    emu.setCommandObserver([&](const emu::ReceivedCommand& cmd) {
      if (cmd.name != "W") return;
      emu::RecordBytes r{};
      std::copy(cmd.args.begin() + 3, cmd.args.end(), r.begin());
      written.push_back(r);
    });
    forms.form1().Timer1.SetEnabled(true);
    w.Text1->SetText(c.typed);
    w.Combo1->SetListIndex(c.position);
    w.Command1->Press();
    ASSERT_TRUE(testing::Settle(emu));  // also lets the observer see every command
    emu.setCommandObserver(nullptr);
    EXPECT_EQ(w.Text1->Text(), c.shown);
    EXPECT_EQ(Messages(), c.messages);
    // The sequence is probe, write the generator's record, probe, "Z 0", probe, write record 0
    // back.
    EXPECT_EQ(Transcript(), (Lines{"Q", "W 22 0 2 [22]", "Q", "Z 0", "Q", "W 22 0 2 [22]"}));
    ASSERT_EQ(written.size(), 2u);
    const emu::DecodedRecord out = emu::decodeSweepRecord(written[0]);
    // Within 1 Hz, since the emulator decodes the frequency from the record's bytes.
    EXPECT_NEAR(out.freqHz, c.outputHz, 1.0);
    EXPECT_TRUE(out.locked) << out.problem;
    // The level code picked is the table entry nearest to the chosen level.
    const emu::EepromImage img = emu.eeprom();
    const int cell = emu::levelCellFor(c.outputHz);
    EXPECT_NEAR(emu::levelTableEntry(img, 1, cell, out.level1Code), -c.position, 1.0);
    // The second write puts back the plan's own record 0, and the instrument holds it afterwards.
    EXPECT_EQ(written[1], planRecord);
    EXPECT_EQ(emu.sweepRecord(0), planRecord);
    EXPECT_EQ(state->settings.Port1Level, -5);
    EXPECT_FALSE(forms.form1().Timer1.Enabled());
  }
  w.Command2->Press();
  EXPECT_FALSE(IsSet(state->run.SignalGenMode));
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
}

TEST_F(ServiceWindows, SignalGeneratorWithoutInstrumentSaysNoResponseAndKeepsTheLevel) {
  LoadPlan(11, 100e6, 200e6);
  state->settings.Port1Level = -3;
  // A probe that never gets an answer: the generator stops before writing anything.
  emu.addFault(emu::Fault::noReply("Q"));
  FreqGen& w = forms.freqGen();
  w.Combo1->SetListIndex(10);
  w.Command1->Press();
  EXPECT_EQ(Messages(), Lines{"msgbox|critical|Signal Gen|No Response"});
  EXPECT_EQ(state->settings.Port1Level, -3);
  EXPECT_FALSE(forms.form1().Timer1.Enabled());
}

// ---------------------------------------------------------------------------
// Diagnostics.

TEST_F(ServiceWindows, LockTestReportsLockAndRestoresRecordZero) {
  LoadPlan(11, 100e6, 200e6);
  const emu::RecordBytes planRecord = emu.sweepRecord(0);
  DiagnosticsTests& d = forms.diagnosticsTests();
  // Opening the diagnostics window turns off the timer that LoadPlan turned on.
  EXPECT_FALSE(forms.form1().Timer1.Enabled());
  // A full lock test: probe, write a scratch record 0, probe, "Z 0", probe, "Y9" for the lock
  // byte, probe, probe, then restore the plan's record 0.
  const Lines wholeTest = {"Q", "W 22 0 2 [22]", "Q", "Z 0", "Q", "Y9", "Q", "Q", "W 22 0 2 [22]"};
  // A nonzero result means locked.
  EXPECT_NE(d.SynthLockTest(1.5e9), 0);
  EXPECT_EQ(Transcript(), wholeTest);
  EXPECT_EQ(emu.sweepRecord(0), planRecord);

  // Each way the test fails counts as unlocked and leaves record 0 the plan's.
  const struct {
    const char* name;
    emu::Fault fault;
    Lines messages;
    Lines sent;
  } failures[] = {
      {"unlocked", emu::Fault::unlocked(), {}, wholeTest},
      // A lock byte that never comes, after a bounded wait.
      {"the lock byte lost",
       emu::Fault::noReply("Y9", 1),
       {"msgbox|critical|Synth Test|No Response"},
       {"Q", "W 22 0 2 [22]", "Q", "Z 0", "Q", "Y9", "Q", "W 22 0 2 [22]"}},
      // Nothing is written to the scratch record then.
      {"the first probe unanswered", emu::Fault::noReply("Q", 1), {"msgbox|critical|Synth Test|No Response"}, {"Q"}},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    // Each case waits for the previous one's traffic to finish before the transcript restarts.
    ASSERT_TRUE(testing::Settle(emu));
    testing::StartTranscript(emu);
    emu.clearFaults();
    dialogs->log.clear();
    emu.addFault(f.fault);
    EXPECT_EQ(d.SynthLockTest(1e9), 0);
    EXPECT_EQ(Messages(), f.messages);
    EXPECT_EQ(Transcript(), f.sent);
    EXPECT_EQ(emu.sweepRecord(0), planRecord);
  }
}

TEST_F(ServiceWindows, ReceiverReadingWithAShortWordIsNoResponseNotALevel) {
  LoadPlan(11, 100e6, 200e6);
  state->settings.NumAverages = 8;
  DiagnosticsTests& d = forms.diagnosticsTests();
  d.SynthLockTest(100e6);
  const float good = d.ReadTestLevelDb();
  EXPECT_LT(good, 0);
  // " -" is what a good reading leaves in the box.
  EXPECT_EQ(d.Text5->Text(), " -");
  emu.addFault(emu::Fault::shortReply("Y3", 2, 1));
  EXPECT_EQ(d.ReadTestLevelDb(), 1.0f);
  EXPECT_EQ(d.Text5->Text(), "No Response");
  EXPECT_EQ(state->settings.NumAverages, 8);
  // The last command sets the averaging back to the user's 8 even after the failed read.
  EXPECT_EQ(Transcript().back(), "Y8 8");
}

TEST_F(ServiceWindows, DiagnosticsRunLogsFiveResultsAndLeavesThePlanAndLevel) {
  state->settings.Port1Level = -7;
  state->settings.NumAverages = 4;
  LoadPlan(51, 100e6, 600e6);
  const emu::RecordBytes planRecord = emu.sweepRecord(0);
  state->instrument.SerialNumber = 417;
  // An offset exactly at the limit, to pin down that the limit itself passes.
  state->instrument.RxOffsetA = 0.035;   // exactly at the limit passes
  state->instrument.RxOffsetB = -0.01;
  // The temperature panel's text is copied into the first log line.
  forms.form1().StatusBar1->SetPanel(5, "Temp 25.0 degC");
  auto owned = std::make_unique<ScriptedDialogs>();
  ScriptedDialogs* prompts = owned.get();
  auto previous = SetMessages(std::move(owned));
  prompts->onPrompt = [&](const std::string& text) {
    if (text.rfind("Connect", 0) == 0) emu.connect(emu::devices::through());
    if (text.rfind("Remove", 0) == 0) emu.disconnectAll();
  };
  DiagnosticsTests& d = forms.diagnosticsTests();
  d.Command1->Press();
  const std::unique_ptr<Dialogs> mine = SetMessages(std::move(previous));

  Lines shown;
  for (const RecordedMessage& m : prompts->log) shown.push_back(std::string(StyleName(m.style)) + "|" + m.title + "|" + m.text);
  EXPECT_EQ(shown, (Lines{"information|Diagnostics|Connect Port1 to Port2 with Low Loss Cable",
                          "information|Diagnostics|Remove Connection from Port1 to Port2"}));
  EXPECT_EQ(d.Text1->Text(), " OK");
  // The emulator's level table gives exact 3 dB steps.
  EXPECT_EQ(d.Text3->Text(), " OK");
  EXPECT_EQ(d.Text6->Text(), " OK");
  EXPECT_EQ(emu.sweepRecord(0), planRecord);
  EXPECT_EQ(state->settings.Port1Level, -7);
  EXPECT_FALSE(forms.form1().Timer1.Enabled());
  // The instrument is left in continuous-wave mode after the run.
  EXPECT_TRUE(emu.state().continuousWave);

  // The log file is named by the serial number set above.
  const Lines log = SplitCrLf(Slurp(LogPath(417)));
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].rfind("Diagnostics Tests Started. Temp 25.0 degC. ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "Synth Range:  OK");
  EXPECT_EQ(log[2], "Test Levels: " + d.Text3->Text());
  EXPECT_EQ(log[3], "RX Levels: " + d.Text4->Text());
  EXPECT_EQ(log[4], "RX xTalk: " + d.Text5->Text());
  EXPECT_EQ(log[5], "dc Offset:  OK");
  // Nine lock tests, ten level settings (-20 to -2 in 3 dB steps, back, 0 dBm, back),
  // the 128-average setting around each of the eleven receiver readings.
  const Lines t = Transcript();
  auto count = [&](const std::string& prefix) {
    return std::count_if(t.begin(), t.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // Nine lock tests and ten level settings. Each "Y8 128" is matched by a "Y8 4" that puts back
  // the user's four averages.
  EXPECT_EQ(count("Y9"), 9);
  EXPECT_EQ(count("N "), 10);
  EXPECT_EQ(count("Y8 128"), 16);
  EXPECT_EQ(count("Y2"), 13);
  EXPECT_EQ(count("Y0"), 3);
  EXPECT_EQ(count("Y8 4"), 16);
  EXPECT_EQ(state->settings.NumAverages, 4);

  d.Command2->Press();
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
}

// A byte that is not the instrument's inside a level word ("Y0" to "Y3"), at
// any step of a run: the word is refused, and no verdict comes of it or of
// a word it would have shifted. The run ends there with "No Response" in the
// box of the test that met it and nothing logged, and the instrument gets the
// user's level back.
TEST_F(ServiceWindows, DiagnosticsRunEndsAtARefusedLevelWordAndLogsNoVerdict) {
  state->settings.Port1Level = -7;
  LoadPlan(51, 100e6, 600e6);
  state->instrument.SerialNumber = 417;
  // The level the instrument outputs for the plan before any run, which each run must restore.
  const double userLevel = emu.pointStimulus(0).levelDbm;
  // Each case puts a stray byte into one reading of one level word. New dialogs are installed each
  // time and the previous ones put back after the run.
  for (const testing::StrayWordCase& c : testing::StrayWordCases()) {
    SCOPED_TRACE(std::string(c.word) + " #" + std::to_string(c.nth));
    emu.disconnectAll();
    auto owned = std::make_unique<ScriptedDialogs>();
    owned->onPrompt = [&](const std::string& text) {
      if (text.rfind("Connect", 0) == 0) emu.connect(emu::devices::through());
      if (text.rfind("Remove", 0) == 0) emu.disconnectAll();
    };
    auto previous = SetMessages(std::move(owned));
    testing::StartTranscript(emu);
    testing::ArmStrayWord(emu, c);
    DiagnosticsTests& d = forms.diagnosticsTests();
    d.Command1->Press();
    SetMessages(std::move(previous));
    const Lines t = Transcript();
    // The observer is removed before the next case, since arming the stray word may have set one.
    emu.setCommandObserver(nullptr);
    emu.clearFaults();

    EXPECT_TRUE(testing::EndedAtTheRefusedReading(d, c));
    EXPECT_FALSE(std::filesystem::exists(LogPath(417))) << "no verdict is logged";
    // The refused word is the last of its kind sent: exactly nth of them appear.
    EXPECT_EQ(std::count(t.begin(), t.end(), c.word), c.nth) << "no reading after the refused word";
    EXPECT_EQ(state->settings.Port1Level, -7);
    EXPECT_NEAR(emu.pointStimulus(0).levelDbm, userLevel, 1e-9);
    EXPECT_FALSE(forms.form1().Timer1.Enabled());
  }
}

// ---------------------------------------------------------------------------
// Error-term export.

TEST_F(ServiceWindows, CalTermsFileHasAHeadAndOneLinePerPoint) {
  state->settings.NumPoints = 101;
  // The term arrays are indexed from 1 to NumPoints, so index 1 is the first point and 101 the
  // last.
  state->cal.Terms.EDFRe[1] = 0.5;
  state->cal.Terms.EDFIm[1] = 0.25;
  state->cal.Terms.ELRRe[1] = -0.00001;
  state->cal.Terms.ELRIm[101] = -2;
  const auto file = root.path() / "terms.dat";
  dialogs->msgAnswers = {MsgResult::Yes};
  dialogs->textAnswers = {file.string()};
  DiagnosticsTests& d = forms.diagnosticsTests();
  d.ShowModeless();
  d.Command3->Press();
  EXPECT_TRUE(d.isVisible());
  const Lines lines = SplitCrLf(Slurp(file));
  // Eight head lines, then one line per point: 8 + 101 = 109.
  ASSERT_EQ(lines.size(), 109u);
  EXPECT_EQ(lines[1], "ED = Forward directivity ");
  const std::string zeros = " 0  0 " + std::string(8, ' ');
  // Numbers are written without a leading zero (".5") and small ones in exponent form ("-1E-05"),
  // each with spaces around it. A line holds twelve pairs: ED first, ten zero pairs, then ELR
  // last, with padding spaces after each pair.
  std::string first = " .5  .25 " + std::string(5, ' ');
  for (int k = 0; k < 10; ++k) first += zeros;
  first += "-1E-05  0 ";
  EXPECT_EQ(lines[8], first);
  // The last point's line ends with the ELR imaginary part set above.
  EXPECT_EQ(lines[108].substr(lines[108].size() - 6), " 0 -2 ");
}

// Each way the export ends without a file: what it says, and whether the
// window stays open (a failed save dialog leaves it as Exit does).
TEST_F(ServiceWindows, CalTermsExportFailuresSayWhyAndWriteNothing) {
  const std::filesystem::path missing = root.path() / "gone" / "terms.dat";
  const std::string written = (root.path() / "terms.dat").string();
  const struct {
    const char* name;
    int points;
    MsgResult answer;
    std::optional<std::string> file;
    Lines messages;
    bool stays;
  } cases[] = {
      {"declined", 11, MsgResult::No, written, {}, true},
      {"no calibration", 0, MsgResult::Yes, written, {Q("No calibration!")}, true},
      {"the dialog cancelled", 11, MsgResult::Yes, std::nullopt, {"save|none||" + std::string(kDat)}, false},
      {"a folder that does not exist", 11, MsgResult::Yes, missing.string(),
       {"save|none||" + std::string(kDat), "msgbox|exclamation|Save Cal terms|"}, false},
  };
  DiagnosticsTests& d = forms.diagnosticsTests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.ShowModeless();
    forms.form1().Timer1.SetEnabled(false);
    dialogs->log.clear();
    state->settings.NumPoints = static_cast<std::int16_t>(c.points);
    dialogs->msgAnswers = {c.answer};
    dialogs->textAnswers = {c.file};
    d.Command3->Press();
    Lines shown = Messages();
    ASSERT_FALSE(shown.empty());
    // The opening question is always the first message, so it is dropped before comparing.
    shown.erase(shown.begin());  // the question
    // The write error names the file and why; the reason's wording is the system's.
    if (!shown.empty() && shown.back().rfind("msgbox|exclamation|", 0) == 0) {
      EXPECT_NE(shown.back().find("\"" + missing.string() + "\""), std::string::npos) << shown.back();
      // Cuts the line after the title: "msgbox|exclamation|" is 19 characters, so the search from
      // index 20 finds the pipe that closes "Save Cal terms", leaving "msgbox|exclamation|Save Cal
      // terms|".
      shown.back() = shown.back().substr(0, shown.back().find('|', 20) + 1);
    }
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(d.isVisible(), c.stays);
    // The timer runs again exactly when the window has closed.
    EXPECT_EQ(forms.form1().Timer1.Enabled(), !c.stays);
    EXPECT_FALSE(std::filesystem::exists(written));
    // The missing folder is never created by the failed save.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  }
  d.hide();
}

}  // namespace
}  // namespace qv
