#include "link/display_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "link/complex_math.h"

namespace qv {
namespace {

// Records what the conversion hands to the graph and the status bar.
struct Recorder : Frontend {
  struct Store {
    int point, graph, slot;
    double value, im;
  };
  std::vector<Store> stores;
  std::vector<std::string> panel6;
  bool smoothOn = false;

  void StoreTracePoint(int point, int graph, int slot, double value, double im) override {
    stores.push_back({point, graph, slot, value, im});
  }
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel == 6) panel6.push_back(text);
  }
  bool SmoothOnSelected() const override { return smoothOn; }
};

// A 1024-point plan from 3 MHz in 3 MHz steps (the time-domain plan), one
// channel shown, data display mode.
struct Rig {
  std::unique_ptr<State> st = std::make_unique<State>();
  std::unique_ptr<DisplayConverter> conv = std::make_unique<DisplayConverter>();
  Recorder fe;

  Rig() {
    Settings& s = st->settings;
    s.StartFreq = 3e6;
    s.FreqStep = 3e6;
    s.NumPoints = 1024;
    s.StopFreq = 3072e6;
    s.TdT1 = -5;
    s.TdT2 = 161.667;
    s.TdStep = (s.TdT2 - s.TdT1) / 1023;
    s.TdWindow = "KaiserB";
    s.TdKaiserOrder = 6;
    s.TdDcMode = "Auto";
    s.TdDcResistance = 50;
    st->run.SweepStatusText = "SWEEP ON";
    st->display.ChannelLayout = "one";
    st->display.DisplayMode = "Data";
    st->display.MemoryOp = "Plus";
    for (int c = 1; c <= 4; ++c) Show(c, "S11", "LogMag", "dB");
  }
  DisplayChannel& Ch(int c) { return st->display.Channels[c]; }
  void Show(int c, const char* param, const char* format, const char* units) {
    Ch(c).Param = param;
    Ch(c).Format = format;
    Ch(c).Units = units;
  }
  void Feed(int point, const char* param, Complex v, int slot = 0) {
    conv->StorePointAllChannels(*st, fe, v.real(), v.imag(), point, param, slot);
  }
  double Freq(int point) const { return st->settings.StartFreq + (point - 1) * st->settings.FreqStep; }
  // A matched line of the given delay (seconds) and loss factor.
  Complex Line(int point, double delay, double mag = 1) const {
    return std::polar(mag, -2 * std::numbers::pi * Freq(point) * delay);
  }
  double DisplayTime(int i) const {  // ns
    return (i - 1) * st->settings.TdStep + st->settings.TdT1;
  }
  int DisplayIndex(double ns) const {
    return static_cast<int>(std::lround((ns - st->settings.TdT1) / st->settings.TdStep)) + 1;
  }
};

TEST(DisplayFormat, EveryFormatAndUnit) {
  enum Signal { kPoint, kDelayLine, kShort };
  struct Case {
    const char* param;
    const char* format;
    const char* units;
    Signal signal;
    Complex value;   // kPoint: the point fed as point 7
    double expected; // TraceVal: point 7, point 4 of a 2.5 ns line, or ~140 ns of a short
    double im;       // imaginary part handed to the graph
    double tol;
  };
  const double k199 = 199.000198;  // (1 + 0.99) / (1 - 0.99) in single precision
  const Case cases[] = {
      {"S11", "LogMag", "dB", kPoint, {0.1, 0}, -20, 0, 1e-12},
      {"S21", "LogMag", "dB", kPoint, {0, 0}, -220, 0, 1e-12},
      {"S22", "Phase", "deg", kPoint, {-1, 0}, 180, 0, 0},
      {"S12", "Phase", "deg", kPoint, {0.5, -0.5}, -45, 0, 1e-5},
      {"S11", "Smith", "U", kPoint, {0.3, -0.4}, 0.3, -0.4, 0},
      {"S11", "SWR", "U", kPoint, {0.5, 0}, 3, 0, 1e-6},
      {"S22", "SWR", "mU", kPoint, {0, -0.5}, 3000, 0, 1e-3},
      {"S11", "SWR", "U", kPoint, {1, 0}, k199, 0, 1e-4},
      {"S11", "SWR", "mU", kPoint, {-1, 0}, k199 * 1000, 0, 0.1},
      {"S11", "LinMag", "U", kPoint, {0.6, 0.8}, 1, 0, 1e-12},
      {"S21", "LinMag", "mU", kPoint, {0.6, 0.8}, 1000, 0, 1e-9},
      {"S11", "Real", "U", kPoint, {0.25, -0.5}, 0.25, 0, 0},
      {"S12", "Real", "mU", kPoint, {0.25, -0.5}, 250, 0, 1e-12},
      {"S22", "Imag", "U", kPoint, {0.25, -0.5}, -0.5, 0, 0},
      {"S21", "Imag", "mU", kPoint, {0.25, -0.5}, -500, 0, 1e-12},
      {"S11", "Group Delay", "ps", kDelayLine, {}, 2500, 0, 0.05},
      {"S21", "Group Delay", "ns", kDelayLine, {}, 2.5, 0, 5e-5},
      {"S12", "Group Delay", "us", kDelayLine, {}, 2.5e-3, 0, 5e-8},
      {"S22", "Group Delay", "dB", kDelayLine, {}, 2.5e-9, 0, 5e-14},  // seconds
      {"S11", "TD", "U", kShort, {}, -1, 0, 2e-3},
      {"S21", "TD", "mU", kShort, {}, -1000, 0, 2},
      {"S11", "TD", "dB", kShort, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " " + c.format + " " + c.units);
    Rig rig;
    rig.Show(1, c.param, c.format, c.units);
    int point = 7;
    switch (c.signal) {
      case kPoint:
        rig.Feed(point, c.param, c.value);
        ASSERT_EQ(rig.fe.stores.size(), 1u);
        break;
      case kDelayLine:
        for (int p = 1; p <= 5; ++p) rig.Feed(p, c.param, rig.Line(p, 2.5e-9, 0.5));
        point = 4;
        ASSERT_EQ(rig.fe.stores.size(), 5u);
        break;
      case kShort:
        for (int p = 1; p <= 1024; ++p) rig.Feed(p, c.param, {-1, 0});
        point = rig.DisplayIndex(140);
        ASSERT_EQ(rig.fe.stores.size(), 1024u);
        break;
    }
    EXPECT_NEAR(rig.Ch(1).TraceVal[point], c.expected, c.tol);
    const Recorder::Store* last = nullptr;
    for (const auto& st : rig.fe.stores)
      if (st.point == point) last = &st;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->graph, 0);
    EXPECT_EQ(last->slot, 0);
    EXPECT_EQ(last->value, rig.Ch(1).TraceVal[point]);
    EXPECT_EQ(last->im, c.im);
  }

  // What a channel cannot show stores nothing and leaves its trace alone.
  struct Refused {
    const char* param;
    const char* format;
  };
  for (const Refused& r : {Refused{"S21", "Smith"}, Refused{"S12", "SWR"}, Refused{"S11", "Polar"},
                           Refused{"S11", ""}}) {
    Rig rig;
    rig.Show(1, r.param, r.format, "U");
    rig.Ch(1).TraceVal[7] = 42;
    rig.Feed(7, r.param, {0.5, 0.5});
    EXPECT_TRUE(rig.fe.stores.empty()) << r.param << " " << r.format;
    EXPECT_EQ(rig.Ch(1).TraceVal[7], 42);
  }
}

TEST(DisplayFormat, RoutingFollowsLayoutAndStoresEachPointOnce) {
  struct Case {
    const char* layout;
    std::vector<int> channels;
  };
  const Case cases[] = {{"one", {1}},        {"one-two", {1, 2}}, {"three-four", {3, 4}},
                        {"all", {1, 2, 3, 4}}, {"", {}},            {"two", {}}};
  for (const Case& c : cases) {
    Rig rig;
    rig.st->display.ChannelLayout = c.layout;
    for (int ch = 1; ch <= 4; ++ch) rig.Show(ch, "S21", "LogMag", "dB");
    rig.Feed(3, "S21", {0.1, 0});
    std::vector<int> graphs;
    for (const auto& s : rig.fe.stores) graphs.push_back(s.graph + 1);
    EXPECT_EQ(graphs, c.channels) << c.layout;
  }

  // A full sweep of all four parameters in the parser's order: every channel
  // gets each of its points exactly once, in its own format, and the
  // parameter nobody shows changes nothing.
  Rig rig;
  rig.st->display.ChannelLayout = "all";
  rig.Show(1, "S11", "LogMag", "dB");
  rig.Show(2, "S21", "LogMag", "dB");
  rig.Show(3, "S21", "Phase", "deg");
  rig.Show(4, "S22", "Real", "U");
  const int points = 101;
  for (int p = 1; p <= points; ++p) {
    rig.Feed(p, "S11", {0.1, 0});
    rig.Feed(p, "S21", {0, 0.5});
    rig.Feed(p, "S12", {0.7, 0.7});
    rig.Feed(p, "S22", {-0.25, 0});
  }
  std::map<std::pair<int, int>, int> count;
  for (const auto& s : rig.fe.stores) {
    EXPECT_EQ(s.slot, 0);
    ++count[{s.graph + 1, s.point}];
  }
  EXPECT_EQ(count.size(), 4u * points);
  for (const auto& [key, n] : count) EXPECT_EQ(n, 1) << "channel " << key.first << " point " << key.second;
  EXPECT_NEAR(rig.Ch(1).TraceVal[50], -20, 1e-12);
  EXPECT_NEAR(rig.Ch(2).TraceVal[50], 20 * std::log10(0.5), 1e-12);
  EXPECT_NEAR(rig.Ch(3).TraceVal[50], 90, 1e-4);
  EXPECT_EQ(rig.Ch(4).TraceVal[50], -0.25);

  // One channel's memory trace, whatever the layout, into slot 1.
  Rig mem;
  mem.Show(3, "S12", "LinMag", "mU");
  mem.conv->StorePointChannel(*mem.st, mem.fe, 0.3, 0.4, 9, "S12", 1, 3);
  ASSERT_EQ(mem.fe.stores.size(), 1u);
  EXPECT_EQ(mem.fe.stores[0].graph, 2);
  EXPECT_EQ(mem.fe.stores[0].slot, 1);
  EXPECT_NEAR(mem.fe.stores[0].value, 500, 1e-9);
  mem.conv->StorePointChannel(*mem.st, mem.fe, 0.3, 0.4, 9, "S21", 1, 3);
  EXPECT_EQ(mem.fe.stores.size(), 1u) << "another parameter is not this channel's";
}

// The bits of a value, so that comparisons hold for NaN and tell -0 from 0.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

template <typename A>
bool SameBits(const A& a, const A& b) {
  return std::memcmp(&a, &b, sizeof(A)) == 0;
}

// A whole trace converted at once must leave every channel, and every
// channel's stores to its graph in their order, bit for bit as converting it
// point by point does: for each layout, every format (those that keep
// something from point to point too: smoothing, group delay, the time
// domain), each memory operation, the units, values that are no number,
// infinite, nought or huge, two channels showing the same parameter, and a
// parameter nobody shows. The same for one channel's memory trace.
TEST(DisplayFormat, AWholeTraceConvertsAsItsPointsOneByOne) {
  struct Case {
    const char* layout;
    const char* mode;
    const char* op;
    int smoothPercent;
    const char* formats[4];
    const char* units[4];
    int points = 1024;
    int noMemory = 0;  // a channel without a stored memory
  } cases[] = {
      {"all", "Data", "Plus", 0, {"LogMag", "Phase", "Group Delay", "SWR"}, {"U", "U", "U", "U"}},
      {"all", "Data", "Plus", 5, {"LinMag", "Group Delay", "Real", "Smith"}, {"U", "U", "U", "U"}},
      {"all", "Memory+", "Plus", 3, {"Imag", "LogMag", "Phase", "TD"}, {"U", "U", "U", "U"}},
      {"one-two", "Data", "Plus", 0, {"TD", "Smith", "LogMag", "LogMag"}, {"U", "U", "U", "U"}},
      {"three-four", "Memory+", "Plus", 0, {"LogMag", "LogMag", "Group Delay", "SWR"}, {"U", "U", "U", "U"}},
      {"one", "Data", "Plus", 7, {"Phase", "Phase", "Phase", "Phase"}, {"U", "U", "U", "U"}},
      {"", "Data", "Plus", 0, {"LogMag", "LogMag", "LogMag", "LogMag"}, {"U", "U", "U", "U"}},
      // Every format handed over whole, in each unit, under each memory
      // operation; "Smith" and "SWR" of a transmission are no such format.
      {"all", "Data+", "Plus", 0, {"SWR", "LinMag", "Real", "Imag"}, {"mU", "mU", "mU", "mU"}},
      {"all", "Memory+", "Plus", 0, {"Real", "Imag", "LinMag", "Smith"}, {"mU", "U", "U", "mU"}},
      {"all", "Memory+", "Subtract", 0, {"LinMag", "SWR", "SWR", "Imag"}, {"mU", "mU", "mU", "dB"}},
      {"all", "Memory+", "Divide", 0, {"Smith", "LogMag", "SWR", "Phase"}, {"U", "dB", "U", "deg"}},
      {"all", "Memory+", "Divide", 0, {"Real", "Smith", "Imag", "LinMag"}, {"U", "U", "mU", "U"}, 1024, 3},
      {"all", "Memory+", "Times", 0, {"LogMag", "LinMag", "Imag", "Real"}, {"mU", "mU", "mU", "mU"}},
      {"all", "Memory+", "Subtract", 5, {"Smith", "SWR", "LinMag", "Smith"}, {"U", "U", "U", "mU"}},
      {"all", "Memory+", "Plus", 0, {"Phase", "Real", "SWR", "LogMag"}, {"U", "mU", "U", "U"}, 101},
      {"all", "Data", "Plus", 0, {"Smith", "LinMag", "Real", "SWR"}, {"U", "U", "U", "U"}, 1},
  };
  const char* params[] = {"S11", "S21", "S11", "S22"};  // two channels show S11
  // Values that are no number, infinite, nought (of either sign), huge and
  // tiny, at points of their own and where the memory has some too.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const Complex odd[] = {{nan, 0},       {0, nan},          {inf, 0},   {-inf, 1},  {0, 0},  {-0.0, -0.0},
                         {1e300, 1e300}, {-1e-300, 1e-300}, {1e-10, 0}, {0.999, 0}, {-1, 0}, {inf, -inf}};
  const int oddCount = static_cast<int>(std::size(odd));
  for (const Case& c : cases) {
    const std::string what = std::string(c.layout) + " " + c.mode + " " + c.op + " " + c.formats[0] + " " +
                             std::to_string(c.points);
    Rig one, whole;
    Measurement m;
    for (int i = 1; i <= 1024; ++i) {
      m.MeasS11Re[i] = 0.5 * std::cos(i * 0.03), m.MeasS11Im[i] = 0.4 * std::sin(i * 0.021);
      m.MeasS21Re[i] = 0.9 / (1 + i * 0.001), m.MeasS21Im[i] = -0.2 * std::sin(i * 0.05);
      m.MeasS12Re[i] = 0.1, m.MeasS12Im[i] = 0.1;
      m.MeasS22Re[i] = 0.2 + 0.1 * std::cos(i * 0.07), m.MeasS22Im[i] = 0.05;
    }
    for (int k = 0; k < oddCount; ++k) {
      for (PointArray* a : {&m.MeasS11Re, &m.MeasS21Re, &m.MeasS12Re, &m.MeasS22Re})
        (*a)[20 + 3 * k] = odd[k].real();
      for (PointArray* a : {&m.MeasS11Im, &m.MeasS21Im, &m.MeasS12Im, &m.MeasS22Im})
        (*a)[20 + 3 * k] = odd[k].imag();
    }
    for (Rig* rig : {&one, &whole}) {
      rig->st->display.ChannelLayout = c.layout;
      rig->st->display.DisplayMode = c.mode;
      rig->st->display.MemoryOp = c.op;
      rig->st->settings.SmoothPercent = c.smoothPercent;
      rig->fe.smoothOn = c.smoothPercent > 0;
      for (int ch = 1; ch <= 4; ++ch) {
        rig->Show(ch, params[ch - 1], c.formats[ch - 1], c.units[ch - 1]);
        rig->Ch(ch).MemoryStored = ToFlag(ch != c.noMemory);
        for (int i = 1; i <= 1024; ++i) {
          rig->Ch(ch).MemVal[i] = 0.01 * ch + 0.3 * std::sin(i * 0.011), rig->Ch(ch).MemIm[i] = -0.02;
        }
        // Odd memory at points of its own (memory nought: a division by
        // nothing) and where the data is odd too.
        for (int k = 0; k < oddCount; ++k) {
          rig->Ch(ch).MemVal[21 + 3 * k] = rig->Ch(ch).MemVal[20 + 3 * (oddCount - 1 - k)] = odd[k].real();
          rig->Ch(ch).MemIm[21 + 3 * k] = rig->Ch(ch).MemIm[20 + 3 * (oddCount - 1 - k)] = odd[k].imag();
        }
      }
    }
    const std::pair<const char*, std::pair<const PointArray*, const PointArray*>> traces[] = {
        {"S11", {&m.MeasS11Re, &m.MeasS11Im}},
        {"S21", {&m.MeasS21Re, &m.MeasS21Im}},
        {"S12", {&m.MeasS12Re, &m.MeasS12Im}},
        {"S22", {&m.MeasS22Re, &m.MeasS22Im}},
    };
    const auto compare = [&](const std::string& pass) {
      // The stores of each graph, in order.
      std::map<int, std::vector<std::tuple<int, int, std::uint64_t, std::uint64_t>>> byGraph[2];
      for (int k = 0; k < 2; ++k) {
        for (const auto& st : (k == 0 ? one : whole).fe.stores) {
          byGraph[k][st.graph].emplace_back(st.point, st.slot, Bits(st.value), Bits(st.im));
        }
      }
      EXPECT_EQ(byGraph[0], byGraph[1]) << what << pass;
      EXPECT_EQ(one.fe.stores.size(), whole.fe.stores.size()) << what << pass;
      EXPECT_EQ(one.fe.panel6, whole.fe.panel6) << what << pass;
      for (int ch = 1; ch <= 4; ++ch) {
        EXPECT_TRUE(SameBits(one.Ch(ch).TraceVal, whole.Ch(ch).TraceVal))
            << what << pass << " channel " << ch;
        EXPECT_TRUE(SameBits(one.Ch(ch).TraceIm, whole.Ch(ch).TraceIm)) << what << pass << " channel " << ch;
        EXPECT_TRUE(SameBits(one.Ch(ch).SmoothVal, whole.Ch(ch).SmoothVal))
            << what << pass << " channel " << ch;
        EXPECT_TRUE(SameBits(one.Ch(ch).SmoothIm, whole.Ch(ch).SmoothIm))
            << what << pass << " channel " << ch;
      }
      EXPECT_TRUE(SameBits(one.conv->PrevPhaseRefl, whole.conv->PrevPhaseRefl)) << what << pass;
      EXPECT_TRUE(SameBits(one.conv->PrevPhaseTrans, whole.conv->PrevPhaseTrans)) << what << pass;
    };
    for (const auto& [param, arrays] : traces) {
      for (int i = 1; i <= c.points; ++i) {
        one.conv->StorePointAllChannels(*one.st, one.fe, (*arrays.first)[i], (*arrays.second)[i], i, param,
                                        0);
      }
      whole.conv->StoreTraceAllChannels(*whole.st, whole.fe, *arrays.first, *arrays.second, c.points, param,
                                        0);
    }
    compare(" data");
    // Each channel's own memory as its memory trace (slot 1), whatever the
    // layout, and another parameter's, which is not this channel's.
    for (int ch = 1; ch <= 4; ++ch) {
      for (const char* param : {params[ch - 1], "S12"}) {
        for (int i = 1; i <= c.points; ++i) {
          one.conv->StorePointChannel(*one.st, one.fe, one.Ch(ch).MemVal[i], one.Ch(ch).MemIm[i], i, param, 1,
                                      ch);
        }
        whole.conv->StoreTraceChannel(*whole.st, whole.fe, whole.Ch(ch).MemVal, whole.Ch(ch).MemIm, c.points,
                                      param, 1, ch);
      }
    }
    compare(" memory");
  }
}

TEST(DisplayFormat, MemoryMaths) {
  // Data 0.5 + 0.5j over memory 0.25 - 0.25j, shown as Real and Imag.
  struct Case {
    const char* mode;
    const char* op;
    bool stored;
    Complex shown;
  };
  const Complex data{0.5, 0.5}, memory{0.25, -0.25};
  const Case cases[] = {
      {"Memory+", "Plus", true, data + memory},
      {"Memory+", "Subtract", true, data - memory},
      {"Memory+", "Divide", true, data / memory},
      {"Memory+", "Times", true, data},     // unknown operation: nothing
      {"Memory+", "Plus", false, data},     // no memory on the channel: plain data
      {"Data+", "Plus", true, data},
      {"Data", "Divide", true, data},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.st->display.ChannelLayout = "one-two";
    rig.st->display.DisplayMode = c.mode;
    rig.st->display.MemoryOp = c.op;
    rig.Show(1, "S11", "Real", "U");
    rig.Show(2, "S11", "Imag", "U");
    for (int ch : {1, 2}) {
      rig.Ch(ch).MemoryStored = ToFlag(c.stored);
      rig.Ch(ch).MemVal[5] = memory.real();
      rig.Ch(ch).MemIm[5] = memory.imag();
    }
    rig.Feed(5, "S11", data);
    EXPECT_NEAR(rig.Ch(1).TraceVal[5], c.shown.real(), 1e-12) << c.mode << " " << c.op;
    EXPECT_NEAR(rig.Ch(2).TraceVal[5], c.shown.imag(), 1e-12) << c.mode << " " << c.op;
  }

  // Dividing by a memory equal to the data shows 1 + j0: 0 dB; by a tiny
  // memory, the bounded quotient of ComplexDiv (0.1 * 1e-6 / 1e-11 = 1e4).
  Rig rig;
  rig.st->display.DisplayMode = "Memory+";
  rig.st->display.MemoryOp = "Divide";
  rig.Ch(1).MemoryStored = kTrue;
  rig.Ch(1).MemVal[2] = 0.3, rig.Ch(1).MemIm[2] = -0.2;
  rig.Feed(2, "S11", {0.3, -0.2});
  EXPECT_NEAR(rig.Ch(1).TraceVal[2], 0, 1e-12);
  rig.Ch(1).MemVal[3] = 1e-6, rig.Ch(1).MemIm[3] = 0;
  rig.Feed(3, "S11", {0.1, 0});
  EXPECT_NEAR(rig.Ch(1).TraceVal[3], 80, 1e-9);
}

TEST(DisplayFormat, GroupDelay) {
  // Across a phase wrap: previous -179, current +179 degrees is +2 degrees
  // over one 3 MHz step: 2 / 360 / 3e6 s.
  {
    Rig rig;
    rig.Show(1, "S21", "Group Delay", "ns");
    rig.Feed(1, "S21", std::polar(1.0, -179 * std::numbers::pi / 180));
    rig.Feed(2, "S21", std::polar(1.0, 179 * std::numbers::pi / 180));
    EXPECT_NEAR(rig.Ch(1).TraceVal[2], 2.0 / 360 / 3e6 * 1e9, 1e-5);
  }
  // Point 1 has no difference: it hands over what it held; after point 2 it
  // shows point 2's value.
  {
    Rig rig;
    rig.Show(1, "S11", "Group Delay", "ns");
    rig.Ch(1).TraceVal[1] = 42;
    rig.Feed(1, "S11", rig.Line(1, 1e-9));
    ASSERT_EQ(rig.fe.stores.size(), 1u);
    EXPECT_EQ(rig.fe.stores[0].point, 1);
    EXPECT_EQ(rig.fe.stores[0].value, 42);
    rig.Feed(2, "S11", rig.Line(2, 1e-9));
    EXPECT_NEAR(rig.Ch(1).TraceVal[2], 1, 1e-4);
    EXPECT_EQ(rig.Ch(1).TraceVal[1], rig.Ch(1).TraceVal[2]);
  }
  // Four channels in group delay, two of them on the same parameter, fed in
  // the parser's interleaved order: each shows its own parameter's delay.
  {
    Rig rig;
    rig.st->display.ChannelLayout = "all";
    rig.Show(1, "S11", "Group Delay", "ns");
    rig.Show(2, "S22", "Group Delay", "ns");
    rig.Show(3, "S21", "Group Delay", "ns");
    rig.Show(4, "S21", "Group Delay", "ps");
    for (int p = 1; p <= 20; ++p) {
      rig.Feed(p, "S11", rig.Line(p, 1e-9, 0.3));
      rig.Feed(p, "S21", rig.Line(p, 4e-9, 0.9));
      rig.Feed(p, "S12", rig.Line(p, 7e-9, 0.9));
      rig.Feed(p, "S22", rig.Line(p, 2e-9, 0.2));
    }
    for (int p : {1, 2, 10, 20}) {
      EXPECT_NEAR(rig.Ch(1).TraceVal[p], 1, 1e-3) << p;
      EXPECT_NEAR(rig.Ch(2).TraceVal[p], 2, 1e-3) << p;
      EXPECT_NEAR(rig.Ch(3).TraceVal[p], 4, 1e-3) << p;
      EXPECT_NEAR(rig.Ch(4).TraceVal[p], 4000, 1) << p;
    }
  }
}

TEST(DisplayFormat, TimeDomain) {
  // A through line of known delay: in every window the impulse peaks at the
  // delay plus the fixed 5.15 ns (in samples of 1 / (2048 * 3 MHz)), and the
  // displayed step rises from 0 to 1 at the line's delay.
  const double delay = 20e-9;
  const int peak = static_cast<int>(std::lround((delay + kTdFixedDelay) * 2048 * 3e6));
  for (const char* window : {"Rect", "RaisedCos", "KaiserB"}) {
    SCOPED_TRACE(window);
    Rig rig;
    rig.st->settings.TdWindow = window;
    rig.Show(1, "S21", "TD", "U");
    for (int p = 1; p <= 1024; ++p) rig.Feed(p, "S21", rig.Line(p, delay));
    const TimeDomain& td = rig.conv->Td;
    int best = 0;
    for (int n = 1; n < kTdSamples; ++n)
      if (std::fabs(td.TdImpulse[n]) > std::fabs(td.TdImpulse[best])) best = n;
    EXPECT_NEAR(best, peak, 1);
    EXPECT_LT(std::fabs(rig.Ch(1).TraceVal[rig.DisplayIndex(delay * 1e9 - 1.5)]), 0.15);
    EXPECT_GT(rig.Ch(1).TraceVal[rig.DisplayIndex(delay * 1e9 + 1.5)], 0.85);
    EXPECT_NEAR(rig.Ch(1).TraceVal[rig.DisplayIndex(100)], 1, 0.01);
    EXPECT_NEAR(rig.Ch(1).TraceVal[rig.DisplayIndex(-3)], 0, 0.01);
    EXPECT_EQ(rig.fe.panel6, (std::vector<std::string>{"Computing TD", "SWEEP ON"}));
  }

  // A short settles at -1 in every window, with any dc mode that knows it.
  for (const char* window : {"Rect", "RaisedCos", "KaiserB"}) {
    for (const char* dc : {"Auto", "Short"}) {
      Rig rig;
      rig.st->settings.TdWindow = window;
      rig.st->settings.TdDcMode = dc;
      rig.Show(1, "S11", "TD", "U");
      for (int p = 1; p <= 1024; ++p) rig.Feed(p, "S11", {-1, 0});
      for (double ns : {10.0, 50.0, 100.0, 160.0})
        EXPECT_NEAR(rig.Ch(1).TraceVal[rig.DisplayIndex(ns)], -1, 0.01) << window << " " << dc << " " << ns;
      EXPECT_NEAR(rig.Ch(1).TraceVal[rig.DisplayIndex(-4)], 0, 0.02) << window << " " << dc;
    }
  }

  // Fewer than 1024 points never reach the transform.
  Rig rig;
  rig.st->settings.NumPoints = 101;
  rig.Show(1, "S11", "TD", "U");
  for (int p = 1; p <= 101; ++p) rig.Feed(p, "S11", {-1, 0});
  EXPECT_TRUE(rig.fe.stores.empty());
  EXPECT_TRUE(rig.fe.panel6.empty());

  // Two channels in the time domain on different parameters, fed
  // interleaved: each transforms its own sweep.
  Rig two;
  two.st->display.ChannelLayout = "one-two";
  two.Show(1, "S11", "TD", "U");
  two.Show(2, "S21", "TD", "U");
  for (int p = 1; p <= 1024; ++p) {
    two.Feed(p, "S11", {-1, 0});
    two.Feed(p, "S21", two.Line(p, delay));
  }
  EXPECT_NEAR(two.Ch(1).TraceVal[two.DisplayIndex(100)], -1, 0.01);
  EXPECT_NEAR(two.Ch(2).TraceVal[two.DisplayIndex(100)], 1, 0.01);
  EXPECT_NEAR(two.Ch(2).TraceVal[two.DisplayIndex(10)], 0, 0.01);
}

}  // namespace
}  // namespace qv
