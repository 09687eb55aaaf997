// The instrument link vanishing in the middle of a sweep (adaptor unplugged,
// emulator gone): the sweep ends at once through its own "No Response" path
// instead of polling a closed port until the silence time-out.
#include <gtest/gtest.h>

#include <time.h>

#include <memory>

#include "emulator/emulator.h"
#include "link/display_format.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/sweep_loops.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/qt_app.h"
#include "tests/recording_frontend.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

TEST(LinkLoss, AVanishedPortEndsTheSweepAtOnceWithNoResponse) {
  struct Case {
    void (*loop)(Engine&);
    const char* title;
    MsgStyle style;
  };
  const Case cases[] = {{MeasureS11, "Measure S11", MsgStyle::Exclamation},
                        {MeasureS21, "Measure S21", MsgStyle::Critical},
                        {MeasureS11S21, "Measure S11+S21", MsgStyle::Critical},
                        {MeasureAll, "Measure All", MsgStyle::Critical}};
  testing::EnsureQtApp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::TempRoot root;
    ScopedScriptedDialogs dialogs;
    emu::Emulator emu;
    std::unique_ptr<SerialPort> port = MakeSerialPort();
    auto state = std::make_unique<State>();
    SerialLink link(*port, state->link);
    testing::RecordingFrontend ui;
    DisplayConverter display;
    Engine e{*state, link, ui, display};
    testing::ConnectAsStartUpDoes(emu, *port, e, root);
    ASSERT_TRUE(port->IsOpen());
    ApplyDefaults(*state);
    state->instrument.FirmwareVersion = "1.2";
    LoadFreqSweep(e);
    state->cal.CalPresent = state->cal.ThruCalPresent = kTrue;
    // 16 averages: the silence time-out of 101 points is 4000 + 1010 ms.
    state->settings.NumAverages = 16;
    state->run.SweepIdle = kFalse;
    emu.setPacing(emu::Pacing{true, false});  // a sweep takes a while on the line

    // The link goes after 20 points of the first sweep.
    double gone = 0, cpuGone = 0;
    int points = 0;
    ui.onDoEvents = [&] {
      if (++points != 20) return;
      emu.stop();
      gone = NowMs();
      cpuGone = ThreadCpuMs();
    };
    c.loop(e);
    const double after = NowMs() - gone, cpuAfter = ThreadCpuMs() - cpuGone;

    ASSERT_GT(gone, 0) << "the sweep never reached point 20";
    EXPECT_LT(after, 1000) << "the loop waited on a closed port";
    EXPECT_LT(cpuAfter, 500) << "the loop polled a closed port";
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", c.style, c.title, "No Response", MsgButtons::OK}));
    EXPECT_TRUE(IsSet(state->link.NoResponse));
    EXPECT_FALSE(IsSet(state->run.SweepOn));
    EXPECT_TRUE(IsSet(state->run.SweepIdle));
    EXPECT_EQ(ui.panels[6], "Sweep Off");
  }
}

}  // namespace
}  // namespace qv
