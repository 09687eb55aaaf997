#include "platform/messages.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv {
namespace {

TEST(Messages, ScriptedSeamRecordsAndAnswersFromItsQueue) {
  ScopedScriptedDialogs d;
  d->msgAnswers = {MsgResult::Retry};
  d->textAnswers = {std::string("/tmp/a.cal")};

  EXPECT_EQ(MsgBox("No instrument detected.", MsgButtons::RetryCancel, MsgStyle::Critical, "Find Instrument"),
            MsgResult::Retry);
  // Queue empty: the unattended answer.
  EXPECT_EQ(MsgBox("Save?", MsgButtons::YesNo, MsgStyle::Question, "Exit"), MsgResult::No);
  FileDialogRequest r;
  r.title = "Load Cal";
  EXPECT_EQ(Messages().OpenFileName(r), std::optional<std::string>("/tmp/a.cal"));
  EXPECT_EQ(Messages().SaveFileName(r), std::nullopt);

  ASSERT_EQ(d->log.size(), 4u);
  EXPECT_EQ(d->log[0], (RecordedMessage{"msgbox", MsgStyle::Critical, "Find Instrument",
                                        "No instrument detected.", MsgButtons::RetryCancel}));
  EXPECT_EQ(d->log[1].style, MsgStyle::Question);
  EXPECT_EQ(d->log[2].kind, "open");
  EXPECT_EQ(d->log[3].kind, "save");
}

TEST(Messages, ScopedSeamRestoresThePreviousOne) {
  ScriptedDialogs* outer;
  {
    ScopedScriptedDialogs a;
    outer = &*a;
    {
      ScopedScriptedDialogs b;
      MsgBox("inner", MsgButtons::OK, MsgStyle::Information, "t");
    }
    MsgBox("outer", MsgButtons::OK, MsgStyle::Information, "t");
    ASSERT_EQ(outer->log.size(), 1u);
    EXPECT_EQ(outer->log[0].text, "outer");
  }
}

TEST(Messages, UnattendedWritesOneLineAndAnswersCancelElseNoElseOk) {
  UnattendedDialogs u;
  struct Case {
    MsgButtons buttons;
    MsgStyle style;
    MsgResult answer;
    const char* line;
  };
  const Case cases[] = {
      {MsgButtons::RetryCancel, MsgStyle::Critical, MsgResult::Cancel, "critical|Find|text\n"},
      {MsgButtons::YesNoCancel, MsgStyle::Question, MsgResult::Cancel, "question|Find|text\n"},
      {MsgButtons::YesNo, MsgStyle::Question, MsgResult::No, "question|Find|text\n"},
      {MsgButtons::OK, MsgStyle::Exclamation, MsgResult::OK, "exclamation|Find|text\n"},
      {MsgButtons::OK, MsgStyle::Information, MsgResult::OK, "information|Find|text\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(u.MsgBox("text", c.buttons, c.style, "Find"), c.answer);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(u.OpenFileName({"Load Cal", "Cal (*.cal)|*.cal", "", "", ""}), std::nullopt);
  ::testing::internal::GetCapturedStderr();
}

// A client may install another implementation (its message handler) while a
// thread is inside a message box through the one installed before: each
// swap below happens while the other thread waits inside a call, which then
// goes on using its own object. Run under the sanitizers, it shows no report.
TEST(Messages, SwappingTheSeamWhileAnotherThreadIsInsideAMessageBoxIsSafe) {
  struct Meeting {
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0;   // calls entered so far
    int swapped = 0;  // swaps done so far
  } meeting;
  // Holds each call until the seam has been swapped under it, then touches
  // its own object.
  class Waiting final : public UnattendedDialogs {
   public:
    explicit Waiting(Meeting& m) : m_(m) {}
    MsgResult MsgBox(const std::string&, MsgButtons, MsgStyle, const std::string&) override {
      std::unique_lock<std::mutex> hold(m_.lock);
      const int call = ++m_.inside;
      m_.changed.notify_all();
      m_.changed.wait(hold, [&] { return m_.swapped >= call; });
      ++answered_;
      return MsgResult::Yes;
    }

   private:
    Meeting& m_;
    int answered_ = 0;
  };

  constexpr int kSwaps = 200;
  std::unique_ptr<Dialogs> kept = SetMessages(std::make_unique<Waiting>(meeting));
  int yes = 0;
  std::thread asking([&] {
    for (int i = 0; i < kSwaps; ++i) yes += MsgBox("Keep?", MsgButtons::YesNo, MsgStyle::Question, "t") == MsgResult::Yes;
  });
  for (int i = 1; i <= kSwaps; ++i) {
    std::unique_lock<std::mutex> hold(meeting.lock);
    meeting.changed.wait(hold, [&] { return meeting.inside >= i; });
    hold.unlock();
    SetMessages(std::make_unique<Waiting>(meeting));  // the previous one is let go at once
    hold.lock();
    meeting.swapped = i;
    meeting.changed.notify_all();
  }
  asking.join();
  EXPECT_EQ(yes, kSwaps);
  SetMessages(std::move(kept));
}

}  // namespace
}  // namespace qv
