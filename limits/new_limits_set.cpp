/*
 * Builds the four-channel limit window, where each tab holds six segments of four boxes plus a
 * Show Limits box and an Apply button. Apply checks a channel's segments and writes them into that
 * channel's per-point limit arrays. "Apply && Exit" then turns channels that were both shown and
 * applied into LimitsOn, LimitsEnabled and LimitAlarm, and redraws. LimitsReLoad refills the boxes
 * from the arrays after a load. ChanApplied records, per channel, whether an Apply or a reload put
 * at least one segment into the arrays since that channel was last cleared.
 */
#include "limits/new_limits_set.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <string>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "limits/limit_segments.h"
#include "link/cal_status.h"
#include "link/frontend.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr const char* kRowCaptions[4] = {"Start Freq (MHz)", "Stop Freq (MHz)", "Upper Limit", "Lower Limit"};
// A start of 0 marks an unused segment, which Apply skips; the limits match the reset pair.
constexpr const char* kInitialTexts[4] = {"0", "0", "1000", "-1000"};
// First frame number of each channel's six segments.
constexpr int kFirstFrame[5] = {0, 1, 10, 19, 29};

// Each channel owns a block of 32 numbers; channel 2, segment 3, row 1 gives 32 + 8 + 1 + 1 = 42.
int BoxNumber(int chan, int seg, int row) { return 32 * (chan - 1) + 4 * (seg - 1) + row + 1; }

// The negated comparison also counts NaN as beyond.
bool BeyondSingle(double v) { return !(std::fabs(v) <= std::numeric_limits<float>::max()); }

// Double to Single; a magnitude beyond the Single range becomes an infinity,
// which every range check below refuses.
float ToSingle(double v) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // NaN passes through as NaN, which fails every range comparison and so is refused too.
  if (BeyondSingle(v) && !std::isnan(v)) return v < 0 ? -inf : inf;
  return static_cast<float>(v);
}

// The frequency of a plan point in MHz as the boxes show it.
std::string PointMHz(const Settings& plan, std::int16_t pt) {
  // Point 3 with a 3 MHz start and step gives 9 MHz, shown as "9.0000".
  return FormatSingle(ToSingle(((pt - 1) * plan.FreqStep + plan.StartFreq) / 1e6), "###0.0000");
}

}  // namespace

NewLimitsSet::NewLimitsSet(Forms& forms) : Window("Limit Lines Set Up"), forms_(forms) {
  Check38 = new CheckBox("Alarm", this);
  Check37 = new CheckBox("Enable Limits", this);
  Command1 = new CommandButton("Apply && Exit", this);
  auto* top = new QHBoxLayout;
  top->addWidget(Check38);
  top->addWidget(Check37);
  top->addStretch(1);
  top->addWidget(Command1);

  SSTab1 = new QTabWidget(this);
  // Each tab's controls go into the designed members; ShowLimitsBox and ApplyButton map channel
  // numbers back to them.
  CheckBox** shows[4] = {&Check1, &Check3, &Check11, &Check28};
  CommandButton** applies[4] = {&Command2, &Command3, &Command6, &Command8};
  for (int c = 1; c <= 4; ++c) {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    *shows[c - 1] = new CheckBox("Show Limits", page);
    *applies[c - 1] = new CommandButton("Apply", page);
    auto* head = new QHBoxLayout;
    head->addStretch(1);
    head->addWidget(*shows[c - 1]);
    head->addWidget(*applies[c - 1]);
    grid->addLayout(head, 0, 0, 1, 3);
    for (int s = 1; s <= kSegmentsPerChannel; ++s) {
      auto* f = new qv::Frame("Segment " + std::to_string(s), page);
      // Channel 1 uses frames 1..6, channel 2 uses 10..15, channel 3 uses 19..24, and channel 4
      // uses 29..34.
      Frame[kFirstFrame[c] + s - 1] = f;
      auto* fl = new QVBoxLayout(f);
      for (int r = 0; r <= 3; ++r) {
        fl->addWidget(new Label(kRowCaptions[r], f));
        auto* box = new TextBox(f, kInitialTexts[r]);
        Text[BoxNumber(c, s, r)] = box;
        fl->addWidget(box);
      }
      grid->addWidget(f, 1 + (s - 1) / 3, (s - 1) % 3);
    }
    SSTab1->addTab(page, QString("Channel %1").arg(c));
  }
  // The window opens on the Channel 2 tab.
  SSTab1->setCurrentIndex(1);

  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(SSTab1);

  Check1->Click = [this] { Check1_Click(); };
  Check3->Click = [this] { Check3_Click(); };
  Check11->Click = [this] { Check11_Click(); };
  Check28->Click = [this] { Check28_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Command6->Click = [this] { Command6_Click(); };
  Command8->Click = [this] { Command8_Click(); };
  Command1->Click = [this] { Command1_Click(); };
  Form_Load();
}

TextBox* NewLimitsSet::SegmentBox(int chan, int seg, int row) const { return Text[BoxNumber(chan, seg, row)]; }

CheckBox* NewLimitsSet::ShowLimitsBox(int chan) const {
  CheckBox* const boxes[4] = {Check1, Check3, Check11, Check28};
  return boxes[chan - 1];
}

CommandButton* NewLimitsSet::ApplyButton(int chan) const {
  CommandButton* const buttons[4] = {Command2, Command3, Command6, Command8};
  return buttons[chan - 1];
}

void NewLimitsSet::Form_Load() { ChanApplied.Fill(kFalse); }

// Only points 1..n of the plan are reset; points past it keep whatever they held.
void NewLimitsSet::ClearChannel(int chan) {
  DisplayChannel& ch = forms_.state.display.Channels[chan];
  ch.LimitsOn = kFalse;
  const int n = PlanPointCount(forms_.state.settings.NumPoints);
  for (int i = 1; i <= n; ++i) {
    ch.UpperLimit[i] = kNoUpperLimit;
    ch.LowerLimit[i] = kNoLowerLimit;
  }
  ChanApplied[chan] = kFalse;
}

// Ticking restores nothing: the segments take effect again only with Apply.
void NewLimitsSet::ShowLimits_Click(int chan) {
  if (ShowLimitsBox(chan)->Value() == 0) ClearChannel(chan);
}

void NewLimitsSet::SetLimitRange(std::int16_t Chan, std::int16_t FirstPt, std::int16_t LastPt, float Upper,
                                 float Lower) {
  DisplayChannel& ch = forms_.state.display.Channels[Chan];
  // Takes no bounds; Apply passes points from PointAtOrBelow, which lie within the plan.
  for (int i = FirstPt; i <= LastPt; ++i) {
    ch.UpperLimit[i] = Upper;
    ch.LowerLimit[i] = Lower;
  }
}

void NewLimitsSet::Apply_Click(int chan) {
  // Clearing first means an unticked Show box, or a first segment that is refused, leaves the
  // channel without limits and with ChanApplied false.
  ClearChannel(chan);
  if (ShowLimitsBox(chan)->Value() == 0) return;

  const Settings& plan = forms_.state.settings;
  const float sf = ToSingle(plan.StartFreq);
  const float ef = ToSingle(plan.StopFreq);
  for (int s = 1; s <= kSegmentsPerChannel; ++s) {
    TextBox* startBox = SegmentBox(chan, s, 0);
    TextBox* stopBox = SegmentBox(chan, s, 1);
    TextBox* upperBox = SegmentBox(chan, s, 2);
    TextBox* lowerBox = SegmentBox(chan, s, 3);
    // The first failing check ends the Apply; the segments before it stay.
    auto refuse = [s](const std::string& what) {
      MsgBox("Seg " + std::to_string(s) + ": " + what, MsgButtons::OK, MsgStyle::Exclamation, "Limit Lines Set");
    };

    // MHz to Hz; an overflow becomes an infinity, which the range checks refuse.
    const float stop = ToSingle(Val(stopBox->Text()) * 1e6);
    const float start = ToSingle(Val(startBox->Text()) * 1e6);
    if (start <= 0) continue;  // an unused segment
    if (start > stop) return refuse("Stop Freq must be > Start Freq");
    // The plan's ends are compared as Singles, like the entries.
    if (!(sf <= start && start <= ef)) return refuse("Invalid Start Freq");
    if (!(sf <= stop && stop <= ef)) return refuse("Invalid StopFreq");

    // Both ends move down to the sweep point at or below the entry.
    const std::int16_t lastPt = PointAtOrBelow(plan, stop);
    // The stop box is rewritten to the snapped frequency even if a later check refuses this
    // segment.
    stopBox->SetText(PointMHz(plan, lastPt));
    const std::int16_t firstPt = PointAtOrBelow(plan, start);
    startBox->SetText(PointMHz(plan, firstPt));

    if (upperBox->Text().empty() || lowerBox->Text().empty()) return refuse("Invalid Limit Value(s)");
    const double upperValue = Val(upperBox->Text());
    const double lowerValue = Val(lowerBox->Text());
    // A limit the arrays cannot hold would end up as an infinity in them and
    // in the state file.
    if (BeyondSingle(upperValue) || BeyondSingle(lowerValue)) return refuse("Invalid Limit Value(s)");
    const float upper = static_cast<float>(upperValue);
    const float lower = static_cast<float>(lowerValue);
    if (!(lower < upper)) return refuse("Invalid Seg1 Limit Values(s)");

    // A later segment overwrites an earlier one where their points overlap.
    SetLimitRange(static_cast<std::int16_t>(chan), firstPt, lastPt, upper, lower);
    ChanApplied[chan] = kTrue;
  }
}

// LimitsOn is only ever set here; turning it off is left to ClearChannel. The alarm is armed only
// when Enable and Alarm are both ticked.
void NewLimitsSet::Command1_Click() {
  State& st = forms_.state;
  Display& d = st.display;
  Engine& e = forms_.form1().engine();
  d.LimitsEnabled = kFalse;
  const bool enable = Check37->Value() == 1;
  if (enable && Check38->Value() == 1) {
    d.LimitAlarm = kTrue;
  } else {
    d.LimitAlarm = kFalse;
    UpdateCalStatusPanel(e);
  }
  if (enable) {
    for (int c = 1; c <= 4; ++c) {
      // A channel counts only with its Show box ticked and a segment applied since its last clear.
      if (ShowLimitsBox(c)->Value() == 1 && IsSet(ChanApplied[c])) {
        d.Channels[c].LimitsOn = kTrue;
        d.LimitsEnabled = kTrue;
      }
    }
  }
  UpdateCalStatusPanel(e);
  hide();
  forms_.frontend().RedrawGraphs(true);
}

void NewLimitsSet::LimitsReLoad() {
  State& st = forms_.state;
  const Settings& plan = st.settings;
  Display& d = st.display;
  for (int c = 1; c <= 4; ++c) {
    const DisplayChannel& ch = d.Channels[c];
    // FindSegments returns at most six segments, one for each set of boxes a channel has.
    const std::vector<RebuiltSegment> segs = FindSegments(ch.UpperLimit, ch.LowerLimit, plan.NumPoints);
    for (std::size_t k = 0; k < segs.size(); ++k) {
      const RebuiltSegment& g = segs[k];
      const int s = static_cast<int>(k) + 1;
      // The same point-to-frequency formula as PointMHz, applied to the double value.
      SegmentBox(c, s, 0)->SetText(Format(((g.FirstPt - 1) * plan.FreqStep + plan.StartFreq) / 1e6, "###0.0000"));
      SegmentBox(c, s, 1)->SetText(Format(((g.LastPt - 1) * plan.FreqStep + plan.StartFreq) / 1e6, "###0.0000"));
      SegmentBox(c, s, 2)->SetText(LimitText(g.Upper));
      SegmentBox(c, s, 3)->SetText(LimitText(g.Lower));
      // Set only when a segment is found; a channel with none keeps its earlier flag, and boxes
      // past the found count keep their texts.
      ChanApplied[c] = kTrue;
    }
  }

  // LimitsEnabled is recomputed from the Enable box, the Show boxes and ChanApplied; no channel's
  // LimitsOn is changed here.
  d.LimitsEnabled = kFalse;
  if (Check37->Value() != 0) {
    for (int c = 1; c <= 4; ++c)
      if (ShowLimitsBox(c)->Value() == 1 && IsSet(ChanApplied[c])) d.LimitsEnabled = kTrue;
  }
  // The loaded boxes decide the alarm as "Apply && Exit" would: an alarm
  // armed before the load must not go on testing and beeping when the file
  // says "no alarm", and a failure it was showing is cleared with it.
  if (Check38->Value() == 1 && Check37->Value() == 1) {
    d.LimitAlarm = kTrue;
  } else {
    d.LimitAlarm = kFalse;
    UpdateCalStatusPanel(forms_.form1().engine());
  }

  // Hidden and redrawn as "Apply && Exit" does.
  hide();
  forms_.frontend().RedrawGraphs(true);
}

}  // namespace qv
