// A client's whole session against the emulator's erroneous instrument: a
// frequency plan, every standard of a calibration type measured through
// MeasCal with a prompt handler that connects what each prompt names,
// AppCal, then a device the calibration never saw, Measure, and the
// corrected points read back through GetData.

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <vector>

#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "emulator/error_model.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;

// What the operator has on the bench: the standards, the through the kit
// describes, and a mismatched termination for the isolation reads that want
// the device on a port.
struct Bench {
  emu::Emulator* emu;
  emu::TwoPort through;
  std::vector<std::string> unknown;  // prompts nobody could follow
};

int ConnectWhatThePromptNames(void* user, const char* style, const char*, const char* text, const char*) {
  auto* b = static_cast<Bench*>(user);
  emu::Emulator& e = *b->emu;
  const std::string t = text;
  if (std::string(style) != "information") return 1;
  auto ports = [&](emu::OnePort p1, emu::OnePort p2) {
    e.setPort(1, std::move(p1));
    e.setPort(2, std::move(p2));
  };
  const emu::OnePort device = emu::devices::reflection(std::polar(0.6, -0.7));
  // A prompt naming one port wants the standard on that port only.
  auto named = [&](emu::OnePort p) {
    const bool both = t.find("Ports") != std::string::npos;
    if (both || t.find("Port 1") != std::string::npos) e.setPort(1, p);
    if (both || t.find("Port 2") != std::string::npos) e.setPort(2, p);
  };
  if (t == "DUT on Port 1, DUT on Port 2 ")
    ports(device, device);
  else if (t == "DUT on Port 1, Matched load on Port 2 ")
    ports(device, emu::devices::load());
  else if (t == "Matched load on Port 1, DUT on Port 2 ")
    ports(emu::devices::load(), device);
  else if (t.rfind("Open", 0) == 0)
    named(emu::devices::open());
  else if (t.rfind("Short", 0) == 0)
    named(emu::devices::shortCircuit());
  else if (t.rfind("Matched Load", 0) == 0)
    named(emu::devices::load());
  else if (t.rfind("Terminate", 0) == 0)
    ports(emu::devices::load(), emu::devices::load());
  else if (t.rfind("Connect Through", 0) == 0 || t == "Connect through using Through Standard")
    e.connect(b->through);
  else
    b->unknown.push_back(t);
  return 1;
}

// A through that is no plain connection: an adapter with loss, delay and a
// small mismatch at each end, as the one-kit calibration's kit describes it.
emu::TwoPort MismatchedAdapter() {
  return emu::TwoPort("adapter", [](double f, double) {
    const C line = std::polar(0.95, -2 * M_PI * f * 80e-12);
    emu::SParams s;
    s.s21 = s.s12 = line;
    s.s11 = std::polar(0.06, 0.4) * line * line;
    s.s22 = std::polar(0.04, -1.1) * line * line;
    return s;
  });
}

// The kit's through table (101 rows, Hz) of a two-port over the plan's band.
void DescribeThrough(CalKit& k, const emu::TwoPort& through) {
  k.ThruDataPresent = kTrue;
  for (int r = 1; r <= 101; ++r) {
    const double f = 3e6 + (r - 1) * (3.08e9 - 3e6) / 100;
    const emu::SParams s = through.at(f, 0);
    const C values[] = {s.s11, s.s21, s.s12, s.s22};
    k.ThruStdData(r, 1) = static_cast<float>(f);
    for (int v = 0; v < 4; ++v) {
      k.ThruStdData(r, 2 + 2 * v) = static_cast<float>(values[v].real());
      k.ThruStdData(r, 3 + 2 * v) = static_cast<float>(values[v].imag());
    }
  }
}

// The default instrument without load match: a response calibration knows
// nothing of it, so with one the through's mismatch loss would remain.
emu::ErrorModel WithoutLoadMatch() {
  const emu::ErrorModel base = emu::defaultErrorModel();
  return [base](double f) {
    emu::ErrorTerms t = base(f);
    t.fwd.el = t.rev.el = 0;
    return t;
  };
}

class CalibrateAndMeasureTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(3.0, 149.85, std::int16_t(21), std::int16_t(0)), "OK");
    // The kits' opens are the emulator's.
    const emu::OpenStandard open;
    CalKit& k = st().shared.kit;
    k.Kit1OpenC0 = k.Kit2OpenC0 = open.c0, k.Kit1OpenC1 = k.Kit2OpenC1 = open.c1;
    k.Kit1OpenC2 = k.Kit2OpenC2 = open.c2, k.Kit1OpenC3 = k.Kit2OpenC3 = open.c3;
  }
  // A corrected point as a client reads it.
  C Queried(const char* para, int k) {
    auto value = [&](const char* type) {
      const std::string r = q->GetData(para, type, std::int16_t(k));
      return std::atof(r.substr(r.find(',') + 1).c_str());
    };
    return {value("REAL"), value("IMAG")};
  }
};

TEST_F(CalibrateAndMeasureTest, EachTypeReturnsADeviceItWasNotCalibratedWith) {
  using Device = std::function<void(emu::Emulator&)>;
  const Device mismatchedOnePort = [](emu::Emulator& e) {
    e.setPort(1, emu::devices::reflection(std::polar(0.5, 2.0)));
  };
  const Device pad = [](emu::Emulator& e) { e.connect(emu::devices::attenuator(10)); };
  const Device filter = [](emu::Emulator& e) { e.connect(emu::devices::bandPassFilter(1e9, 400e6)); };
  const std::vector<const char*> four = {"S11", "S21", "S12", "S22"};
  const struct {
    const char* type;
    std::vector<const char*> standards;
    bool loadMatch;
    bool onePath;  // port 2 stays on the instrument's load match while port 1 is swept
    Device device;
    const char* measure;
    std::vector<const char*> params;
    bool characterisedThrough = false;  // the bench's through is the kit's described adapter
  } cases[] = {
      {"S11", {"OPEN", "SHORT", "LOAD"}, true, false, mismatchedOnePort, "S11", {"S11"}},
      {"S21", {"ISOLATION", "THRU"}, false, false, pad, "S21", {"S21"}},
      {"S11+S21", {"OPEN", "SHORT", "LOAD", "ISOLATION", "THRU"}, true, true, pad, "S11+S21", {"S11", "S21"}},
      {"ALL", {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION0"}, true, false, filter, "S22", four},
      {"ALL", {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION1"}, true, false, filter, "S22", four},
      {"ALL", {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION2"}, true, false, filter, "S22", four},
      {"ALLN", {"OPENP1", "OPENP2", "SHORTP1", "SHORTP2", "LOADP1", "LOADP2", "THRU"}, true, false, filter, "S22",
       four, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.standards.back());
    emu.setErrorModel(c.loadMatch ? emu::defaultErrorModel() : WithoutLoadMatch());
    Bench bench{&emu, emu::devices::through(), {}};
    if (c.characterisedThrough) {
      bench.through = MismatchedAdapter();
      DescribeThrough(st().shared.kit, bench.through);
    }
    {
      PromptHandler handler(&ConnectWhatThePromptNames, &bench);
      for (const char* s : c.standards) ASSERT_EQ(q->MeasCal(c.type, s), "OK") << s;
    }
    EXPECT_TRUE(bench.unknown.empty()) << bench.unknown.front();
    ASSERT_EQ(q->AppCal(c.type), "OK");

    c.device(emu);
    ASSERT_EQ(q->Measure(c.measure), "OK");
    for (int k = 1; k <= 21; k += 5) {
      const double f = emu.decodedPoint(k - 1).freqHz;
      const emu::SParams dev = emu.deviceAt(f);
      for (const char* para : c.params) {
        const std::string p = para;
        C want = p == "S11" ? dev.s11 : p == "S21" ? dev.s21 : p == "S12" ? dev.s12 : dev.s22;
        // A one-path sweep never sees S22, so the reflection it returns
        // still carries the load match seen through the device.
        if (c.onePath && p == "S11") want = emu::applyErrorTerms(emu.errorTerms(f), dev).gammaIn1;
        EXPECT_LT(std::abs(Queried(para, k) - want), 1e-3) << para << " at " << f << " Hz";
      }
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
