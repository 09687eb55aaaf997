/*
 * Checks that creating the older limit window clears LimitsEnabled while leaving LimitAlarm alone,
 * that later uses do not repeat this, and that the captions, frames and boxes are built as laid
 * out.
 */
#include "limits/limits_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/state.h"
#include "mainwindow/program_forms.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

TEST(LimitsSetTest, CreationClearsLimitsEnabledAndShowsTheDesignTexts) {
  testing::EnsureQtApp();
  auto state = std::make_unique<State>();
  ProgramForms forms{*state};
  state->display.LimitsEnabled = kTrue;
  state->display.LimitAlarm = kTrue;
  LimitsSet& w = forms.limitsSet();
  EXPECT_FALSE(IsSet(state->display.LimitsEnabled));
  EXPECT_TRUE(IsSet(state->display.LimitAlarm));
  // Later uses do not run the creation again.
  state->display.LimitsEnabled = kTrue;
  // Box 3 is given another text here, which is why the loop below skips it when checking the
  // initial names.
  forms.limitsSet().Text[3]->SetText("1.0000");
  EXPECT_TRUE(IsSet(state->display.LimitsEnabled));

  EXPECT_EQ(w.Caption(), "Limit Lines Set Up");
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Check[5]->text(), "Show Limits");
  EXPECT_EQ(w.Command5->text(), "Apply");
  // Numbers 10 and 15 are never assigned in the channel grid.
  EXPECT_EQ(w.Check[10], nullptr);
  EXPECT_EQ(w.Check[15], nullptr);
  for (int k = 1; k <= 4; ++k) {
    qv::Frame* seg = w.Frame[2 * k - 1];
    qv::Frame* chans = w.Frame[2 * k];
    EXPECT_EQ(seg->title(), QString("Segment %1").arg(k));
    EXPECT_EQ(chans->title(), "");
    for (int r = 0; r < 4; ++r) {
      const int n = 4 * (k - 1) + r + 1;
      EXPECT_TRUE(seg->isAncestorOf(w.Text[n])) << n;
      if (n != 3) {
        EXPECT_EQ(w.Text[n]->Text(), "Text" + std::to_string(n));
      }
      // Channel boxes are numbered 5(k-1)+1+r, so segment 2 uses Check6..Check9.
      CheckBox* box = w.Check[5 * (k - 1) + 1 + r];
      EXPECT_TRUE(chans->isAncestorOf(box));
      EXPECT_EQ(box->text(), QString("Channel %1").arg(r + 1));
      EXPECT_EQ(box->Value(), 0);
    }
  }
}

}  // namespace
}  // namespace qv
