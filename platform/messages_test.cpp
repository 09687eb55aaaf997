#include "platform/messages.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
