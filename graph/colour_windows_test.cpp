/*
 * Drives both windows through their controls against a real State and forms set. Each test checks
 * both the settings and the widgets. The colour values 11..17 make it visible which box and which
 * setting each of the seven slots maps to. The dialog answers are queued in advance, and the label
 * history is seeded directly in the settings.
 */
#include "graph/colour_windows.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/date_time.h"
#include "platform/messages.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// The colours 11..17 are distinct, so box i must show 11+i if the boxes follow the settings order.
class ColourWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    state->display.ChannelLayout = "one";
    state->display.ActiveChannel = 1;
    Settings& s = state->settings;
    // These overwrite the defaults just applied. The print flag is left off so the tests can see
    // whether it changes.
    s.ColourBackground = 11, s.ColourGrid = 12, s.ColourDataTrace = 13, s.ColourMemoryTrace = 14;
    s.ColourText = 15, s.ColourOutline = 16, s.ColourLimit = 17;
    s.PrintDefaultColours = kFalse;
  }
  // The same order as Picture1..Picture7 and as ApplyDefaultColours.
  std::array<std::int32_t, 7> ColourValues() const {
    const Settings& s = state->settings;
    return {s.ColourBackground, s.ColourGrid,    s.ColourDataTrace, s.ColourMemoryTrace,
            s.ColourText,       s.ColourOutline, s.ColourLimit};
  }
  // Declared before forms so it is constructed first, because ProgramForms keeps a reference to
  // it.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(ColourWindowTest, OpensWithTheCurrentColoursAndPrintChoice) {
  Colours& w = forms.colours();
  EXPECT_EQ(w.Caption(), "Set Main Display Colours");
  ColourBox* boxes[7] = {w.Picture1, w.Picture2, w.Picture3, w.Picture4, w.Picture5, w.Picture6, w.Picture7};
  Label* labels[7] = {w.Label1, w.Label2, w.Label3, w.Label4, w.Label5, w.Label6, w.Label7};
  const char* captions[7] = {"Background", "Grid lines", "Data trace / mkr readout", "Memory trace",
                             "General text", "Outlines", "Limit lines"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(boxes[i]->BackColor(), 11 + i);
    EXPECT_EQ(boxes[i]->toolTip(), "Click here to set colour");
    EXPECT_EQ(labels[i]->Caption(), captions[i]);
  }
  EXPECT_EQ(w.Check1->Value(), 0);
  EXPECT_EQ(w.Check1->text(), "Print using default colours");
  // SetValue runs Check1's Click handler, which writes the flag, so the setting follows the box
  // both ways.
  w.Check1->SetValue(1);
  EXPECT_EQ(state->settings.PrintDefaultColours, kTrue);
  w.Check1->SetValue(0);
  EXPECT_EQ(state->settings.PrintDefaultColours, kFalse);
}

TEST_F(ColourWindowTest, SetDefaultsGivesTheSevenFactoryColours) {
  Colours& w = forms.colours();
  w.Command1->Press();
  const std::array<std::int32_t, 7> expected = {Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(0, 0, 128),
                                                Rgb(128, 128, 0),   Rgb(0, 0, 0),       Rgb(0, 0, 0),
                                                Rgb(128, 0, 0)};
  EXPECT_EQ(ColourValues(), expected);
  EXPECT_EQ(w.Picture3->BackColor(), Rgb(0, 0, 128));
  EXPECT_EQ(w.Picture7->BackColor(), Rgb(128, 0, 0));
  // The flag stays off even though ApplyDefaultColours turns it on, because Set defaults restores
  // it.
  EXPECT_EQ(state->settings.PrintDefaultColours, kFalse);  // not a colour
}

TEST_F(ColourWindowTest, PickingAColourSetsItsBoxAndSettingCancelChangesNothing) {
  ScopedScriptedDialogs d;
  Colours& w = forms.colours();
  // The answers are used in click order: the first click gets Rgb(1,2,3), and the second gets
  // nullopt, a cancel.
  d->colourAnswers.push_back(Rgb(1, 2, 3));
  d->colourAnswers.push_back(std::nullopt);
  w.Picture4->Click();
  EXPECT_EQ(state->settings.ColourMemoryTrace, Rgb(1, 2, 3));
  EXPECT_EQ(w.Picture4->BackColor(), Rgb(1, 2, 3));
  w.Picture3->Click();
  // After the cancel, the setting and the box keep 13 from SetUp, and PickedColour records the -1.
  EXPECT_EQ(state->settings.ColourDataTrace, 13);
  EXPECT_EQ(w.Picture3->BackColor(), 13);
  EXPECT_EQ(state->settings.PickedColour, -1);
  ASSERT_EQ(d->log.size(), 2u);
  EXPECT_EQ(d->log[1].kind, "colour");
}

class LabelWindowTest : public ColourWindowTest {
 protected:
  // Writes entries from index 0 onward. Entries not given keep their previous values.
  void SetHistory(std::initializer_list<const char*> entries) {
    int i = 0;
    for (const char* e : entries) state->settings.UserLabels[i++] = e;
  }
  std::vector<std::string> History() const {
    std::vector<std::string> v;
    for (int i = 0; i <= 4; ++i) v.push_back(state->settings.UserLabels[i]);
    return v;
  }
};

TEST_F(LabelWindowTest, OpensWithOptionsClearAndFiveBlankEntries) {
  LabelGraphics& w = forms.labelGraphics();
  EXPECT_EQ(w.Caption(), "Add Label");
  EXPECT_EQ(w.Check1->Value() + w.Check2->Value() + w.Check3->Value(), 0);
  ASSERT_EQ(w.LabList->ListCount(), 5);
  // The defaults fill the history with single spaces, not empty strings.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.LabList->List(i), " ");
  EXPECT_EQ(w.LabList->ListIndex(), 0);
  EXPECT_EQ(w.Check3->toolTip(), "Enable label");
  EXPECT_EQ(w.Check1->text(), "Date");
}

TEST_F(LabelWindowTest, AddMovesAKnownTextToTheTopAndPushesTheOldestOut) {
  LabelGraphics& w = forms.labelGraphics();
  struct Case {
    const char* text;
    std::vector<std::string> after;
  };
  // C is in the middle, X is new and pushes E out, A is already newest and nothing moves, and
  // lower-case c is not C.
  const Case cases[] = {
      {"C", {"C", "A", "B", "D", "E"}},
      {"X", {"X", "A", "B", "C", "D"}},
      {"A", {"A", "B", "C", "D", "E"}},
      {"c", {"c", "A", "B", "C", "D"}},  // case counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetHistory({"A", "B", "C", "D", "E"});
    w.LabList->setEditText(c.text);
    w.Command1->Press();
    EXPECT_EQ(History(), c.after);
    ASSERT_EQ(w.LabList->ListCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.LabList->List(i), c.after[static_cast<size_t>(i)]);
    EXPECT_EQ(w.LabList->ListIndex(), 0);
    // With Date and Status off, the preview is the text alone.
    EXPECT_EQ(w.Text1->Text(), c.text);
  }
}

TEST_F(LabelWindowTest, AddComposesTheLabelFromTheOptions) {
  LabelGraphics& w = forms.labelGraphics();
  PanelStatusBar& bar = *forms.form1().StatusBar1;
  bar.SetPanel(3, "S11 Cal");
  bar.SetPanel(4, "P1 Level: 0dBm");
  bar.SetPanel(5, "Temp 25 degC");
  const std::string today = TodayText();
  struct Case {
    int date, status;
    std::string label;
  };
  // Each press also adds "DUT A" to the history. After the first press it is found at index 0, so
  // the history stays the same.
  const Case cases[] = {
      {0, 0, "DUT A"},
      {1, 0, "DUT A  (" + today + ")"},
      {0, 1, "DUT A  (S11 Cal  P1 Level: 0dBm  Temp 25 degC)"},
      {1, 1, "DUT A  (S11 Cal  P1 Level: 0dBm  Temp 25 degC  " + today + ")"},
  };
  for (const Case& c : cases) {
    w.Check1->SetValue(c.date);
    w.Check2->SetValue(c.status);
    w.LabList->setEditText("DUT A");
    w.Command1->Press();
    EXPECT_EQ(w.Text1->Text(), c.label);
  }
  // An empty text is stored as the newest entry.
  w.Check1->SetValue(0);
  w.Check2->SetValue(0);
  // The empty text is not found among the single-space defaults, so it is added as the newest
  // entry.
  w.LabList->setEditText("");
  w.Command1->Press();
  EXPECT_EQ(state->settings.UserLabels[0], "");
  EXPECT_EQ(w.Text1->Text(), "");
}

TEST_F(LabelWindowTest, ClosingKeepsTextOptionsAndHistory) {
  LabelGraphics& w = forms.labelGraphics();
  w.ShowModeless();
  w.Check3->SetValue(1);
  w.LabList->setEditText("kept");
  w.Command1->Press();
  // Closing hides the window. forms hands back the same object, so the option, the preview and the
  // history must all survive.
  w.close();
  EXPECT_FALSE(w.isVisible());
  LabelGraphics& again = forms.labelGraphics();
  EXPECT_EQ(&again, &w);
  EXPECT_EQ(again.Check3->Value(), 1);
  EXPECT_EQ(again.Text1->Text(), "kept");
  EXPECT_EQ(state->settings.UserLabels[0], "kept");
}

}  // namespace
}  // namespace qv
