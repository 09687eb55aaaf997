#include "limits/limits_set.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>

#include "forms/forms.h"
#include "link/state.h"

namespace qv {

namespace {
constexpr const char* kRowCaptions[4] = {"Start Freq (MHz)", "Stop Freq (MHz)", "Upper Limit", "Lower Limit"};
}  // namespace

LimitsSet::LimitsSet(Forms& forms) : Window("Limit Lines Set Up"), forms_(forms) {
  auto* g = new QGridLayout(this);
  Check[5] = new CheckBox("Show Limits", this);
  Command5 = new CommandButton("Apply", this);
  auto* head = new QHBoxLayout;
  head->addStretch(1);
  head->addWidget(Check[5]);
  head->addWidget(Command5);
  g->addLayout(head, 0, 0, 1, 4);

  for (int k = 1; k <= 4; ++k) {
    auto* seg = new qv::Frame("Segment " + std::to_string(k), this);
    Frame[2 * k - 1] = seg;
    auto* sl = new QVBoxLayout(seg);
    for (int r = 0; r <= 3; ++r) {
      const int n = 4 * (k - 1) + r + 1;
      sl->addWidget(new Label(kRowCaptions[r], seg));
      // Each box starts with its own name, as the window was designed.
      Text[n] = new TextBox(seg, "Text" + std::to_string(n));
      sl->addWidget(Text[n]);
    }
    g->addWidget(seg, 1, k - 1);

    auto* chans = new qv::Frame("", this);
    Frame[2 * k] = chans;
    auto* cl = new QGridLayout(chans);
    const int first = 5 * (k - 1) + 1;  // 1, 6, 11, 16
    for (int c = 0; c < 4; ++c) {
      Check[first + c] = new CheckBox("Channel " + std::to_string(c + 1), chans);
      cl->addWidget(Check[first + c], c / 2, c % 2);
    }
    g->addWidget(chans, 2, k - 1);
  }
  Form_Load();
}

// Its first user is usually the state file, which then has the limit-line
// window recompute the flag from the restored limits.
void LimitsSet::Form_Load() { forms_.state.display.LimitsEnabled = kFalse; }

}  // namespace qv
