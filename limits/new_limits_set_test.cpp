/*
 * Drives the limit-line window through a fixture whose sweep plan puts point i at 3i MHz. The
 * tests type segment texts into the boxes, press Apply or Apply & Exit, and then read the
 * per-point limit arrays, the channel and display flags and the recorded message boxes. The first
 * group covers the layout, how typed frequencies snap to plan points, which entries are skipped or
 * refused, and which flags Apply & Exit sets. The second group writes runs straight into the
 * arrays and checks how LimitsReLoad turns them back into boxes and flags, including through a
 * state-file round trip.
 */
#include "limits/new_limits_set.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph_records.h"
#include "graph/trace_buffers.h"
#include "limits/limit_segments.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file.h"
#include "platform/messages.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// Texts for the four boxes of one segment, in row order: start MHz, stop MHz, upper limit, lower
// limit.
struct Segment {
  const char *start, *stop, *upper, *lower;
};

// A plan of 1024 points from 3 MHz in steps of 3 MHz: point i lies at 3i MHz.
class NewLimitsSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    Settings& s = state->settings;
    // 1024 points from 3 MHz in 3 MHz steps end at 3 + 1023 × 3 = 3072 MHz, the stop given here.
    s.StartFreq = 3e6;
    s.FreqStep = 3e6;
    s.NumPoints = 1024;
    s.StopFreq = 3072e6;
    s.ScreenScaleX = s.ScreenScaleY = 1;
    Display& d = state->display;
    d.ChannelLayout = "one";
    d.ActiveChannel = 1;
    d.Channels[1].IsActive = kTrue;
    // Apply & Exit redraws the graph, so the graph picture needs a real image and a stored
    // background before any test presses it.
    PictureBox& pic = *forms.form1().PicGraph;
    pic.Image() = QImage(1000, 700, QImage::Format_RGB32);
    pic.StoreBackground();
  }

  // Every call returns the same window held by forms, so whatever one step sets through it is seen
  // by the next.
  NewLimitsSet& w() { return forms.newLimitsSet(); }
  DisplayChannel& Ch(int c) { return state->display.Channels[c]; }

  void Enter(int chan, int seg, const Segment& g) {
    w().SegmentBox(chan, seg, 0)->SetText(g.start);
    w().SegmentBox(chan, seg, 1)->SetText(g.stop);
    w().SegmentBox(chan, seg, 2)->SetText(g.upper);
    w().SegmentBox(chan, seg, 3)->SetText(g.lower);
  }
  std::vector<std::string> Boxes(int chan, int seg) {
    std::vector<std::string> t;
    for (int r = 0; r <= 3; ++r) t.push_back(w().SegmentBox(chan, seg, r)->Text());
    return t;
  }
  // The points of a channel that carry exactly this pair.
  std::vector<int> PointsWith(int chan, float upper, float lower) {
    // The comparison is exact. The initial pair 1000 / -1000 marks an untouched point, so counting
    // it tells how many points a step left alone.
    std::vector<int> pts;
    for (int i = 1; i <= 1024; ++i)
      if (Ch(chan).UpperLimit[i] == upper && Ch(chan).LowerLimit[i] == lower) pts.push_back(i);
    return pts;
  }
  static std::vector<int> Range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  }
  // Every recorded dialog must be an OK-only exclamation box titled "Limit Lines Set"; the texts
  // come back in the order they were shown.
  std::vector<std::string> Messages() {
    std::vector<std::string> m;
    for (const RecordedMessage& r : dialogs->log) {
      EXPECT_EQ(r.kind, "msgbox");
      EXPECT_EQ(r.style, MsgStyle::Exclamation);
      EXPECT_EQ(r.title, "Limit Lines Set");
      EXPECT_EQ(r.buttons, MsgButtons::OK);
      m.push_back(r.text);
    }
    return m;
  }
  // Pressing the button runs the channel's Command*_Click handler, as a click would.
  void Apply(int chan) { w().ApplyButton(chan)->Press(); }

  // Members are built in declaration order: the scripted dialogs are in place before any form
  // exists, and state exists before forms, which is constructed from *state.
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(NewLimitsSetTest, LayoutNumberingAndInitialTexts) {
  NewLimitsSet& n = w();
  EXPECT_EQ(n.Caption(), "Limit Lines Set Up");
  EXPECT_EQ(n.Check38->text(), "Alarm");
  EXPECT_EQ(n.Check37->text(), "Enable Limits");
  EXPECT_EQ(n.Command1->text(), "Apply && Exit");
  ASSERT_EQ(n.SSTab1->count(), 4);
  // Channel 2's page is in front when the window is built, not channel 1's.
  EXPECT_EQ(n.SSTab1->currentIndex(), 1);  // "Channel 2" in front
  // The frame number at which each channel's six segment frames start; the numbers between these
  // runs hold no frame.
  const int firstFrame[] = {1, 10, 19, 29};
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(n.SSTab1->tabText(c - 1), QString("Channel %1").arg(c));
    QWidget* page = n.SSTab1->widget(c - 1);
    EXPECT_TRUE(page->isAncestorOf(n.ShowLimitsBox(c))) << c;
    EXPECT_TRUE(page->isAncestorOf(n.ApplyButton(c))) << c;
    EXPECT_EQ(n.ShowLimitsBox(c)->text(), "Show Limits");
    EXPECT_EQ(n.ShowLimitsBox(c)->Value(), 0);
    EXPECT_EQ(n.ApplyButton(c)->text(), "Apply");
    for (int s = 1; s <= 6; ++s) {
      qv::Frame* f = n.Frame[firstFrame[c - 1] + s - 1];
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->title(), QString("Segment %1").arg(s));
      EXPECT_TRUE(page->isAncestorOf(f));
      for (int r = 0; r <= 3; ++r) EXPECT_TRUE(f->isAncestorOf(n.SegmentBox(c, s, r)));
      // Every box starts as start 0, stop 0 and the no-limit pair 1000 / -1000.
      EXPECT_EQ(Boxes(c, s), (std::vector<std::string>{"0", "0", "1000", "-1000"}));
    }
    EXPECT_FALSE(IsSet(n.ChanApplied[c]));
  }
  EXPECT_EQ(n.Check1, n.ShowLimitsBox(1));
  EXPECT_EQ(n.Check28, n.ShowLimitsBox(4));
  EXPECT_EQ(n.Command6, n.ApplyButton(3));
  // Segment 4 of channel 2 is Text45..Text48.
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(n.Text[45 + r], n.SegmentBox(2, 4, r));
  // 25, 32, 57, 64, 89 and 96 are the ends of the three unused runs of Text.
  for (int i : {25, 32, 57, 64, 89, 96}) EXPECT_EQ(n.Text[i], nullptr) << i;
  // 7 and 9 fall between channel 1's and channel 2's frames, 16 and 18 between channels 2 and 3,
  // and 25 and 28 between channels 3 and 4.
  for (int i : {7, 9, 16, 18, 25, 28}) EXPECT_EQ(n.Frame[i], nullptr) << i;
  EXPECT_FALSE(n.isVisible());
}

TEST_F(NewLimitsSetTest, ApplySnapsToThePlanAndWritesThePoints) {
  w().Check3->SetValue(1);
  // 10 MHz is point 3.33 of the plan and goes down to point 3 at 9 MHz. 20 MHz is point 6.67 and
  // becomes point 6 at 18 MHz. So points 3 to 6 get 5 / -5.
  Enter(2, 1, {"10", "20", "5", "-5"});
  Enter(2, 2, {"30", "30", "1.5", "-0.25"});  // start = stop: one point
  Apply(2);
  EXPECT_TRUE(Messages().empty());
  // The frequency boxes are rewritten with the snapped frequencies to four decimals; the limit
  // boxes keep their text as typed.
  EXPECT_EQ(Boxes(2, 1), (std::vector<std::string>{"9.0000", "18.0000", "5", "-5"}));
  EXPECT_EQ(Boxes(2, 2), (std::vector<std::string>{"30.0000", "30.0000", "1.5", "-0.25"}));
  EXPECT_EQ(PointsWith(2, 5, -5), Range(3, 6));
  EXPECT_EQ(PointsWith(2, 1.5f, -0.25f), std::vector<int>{10});
  // Four points from segment 1 and point 10 from segment 2 leave 1019 points at the initial pair.
  EXPECT_EQ(PointsWith(2, 1000, -1000).size(), 1024u - 5);
  EXPECT_TRUE(IsSet(w().ChanApplied[2]));
  // Apply alone neither activates nor touches the other channels.
  EXPECT_FALSE(IsSet(Ch(2).LimitsOn));
  EXPECT_FALSE(IsSet(w().ChanApplied[1]));
  EXPECT_EQ(PointsWith(1, 1000, -1000).size(), 1024u);
}

TEST_F(NewLimitsSetTest, EndsRoundedPastThePlanStayOnItsLastPoint) {
  // 1 Hz steps from 1 GHz: the plan's stop, 1000001023 Hz, rounds up to the
  // Single 1000001024, so an entry of exactly that passes the range check.
  Settings& s = state->settings;
  s.StartFreq = 1e9;
  s.FreqStep = 1;
  s.StopFreq = 1e9 + 1023;
  w().Check1->SetValue(1);
  Enter(1, 1, {"1000.000512", "1000.001024", "5", "-5"});
  Apply(1);
  EXPECT_TRUE(Messages().empty());
  // The start, 512 Hz above the plan's first frequency, lands on point 513. The stop would give
  // point 1025 and is held at 1024, whose 1000.001023 MHz shows as 1000.0010.
  EXPECT_EQ(PointsWith(1, 5, -5), Range(513, 1024));
  EXPECT_EQ(Boxes(1, 1)[1], "1000.0010");
}

TEST_F(NewLimitsSetTest, LaterSegmentsWinWhereTheyOverlap) {
  w().Check1->SetValue(1);
  Enter(1, 1, {"100", "200", "0", "-10"});
  Enter(1, 2, {"150", "300", "5", "-5"});
  Apply(1);
  // 100 MHz snaps to point 33, 150 to 50, 200 to 66, 300 to 100.
  EXPECT_EQ(PointsWith(1, 0, -10), Range(33, 49));
  EXPECT_EQ(PointsWith(1, 5, -5), Range(50, 100));
  // Snapping goes down to the plan point at or below the typed value: 100 MHz becomes point 33 at
  // 99 MHz.
  EXPECT_EQ(Boxes(1, 1)[0], "99.0000");
  EXPECT_EQ(Boxes(1, 2)[1], "300.0000");
}

TEST_F(NewLimitsSetTest, SegmentsWithoutAPositiveStartAreSkippedUnread) {
  w().Check1->SetValue(1);
  // A start of 0, below 0 or not a number makes Apply pass over the segment. Its blank limits
  // raise no message, and its boxes keep their text.
  Enter(1, 1, {"0", "50", "", ""});
  Enter(1, 2, {"-5", "50", "", ""});
  Enter(1, 3, {"abc", "50", "", ""});
  Enter(1, 4, {"12", "15", "2", "1"});
  Apply(1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Boxes(1, 1), (std::vector<std::string>{"0", "50", "", ""}));
  // 12 MHz is point 4 and 15 MHz is point 5.
  EXPECT_EQ(PointsWith(1, 2, 1), Range(4, 5));
  EXPECT_TRUE(IsSet(w().ChanApplied[1]));
}

TEST_F(NewLimitsSetTest, RefusedSegmentsStopTheApply) {
  // Each case names the refused segment, its entries, the one message expected and its boxes
  // afterwards. A frequency error leaves the texts as typed. A limit error comes after the
  // frequencies were accepted and rewritten to 9.0000 and 18.0000.
  const struct Case {
    int seg;
    Segment bad;
    const char* message;
    std::vector<std::string> boxesAfter;  // of the failing segment
  } cases[] = {
      {1, {"20", "10", "5", "-5"}, "Seg 1: Stop Freq must be > Start Freq", {"20", "10", "5", "-5"}},
      {2, {"1", "10", "5", "-5"}, "Seg 2: Invalid Start Freq", {"1", "10", "5", "-5"}},
      {2, {"3000", "3100", "5", "-5"}, "Seg 2: Invalid StopFreq", {"3000", "3100", "5", "-5"}},
      {3, {"10", "abc", "5", "-5"}, "Seg 3: Stop Freq must be > Start Freq", {"10", "abc", "5", "-5"}},
      {4, {"10", "20", "5", "5"}, "Seg 4: Invalid Seg1 Limit Values(s)", {"9.0000", "18.0000", "5", "5"}},
      {4, {"10", "20", "-5", "5"}, "Seg 4: Invalid Seg1 Limit Values(s)", {"9.0000", "18.0000", "-5", "5"}},
      {5, {"10", "20", "5", ""}, "Seg 5: Invalid Limit Value(s)", {"9.0000", "18.0000", "5", ""}},
      {6, {"10", "20", "", "-5"}, "Seg 6: Invalid Limit Value(s)", {"9.0000", "18.0000", "", "-5"}},
      // Beyond what the arrays can hold.
      {6, {"10", "1e40", "5", "-5"}, "Seg 6: Invalid StopFreq", {"10", "1e40", "5", "-5"}},
      {6, {"1e40", "1e40", "5", "-5"}, "Seg 6: Invalid Start Freq", {"1e40", "1e40", "5", "-5"}},
      {6, {"10", "20", "1e39", "-5"}, "Seg 6: Invalid Limit Value(s)", {"9.0000", "18.0000", "1e39", "-5"}},
  };
  // A stop that is not a number is reported as not above the start. A start below 3 MHz or a stop
  // past 3072 MHz is reported as invalid. An upper limit equal to or below the lower gets the
  // "Seg1" text whatever the segment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    dialogs->log.clear();
    w().Check1->SetValue(1);
    // All cases share one window, so the six segments go back to their initial texts first.
    for (int s = 1; s <= 6; ++s) Enter(1, s, {"0", "0", "1000", "-1000"});
    // Good segments before the bad one, and one after it that must not be written.
    for (int s = 1; s < c.seg; ++s) Enter(1, s, {"3", "3", std::to_string(s).c_str(), "-100"});
    Enter(1, c.seg, c.bad);
    // Segment 6, 60 to 90 MHz, would write points 20 to 30 if Apply went on past the bad segment.
    if (c.seg < 6) Enter(1, 6, {"60", "90", "7", "-7"});
    Apply(1);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(Boxes(1, c.seg), c.boxesAfter);
    // Earlier segments stay written (the last of them wins at point 1).
    EXPECT_EQ(IsSet(w().ChanApplied[1]), c.seg > 1);
    if (c.seg > 1) {
      EXPECT_EQ(PointsWith(1, static_cast<float>(c.seg - 1), -100), std::vector<int>{1});
    }
    // Only point 1 leaves the initial pair, so the segment after the failing one was never
    // written.
    EXPECT_EQ(PointsWith(1, 1000, -1000).size(), c.seg > 1 ? 1023u : 1024u);
  }
}

TEST_F(NewLimitsSetTest, ErrorAfterGoodSegmentsStillActivatesThem) {
  w().Check1->SetValue(1);
  w().Check37->SetValue(1);
  Enter(1, 1, {"10", "20", "5", "-5"});
  Enter(1, 2, {"30", "40", "3", "-3"});
  // 4000 MHz lies past the plan's 3072, so segment 3 is refused after segments 1 and 2 were
  // written.
  Enter(1, 3, {"50", "4000", "1", "-1"});
  Apply(1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Seg 3: Invalid StopFreq"});
  // ChanApplied is still set from the partial Apply, so Apply & Exit turns channel 1's limits on.
  w().Command1->Press();
  EXPECT_TRUE(IsSet(Ch(1).LimitsOn));
  EXPECT_TRUE(IsSet(state->display.LimitsEnabled));
  // 30 MHz is point 10 and 40 MHz is point 13.33, so segment 2 covers points 10 to 13.
  EXPECT_EQ(PointsWith(1, 3, -3), Range(10, 13));
}

TEST_F(NewLimitsSetTest, ClearingShowLimitsResetsTheChannelAtOnce) {
  w().Check1->SetValue(1);
  w().Check37->SetValue(1);
  Enter(1, 1, {"10", "20", "5", "-5"});
  Apply(1);
  w().Command1->Press();
  ASSERT_TRUE(IsSet(Ch(1).LimitsOn));

  // Unticking Show Limits runs its handler. The handler puts the arrays back to the initial pair
  // and clears LimitsOn and ChanApplied without waiting for Apply.
  w().Check1->SetValue(0);
  EXPECT_FALSE(IsSet(Ch(1).LimitsOn));
  EXPECT_FALSE(IsSet(w().ChanApplied[1]));
  EXPECT_EQ(PointsWith(1, 1000, -1000).size(), 1024u);
  // Ticking again restores nothing; the boxes still hold the segment.
  w().Check1->SetValue(1);
  EXPECT_EQ(PointsWith(1, 1000, -1000).size(), 1024u);
  EXPECT_EQ(Boxes(1, 1)[0], "9.0000");
}

TEST_F(NewLimitsSetTest, ApplyWithShowLimitsUntickedOnlyClears) {
  w().Check1->SetValue(1);
  Enter(1, 1, {"10", "20", "5", "-5"});
  Apply(1);
  Ch(1).LimitsOn = kTrue;
  w().Check1->blockSignals(true);  // untick without the handler, as if it had not run
  w().Check1->setChecked(false);
  w().Check1->blockSignals(false);
  // A stray value at point 700, which no segment wrote, shows that the reset covers the whole
  // array.
  Ch(1).UpperLimit[700] = 1;
  // With Show Limits unticked, Apply writes no segment; it only resets the channel and shows no
  // message.
  Apply(1);
  EXPECT_EQ(PointsWith(1, 1000, -1000).size(), 1024u);
  EXPECT_FALSE(IsSet(Ch(1).LimitsOn));
  EXPECT_FALSE(IsSet(w().ChanApplied[1]));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(NewLimitsSetTest, ApplyAndExitSetsTheFlags) {
  const struct Case {
    int enable, alarm;
    bool limitsEnabled, limitAlarm;
  } cases[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, false, false}, {0, 0, false, false}};
  // Limits end enabled only when Enable Limits is ticked and some channel qualifies. The alarm
  // stays armed only when both Enable Limits and Alarm are ticked.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enable) + std::to_string(c.alarm));
    // Channel 1 qualifies, channel 2 is applied but not shown, channel 3 shown
    // but never applied.
    w().Check1->SetValue(1);
    Enter(1, 1, {"10", "20", "5", "-5"});
    Apply(1);
    w().Check3->SetValue(1);
    Enter(2, 1, {"10", "20", "5", "-5"});
    Apply(2);
    // Unticking channel 2 after its Apply resets its arrays and its ChanApplied.
    w().Check3->SetValue(0);
    w().Check11->SetValue(1);
    for (int ch = 1; ch <= 4; ++ch) Ch(ch).LimitsOn = kFalse;
    Ch(4).LimitsOn = kTrue;  // does not qualify: keeps its flag
    w().Check37->SetValue(c.enable);
    w().Check38->SetValue(c.alarm);
    // A limit failure in progress.
    Display& d = state->display;
    d.LimitAlarm = kTrue;
    d.LimitResult.Failed = kTrue;
    d.LimitResult.ChanFail[1] = kTrue;
    forms.form1().StatusBar1->SetPanel(3, "S11 fail, Ch 1");
    // A running Timer3 is the alarm's beep, which Apply & Exit must stop.
    forms.form1().Timer3.SetEnabled(true);
    w().ShowModeless();

    w().Command1->Press();
    EXPECT_EQ(IsSet(d.LimitsEnabled), c.limitsEnabled);
    EXPECT_EQ(IsSet(d.LimitAlarm), c.limitAlarm);
    // Channel 1 is shown and applied, so its LimitsOn follows Enable Limits. Channels 2 and 3 stay
    // off, and channel 4 keeps the value set above.
    EXPECT_EQ(IsSet(Ch(1).LimitsOn), c.enable == 1);
    EXPECT_FALSE(IsSet(Ch(2).LimitsOn));
    EXPECT_FALSE(IsSet(Ch(3).LimitsOn));
    EXPECT_TRUE(IsSet(Ch(4).LimitsOn));
    // The failure is cleared and the alarm stops in every case.
    EXPECT_FALSE(IsSet(d.LimitResult.Failed));
    EXPECT_FALSE(IsSet(d.LimitResult.ChanFail[1]));
    // Panel 3 loses the failure text and shows UNCAL, the text CalStatusText gives when no
    // calibration flag is set.
    EXPECT_EQ(forms.form1().StatusBar1->Panel(3), "UNCAL");
    EXPECT_FALSE(forms.form1().Timer3.Enabled());
    EXPECT_FALSE(w().isVisible());
    // The complete redraw shows channel 1's limit lines only while enabled.
    const TraceRec& up = forms.graph().TraceBuf(0, kUpperLimitSlot);
    EXPECT_EQ(IsSet(up.Visible), c.limitsEnabled);
    if (c.limitsEnabled) {
      // V1[3] carries 5, the upper limit that segment 1 gave point 3.
      EXPECT_EQ(up.V1[3], 5);
    }
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(NewLimitsSetTest, ApplyAndExitIgnoresUnappliedEntries) {
  w().Check1->SetValue(1);
  w().Check37->SetValue(1);
  // With the initial texts every start is 0, so Apply writes nothing and ChanApplied stays off.
  // The text typed afterwards is never read by Apply & Exit.
  Apply(1);  // the initial texts: no segment
  Enter(1, 1, {"10", "20", "5", "-5"});  // typed, not applied
  w().Command1->Press();
  EXPECT_FALSE(IsSet(w().ChanApplied[1]));
  EXPECT_FALSE(IsSet(Ch(1).LimitsOn));
  EXPECT_FALSE(IsSet(state->display.LimitsEnabled));
  EXPECT_EQ(PointsWith(1, 1000, -1000).size(), 1024u);
}

TEST_F(NewLimitsSetTest, CloseBoxOnlyHides) {
  w().Check1->SetValue(1);
  w().Check37->SetValue(1);
  w().Check38->SetValue(1);
  w().ShowModeless();
  // Closing hides the window without running Apply & Exit: no flag is set, the ticks stay, and
  // forms keeps the same window.
  w().close();
  EXPECT_FALSE(w().isVisible());
  EXPECT_FALSE(IsSet(state->display.LimitsEnabled));
  EXPECT_FALSE(IsSet(state->display.LimitAlarm));
  EXPECT_EQ(w().Check1->Value(), 1);
  EXPECT_EQ(&forms.newLimitsSet(), &w());
}

// ---- rebuilding the segments from the arrays ---------------------------------

class LimitsReLoadTest : public NewLimitsSetTest {
 protected:
  // Writes a pair straight into points first..last, as a state-file load would, without going
  // through the window.
  void SetRun(int chan, int first, int last, float upper, float lower) {
    for (int i = first; i <= last; ++i) Ch(chan).UpperLimit[i] = upper, Ch(chan).LowerLimit[i] = lower;
  }
};

TEST_F(LimitsReLoadTest, FillsTheBoxesOfEachChannel) {
  SetRun(1, 3, 6, 5, -5);
  // Channel 3: A, B, A.
  SetRun(3, 3, 6, 5, -5);
  SetRun(3, 7, 9, 3, -3);
  SetRun(3, 10, 12, 5, -5);
  // Channel 4: one side only, fractions.
  SetRun(4, 1024, 1024, 1000, -2.5f);
  SetRun(4, 20, 21, 0.25f, -1000);
  w().LimitsReLoad();
  EXPECT_EQ(Boxes(1, 1), (std::vector<std::string>{"9.0000", "18.0000", "5", "-5"}));
  EXPECT_EQ(Boxes(1, 2), (std::vector<std::string>{"0", "0", "1000", "-1000"}));
  // The A pair at points 3 to 6 and 10 to 12 becomes one segment from 9 to 36 MHz, and B at points
  // 7 to 9 follows. A's last run comes again as segment 3, so applying the segments in order
  // paints B over the middle and A back after it.
  EXPECT_EQ(Boxes(3, 1), (std::vector<std::string>{"9.0000", "36.0000", "5", "-5"}));
  EXPECT_EQ(Boxes(3, 2), (std::vector<std::string>{"21.0000", "27.0000", "3", "-3"}));
  EXPECT_EQ(Boxes(3, 3), (std::vector<std::string>{"30.0000", "36.0000", "5", "-5"}));
  // A run counts when either side differs from 1000 / -1000. Segments come out in point order:
  // points 20 to 21 before point 1024.
  EXPECT_EQ(Boxes(4, 1), (std::vector<std::string>{"60.0000", "63.0000", "0.25", "-1000"}));
  EXPECT_EQ(Boxes(4, 2), (std::vector<std::string>{"3072.0000", "3072.0000", "1000", "-2.5"}));
  // ChanApplied ends set only for the channels where some point carries limits.
  const bool applied[] = {true, false, true, true};
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(IsSet(w().ChanApplied[c]), applied[c - 1]) << c;
  // The arrays are read, never changed.
  EXPECT_EQ(PointsWith(3, 1000, -1000).size(), 1024u - 10);
  EXPECT_EQ(PointsWith(3, 5, -5), (std::vector<int>{3, 4, 5, 6, 10, 11, 12}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LimitsReLoadTest, ApplyingTheRebuiltBoxesReproducesTheArrays) {
  SetRun(2, 3, 6, 5, -5);
  SetRun(2, 7, 9, 3, -3);
  SetRun(2, 10, 12, 5, -5);
  SetRun(2, 500, 1024, 2.75f, -13.125f);
  // A copy taken before the rebuild; Apply must turn the rebuilt boxes back into exactly these
  // arrays.
  const DisplayChannel before = Ch(2);
  // Show Limits must be ticked, or Apply would only clear channel 2.
  w().Check3->SetValue(1);
  w().LimitsReLoad();
  Apply(2);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Ch(2).UpperLimit == before.UpperLimit);
  EXPECT_TRUE(Ch(2).LowerLimit == before.LowerLimit);
}

TEST_F(LimitsReLoadTest, KeepsTheBoxesOfSegmentsNotFound) {
  w().Check1->SetValue(1);
  // Gives the boxes texts that differ from anything the reload will put in them.
  for (int s = 1; s <= 6; ++s) Enter(1, s, {"3", "3", std::to_string(s + 10).c_str(), "0"});
  for (int s = 1; s <= 6; ++s) SetRun(1, 100 + s, 100 + s, static_cast<float>(s), 0);
  SetRun(1, 107, 107, 7, 0);  // a seventh pair: in no box
  w().LimitsReLoad();
  // Six boxes take the first six runs in point order. Segment 6 is point 106 at 318 MHz, and the
  // seventh run is dropped.
  EXPECT_EQ(Boxes(1, 6), (std::vector<std::string>{"318.0000", "318.0000", "6", "0"}));
  for (int s = 1; s <= 6; ++s) SetRun(1, 100 + s, 100 + s, 1000, -1000);
  SetRun(1, 107, 107, 1000, -1000);
  // Now only two runs remain, at points 1 and 2.
  SetRun(1, 1, 1, 9, 8);
  SetRun(1, 2, 2, 19, 8);
  w().LimitsReLoad();
  EXPECT_EQ(Boxes(1, 2), (std::vector<std::string>{"6.0000", "6.0000", "19", "8"}));
  // Boxes 3 to 6 find no run and keep what the previous reload wrote, such as point 103 at 309
  // MHz.
  EXPECT_EQ(Boxes(1, 3), (std::vector<std::string>{"309.0000", "309.0000", "3", "0"}));
  EXPECT_EQ(Boxes(1, 6), (std::vector<std::string>{"318.0000", "318.0000", "6", "0"}));
}

TEST_F(LimitsReLoadTest, RecomputesEnableAndTheAlarm) {
  const struct Case {
    const char* what;
    bool limits;                // channel 1 holds limits
    bool earlierApplied;        // ChanApplied(1) True from earlier use
    int show, enable, alarm;
    bool alarmBefore;
    bool limitsEnabled, limitAlarm;
  } cases[] = {
      {"shown, applied, enabled", true, false, 1, 1, 0, false, true, false},
      {"limits but not shown", true, false, 0, 1, 1, false, false, true},
      {"not enabled disarms an earlier alarm", true, false, 1, 0, 1, true, false, false},
      {"enable without alarm disarms an earlier alarm", true, false, 1, 1, 0, true, true, false},
      {"neither ticked disarms an earlier alarm", true, false, 1, 0, 0, true, false, false},
      {"both ticked, no channel qualifies", false, false, 0, 1, 1, false, false, true},
      {"an earlier Apply still counts", false, true, 1, 1, 0, false, true, false},
      {"nothing anywhere", false, false, 1, 1, 0, false, false, false},
  };
  // LimitsEnabled ends true only when Enable Limits is ticked and some channel is shown and either
  // holds limits or was applied earlier. LimitAlarm ends true whenever both Enable Limits and
  // Alarm are ticked, even when no channel qualifies.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramForms fresh{*state};  // ChanApplied starts cleared
    NewLimitsSet& n = fresh.newLimitsSet();
    for (int i = 1; i <= 1024; ++i) Ch(1).UpperLimit[i] = 1000, Ch(1).LowerLimit[i] = -1000;
    if (c.earlierApplied) {
      n.Check1->SetValue(1);
      n.SegmentBox(1, 1, 0)->SetText("10");
      n.SegmentBox(1, 1, 1)->SetText("10");
      // A one-point Apply at 10 MHz sets ChanApplied. The arrays are then reset, so only the flag
      // carries over.
      n.Command2->Press();
      for (int i = 1; i <= 1024; ++i) Ch(1).UpperLimit[i] = 1000, Ch(1).LowerLimit[i] = -1000;
    }
    if (c.limits) SetRun(1, 3, 6, 5, -5);
    n.Check1->SetValue(c.show);
    n.Check38->SetValue(c.alarm);
    n.Check37->SetValue(c.enable);
    // LimitsEnabled starts at the opposite of the expected result, so the check proves the reload
    // recomputes it.
    state->display.LimitsEnabled = ToFlag(!c.limitsEnabled);
    state->display.LimitAlarm = ToFlag(c.alarmBefore);
    // A failure the earlier alarm is beeping about.
    Display& d = state->display;
    d.LimitResult.Failed = ToFlag(c.alarmBefore);
    d.LimitResult.ChanFail[1] = ToFlag(c.alarmBefore);
    fresh.form1().Timer3.SetEnabled(c.alarmBefore);
    n.ShowModeless();
    n.LimitsReLoad();
    EXPECT_EQ(IsSet(d.LimitsEnabled), c.limitsEnabled);
    EXPECT_EQ(IsSet(d.LimitAlarm), c.limitAlarm);
    if (!c.limitAlarm) {
      // Disarmed: the failure is forgotten and the beep stops.
      EXPECT_FALSE(IsSet(d.LimitResult.Failed));
      EXPECT_FALSE(IsSet(d.LimitResult.ChanFail[1]));
      EXPECT_FALSE(fresh.form1().Timer3.Enabled());
    }
    // The reload leaves the window hidden even though it was shown just before.
    EXPECT_FALSE(n.isVisible());
  }
}

TEST_F(LimitsReLoadTest, UntickedShowBoxBeforeTheCallLeavesNothingToRebuild) {
  // What a state-file load does when the file holds 0 for a ticked box.
  w().Check1->SetValue(1);
  SetRun(1, 3, 6, 5, -5);
  // Unticking runs the handler, which clears channel 1's arrays before LimitsReLoad can see them.
  w().Check1->SetValue(0);
  w().LimitsReLoad();
  EXPECT_FALSE(IsSet(w().ChanApplied[1]));
  EXPECT_EQ(Boxes(1, 1), (std::vector<std::string>{"0", "0", "1000", "-1000"}));
  EXPECT_EQ(PointsWith(1, 1000, -1000).size(), 1024u);
}

TEST_F(LimitsReLoadTest, StateFileLoadRebuildsTheBoxesAndDecidesTheFlags) {
  state->cal.CalNumPoints = 1024;
  SetRun(1, 3, 6, 5, -5);
  SetRun(2, 7, 9, 3, -3);
  w().Check1->SetValue(1);
  w().Check3->SetValue(1);
  w().Check38->SetValue(1);
  for (int enable : {1, 0}) {
    SCOPED_TRACE(enable);
    w().Check37->SetValue(enable);
    // The file's own flag is replaced by what the limits and boxes give.
    state->display.LimitsEnabled = ToFlag(enable == 0);
    const std::string file = WriteCalFile(forms);

    auto loaded = std::make_unique<State>();
    ApplyDefaults(*loaded);
    loaded->display.LimitAlarm = kTrue;  // armed before the load: the file decides
    ProgramForms to{*loaded};
    // Reading the file into fresh forms leaves LimitsReLoad's results: boxes rebuilt from the
    // loaded arrays, ChanApplied on channels 1 and 2 only, and both display flags following the
    // saved Enable Limits tick.
    ReadCalFile(to, file);
    NewLimitsSet& n = to.newLimitsSet();
    EXPECT_EQ(IsSet(loaded->display.LimitsEnabled), enable == 1);
    EXPECT_EQ(IsSet(loaded->display.LimitAlarm), enable == 1);
    for (int r = 0; r <= 3; ++r) {
      // Channel 2's run at points 7 to 9 comes back as 21 to 27 MHz.
      EXPECT_EQ(n.SegmentBox(1, 1, r)->Text(), (std::vector<std::string>{"9.0000", "18.0000", "5", "-5"}[r]));
      EXPECT_EQ(n.SegmentBox(2, 1, r)->Text(), (std::vector<std::string>{"21.0000", "27.0000", "3", "-3"}[r]));
    }
    EXPECT_TRUE(IsSet(n.ChanApplied[1]) && IsSet(n.ChanApplied[2]));
    EXPECT_FALSE(IsSet(n.ChanApplied[3]) || IsSet(n.ChanApplied[4]));
    EXPECT_TRUE(loaded->display.Channels[1].UpperLimit == Ch(1).UpperLimit);
    EXPECT_FALSE(n.isVisible());
  }
  // Without an instrument the reader reports its averaging; the limits say nothing.
  for (const RecordedMessage& m : dialogs->log) EXPECT_NE(m.title, "Limit Lines Set");
}

}  // namespace
}  // namespace qv
