// Measure's yield after each decoded point: without a client callback, a Qt
// event loop on the calling thread gets its queued events run there, and a
// Measure they start answers "".

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <memory>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

class MeasureYieldTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(3, 29.97, std::int16_t(101), std::int16_t(0)), "OK");
    // An instrument found by FND is sent the averaging and dwell before its
    // first sweep; a client that set them has sent them already.
    ASSERT_EQ(q->SetEnhance("AVER", 1), "OK");
    ASSERT_EQ(q->SetEnhance("DWEL", 0.5), "OK");
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
  }
};

TEST_F(MeasureYieldTest, QueuedQtEventsRunBetweenPointsOfTheSweepsThatYield) {
  // The application an earlier window call made on this thread, or our own.
  static int argc = 1;
  static char arg0[] = "qv_automation_tests";
  static char* argv[] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> own;
  if (!QCoreApplication::instance()) own = std::make_unique<QCoreApplication>(argc, argv);
  ASSERT_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());

  const struct {
    const char* para;
    Flag CalData::*flag;
    std::int16_t RunState::*counter;
    bool yields;
    const char* trigger;
  } rows[] = {
      {"S11", &CalData::CalS11On, &RunState::PointsDoneS11, false, "M"},
      {"S21", &CalData::CalS21On, &RunState::PointsDoneS21, true, "S"},
      {"S11+S21", &CalData::CalS11S21On, &RunState::PointsDoneAll, true, "YO"},
      {"S22", &CalData::Cal12TermOn, &RunState::PointsDoneAll, true, "A"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.para);
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*r.flag = cal.CalPresent = kTrue;
    emu.clearTranscript();

    bool ran = false, duringSweep = false;
    int pointsDone = -1;
    std::string inner = "not called";
    QTimer::singleShot(0, [&] {
      ran = true;
      duringSweep = !IsSet(st().shared.run.SweepIdle);
      pointsDone = st().shared.run.*r.counter;
      if (duringSweep) inner = q->Measure(r.para);
    });
    EXPECT_EQ(q->Measure(r.para), "OK");
    EXPECT_EQ(ran, r.yields);
    if (r.yields) {
      EXPECT_TRUE(duringSweep);
      EXPECT_EQ(pointsDone, 1);  // right after the first decoded point
      EXPECT_EQ(inner, "");
    } else {
      // The reflection sweep does not yield: the event waits for the loop.
      QCoreApplication::processEvents();
      EXPECT_TRUE(ran);
      EXPECT_FALSE(duringSweep);
    }
    // The refused inner Measure sent nothing and the sweep ended idle; the
    // closing probe shows the reply whole.
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", r.trigger, "Q"}));
    EXPECT_TRUE(IsSet(st().shared.run.SweepIdle));
    EXPECT_FALSE(IsSet(st().shared.run.SweepOn));
  }
}

}  // namespace
}  // namespace qv::lib::testing
