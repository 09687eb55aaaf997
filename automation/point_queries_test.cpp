// GetData, GetMem and SaveToMem: formats, point bounds, group delay and its
// cache, smoothing, and the time-domain response.

#include "automation/point_queries.h"

#include <cmath>
#include <complex>
#include <cstdlib>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

class PointQueryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    q->InitVar();  // 101 points from 3 MHz in 29.97 MHz steps
  }
  Settings& set() { return st().shared.settings; }
  Measurement& meas() { return st().shared.meas; }
  double Freq(int p) { return set().StartFreq + (p - 1) * set().FreqStep; }
  void PutS21(int p, C v) { meas().MeasS21Re[p] = v.real(), meas().MeasS21Im[p] = v.imag(); }
  double Value(const std::string& reply) { return std::atof(reply.substr(reply.find(',') + 1).c_str()); }
  double Time(const std::string& reply) { return std::atof(reply.c_str()); }
};

TEST_F(PointQueryTest, FormatsOfTheInitialTraces) {
  const struct {
    bool memory;
    const char* para;
    const char* type;
    int pnt;
    const char* want;
  } rows[] = {
      {false, "S11", "LOGMAG", 1, "3000000,0"},
      {false, "S21", "LOGMAG", 1, "3000000,-200"},
      {false, "S11", "SWR", 1, "3000000,1999"},
      {false, "S21", "SWR", 1, "3000000,1"},
      {false, "S22", "REAL", 101, "3000000000,1"},
      {false, "S12", "LINMAG", 50, "1471530000,0"},
      {true, "S21", "LOGMAG", 1, "3000000,0"},
      {true, "S11", "LOGMAG", 1, "3000000,-200"},
      {true, "S21", "SWR", 1, "3000000,1999"},
      {true, "S11", "SWR", 1, "3000000,1"},
      // Lower case is the member's business: it upper-cases.
      {false, "s11", "logmag", 1, "3000000,0"},
      {true, "s21", "real", 2, "32970000,1"},
      {false, "S11", "LOGMAG", 0, "Error"},
      {false, "S11", "LOGMAG", 102, "Error"},
      {false, "S11", "LOGMAG", -1, "Error"},
      {true, "S11", "LOGMAG", 102, "Error"},
      {false, "S33", "REAL", 1, "Error"},
      {false, "S11", "POLAR", 1, "Error"},
      {true, "S21", "TD", 1, "Error"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.memory ? "GetMem " : "GetData ") + r.para + " " + r.type + " " +
                 std::to_string(r.pnt));
    const std::string got = r.memory ? q->GetMem(r.para, r.type, std::int16_t(r.pnt))
                                     : q->GetData(r.para, r.type, std::int16_t(r.pnt));
    EXPECT_EQ(got, r.want);
  }
  // The formatting itself compares keywords exactly.
  EXPECT_EQ(FormatData(q->context(), "s11", "LOGMAG", 1), "Error");
  EXPECT_EQ(FormatData(q->context(), "S11", "logmag", 1), "Error");
}

TEST_F(PointQueryTest, FormatsOfAKnownPoint) {
  PutS21(3, {0.6, -0.8});
  meas().MeasS11Re[3] = 0.5;
  meas().MeasS11Im[3] = 0;
  meas().MeasS22Re[3] = -1.2;
  const struct {
    const char* para;
    const char* type;
    const char* want;
  } rows[] = {
      {"S21", "REAL", "62940000,0.6"},
      {"S21", "IMAG", "62940000,-0.8"},
      {"S21", "LINMAG", "62940000,1"},
      {"S11", "SWR", "62940000,3"},
      {"S11", "LOGMAG", "62940000,-6.02059991327962"},
      {"S22", "SWR", "62940000,1999"},  // a magnitude above 1 is held at 0.999
      {"S22", "PHASE", "62940000,180"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.para) + " " + r.type);
    EXPECT_EQ(q->GetData(r.para, r.type, std::int16_t(3)), r.want);
  }
}

TEST_F(PointQueryTest, PhaseIsWrittenWithTheDigitsOfItsSingleValue) {
  const double a = 45.1 * kPi / 180;
  PutS21(1, {std::cos(a), std::sin(a)});
  const std::string got = q->GetData("S21", "PHASE", std::int16_t(1));
  EXPECT_EQ(got, "3000000,45.0999984741211");
}

TEST_F(PointQueryTest, GroupDelayOfALinearPhaseRampAndItsCache) {
  const double tau = 1.5e-9;
  for (int p = 1; p <= 101; ++p) PutS21(p, std::polar(0.5, -2 * kPi * Freq(p) * tau));
  for (int p : {1, 2, 50, 101}) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(Value(q->GetData("S21", "GD", std::int16_t(p))), tau, tau * 1e-5);
  }
  EXPECT_FALSE(IsSet(st().lib.GdStaleS21));
  // A second query reads the cache: a change of the trace without a new
  // measurement does not show.
  for (int p = 1; p <= 101; ++p) PutS21(p, std::polar(0.5, -2 * kPi * Freq(p) * 2 * tau));
  EXPECT_NEAR(Value(q->GetData("S21", "GD", std::int16_t(50))), tau, tau * 1e-5);
  st().lib.GdStaleS21 = kTrue;  // as every measurement does
  EXPECT_NEAR(Value(q->GetData("S21", "GD", std::int16_t(50))), 2 * tau, tau * 1e-5);
  // A step from 170 to -170 degrees is a rise of 20 degrees, not a fall of 340.
  PutS21(10, std::polar(1.0, 170 * kPi / 180));
  PutS21(11, std::polar(1.0, -170 * kPi / 180));
  st().lib.GdStaleS21 = kTrue;
  EXPECT_NEAR(GroupDelayData(q->context(), "S21", 11), -20.0 / 360 / set().FreqStep, 1e-14);
  EXPECT_EQ(GroupDelayData(q->context(), "S99", 11), -1);
}

TEST_F(PointQueryTest, MemoryTracesKeepTheirOwnGroupDelay) {
  const double tau = 1e-9;
  for (int p = 1; p <= 101; ++p) PutS21(p, std::polar(1.0, -2 * kPi * Freq(p) * tau));
  EXPECT_EQ(q->SaveToMem("s21"), "OK");
  EXPECT_TRUE(IsSet(st().shared.display.MemoryValid));
  EXPECT_NEAR(Value(q->GetMem("S21", "GD", std::int16_t(1))), tau, tau * 1e-5);
  for (int p = 1; p <= 101; ++p) PutS21(p, std::polar(1.0, -2 * kPi * Freq(p) * 3 * tau));
  EXPECT_EQ(q->SaveToMem("S21"), "OK");
  EXPECT_NEAR(Value(q->GetMem("S21", "GD", std::int16_t(1))), 3 * tau, tau * 1e-5);
  EXPECT_EQ(q->SaveToMem("S33"), "Error");
}

TEST_F(PointQueryTest, AnUnknownParameterIsRefusedYetMarksTheMemoryValid) {
  ASSERT_FALSE(IsSet(st().shared.display.MemoryValid));
  EXPECT_EQ(q->AppMemMath("S21", "/"), "No Memory");
  EXPECT_EQ(q->SaveToMem("S33"), "Error");
  EXPECT_TRUE(IsSet(st().shared.display.MemoryValid));
  EXPECT_NE(q->AppMemMath("S21", "/"), "No Memory");
}

// Each parameter's memory group delay comes from its own memory trace and
// its own flag, never from the measured trace or another parameter's memory.
TEST_F(PointQueryTest, MemoryGroupDelayOfEachParameterComesFromItsOwnTrace) {
  LibraryOnly& l = st().lib;
  const struct {
    const char* para;
    PointArray *re, *im;
    Flag* stale;
    double tau;
  } rows[] = {
      {"S11", &l.MemS11Re, &l.MemS11Im, &l.GdMemStaleS11, 0.5e-9},
      {"S21", &l.MemS21Re, &l.MemS21Im, &l.GdMemStaleS21, 1.0e-9},
      {"S12", &l.MemS12Re, &l.MemS12Im, &l.GdMemStaleS12, 1.5e-9},
      {"S22", &l.MemS22Re, &l.MemS22Im, &l.GdMemStaleS22, 2.5e-9},
  };
  for (const auto& r : rows) {
    for (int p = 1; p <= 101; ++p) {
      const C v = std::polar(0.8, -2 * kPi * Freq(p) * r.tau);
      (*r.re)[p] = v.real(), (*r.im)[p] = v.imag();
    }
    *r.stale = kTrue;
  }
  // The measured traces have a delay of their own, and smoothing is on: the
  // memory is never smoothed.
  for (int p = 1; p <= 101; ++p) PutS21(p, std::polar(1.0, -2 * kPi * Freq(p) * 7e-9));
  l.SmoothingOn = kTrue;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.para);
    for (int p : {1, 2, 60, 101}) {
      const std::string reply = q->GetMem(r.para, "gd", std::int16_t(p));
      EXPECT_EQ(reply.substr(0, reply.find(',')), quorlink2::GeneralText(Freq(p)));
      EXPECT_NEAR(Value(reply), r.tau, r.tau * 1e-5) << p;
    }
    EXPECT_FALSE(IsSet(*r.stale));
    EXPECT_EQ(Value(q->GetMem(r.para, "GD", std::int16_t(1))),
              Value(q->GetMem(r.para, "GD", std::int16_t(2))));
  }
  EXPECT_NEAR(Value(q->GetData("S21", "GD", std::int16_t(60))), 7e-9, 7e-14);
  EXPECT_EQ(q->GetMem("S21", "GD", std::int16_t(102)), "Error");
}

TEST_F(PointQueryTest, Smoothing) {
  st().lib.SmoothingOn = kTrue;
  const int n = 101;
  auto fill = [&](auto f) {
    for (int p = 1; p <= n; ++p) PutS21(p, {f(p), 0});
  };
  // 3 % of 101 points: a plain mean of three, moved inward at the ends.
  set().SmoothPercent = 3;
  fill([](int p) { return double(p); });
  EXPECT_EQ(q->GetData("S21", "REAL", std::int16_t(1)), "3000000,2");
  EXPECT_EQ(q->GetData("S21", "REAL", std::int16_t(2)), "32970000,2");
  EXPECT_EQ(Value(q->GetData("S21", "REAL", std::int16_t(101))), 100);
  // Phases are averaged as they are, without unwrapping.
  for (int p = 1; p <= n; ++p) PutS21(p, std::polar(1.0, (p % 2 ? 179 : -179) * kPi / 180));
  EXPECT_NEAR(Value(q->GetData("S21", "PHASE", std::int16_t(50))), 179.0 / 3, 1e-3);
  // 5 %: five points with the taper 0.2, 1, 1, 1, 0.2.
  set().SmoothPercent = 5;
  fill([](int) { return 0.7; });
  // The weights add up in single precision.
  EXPECT_NEAR(Value(q->GetData("S21", "REAL", std::int16_t(50))), 0.7, 1e-7);
  fill([](int p) { return p == 50 ? 1.0 : 0.0; });
  EXPECT_NEAR(Value(q->GetData("S21", "REAL", std::int16_t(50))), 1 / 3.4, 1e-7);
  EXPECT_NEAR(Value(q->GetData("S21", "REAL", std::int16_t(52))), 0.2 / 3.4, 1e-7);
  EXPECT_NEAR(Value(q->GetData("S21", "REAL", std::int16_t(53))), 0, 1e-12);
  // The memory is never smoothed.
  EXPECT_EQ(q->SaveToMem("S21"), "OK");
  EXPECT_EQ(Value(q->GetMem("S21", "REAL", std::int16_t(50))), 1);
}

TEST_F(PointQueryTest, TimeDomainNeedsTheThousandPointPlan) {
  EXPECT_EQ(q->GetData("S21", "TD", std::int16_t(1)), "Error");
  EXPECT_TRUE(IsSet(st().lib.TdStaleS21));
}

TEST_F(PointQueryTest, TimeDomainStepOfAThroughAndOfADelayLine) {
  set().NumPoints = 1024;
  set().StartFreq = 3e6;
  set().FreqStep = 3e6;
  // The time where the step first passes one half.
  auto halfway = [&](const char* para) {
    for (int k = 1; k <= 1024; ++k) {
      const std::string r = q->GetData(para, "TD", std::int16_t(k));
      if (Value(r) > 0.5) return Time(r);
    }
    return 1e9;
  };
  for (int p = 1; p <= 1024; ++p) PutS21(p, {1, 0});
  EXPECT_EQ(q->GetData("S21", "TD", std::int16_t(1)).substr(0, 3), "-5,");
  const double through = halfway("S21");
  EXPECT_NEAR(through, 0, 0.3);
  EXPECT_NEAR(Value(q->GetData("S21", "TD", std::int16_t(200))), 1, 0.05);
  EXPECT_FALSE(IsSet(st().lib.TdStaleS21));
  EXPECT_TRUE(IsSet(st().lib.TdStaleS11));

  // A 3 ns line, queried as S12: S21 is marked stale by the switch.
  const double tau = 3e-9;
  for (int p = 1; p <= 1024; ++p) {
    const C v = std::polar(1.0, -2 * kPi * Freq(p) * tau);
    meas().MeasS12Re[p] = v.real(), meas().MeasS12Im[p] = v.imag();
  }
  EXPECT_NEAR(halfway("S12") - through, 3, 0.2);
  EXPECT_TRUE(IsSet(st().lib.TdStaleS21));
  // A response computed before stands when the plan changes without a
  // new measurement.
  const std::string before = q->GetData("S12", "TD", std::int16_t(50));
  set().NumPoints = 101;
  EXPECT_EQ(q->GetData("S12", "TD", std::int16_t(50)), before);
  EXPECT_EQ(q->GetData("S12", "TD", std::int16_t(102)), "Error");  // beyond the plan
  // Another parameter is due and cannot be computed on this plan.
  EXPECT_EQ(q->GetData("S21", "TD", std::int16_t(50)), "Error");
}

}  // namespace
}  // namespace qv::lib::testing
