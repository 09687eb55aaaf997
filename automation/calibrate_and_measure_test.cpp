// A client's whole session against the emulator's erroneous instrument: a
// frequency plan, every standard of a calibration type measured through
// MeasCal with a prompt handler that connects what each prompt names,
// AppCal, then a device the calibration never saw, Measure, and the
// corrected points read back through GetData.
//
// The one-kit type ("ALLN") is left out: its per-port measurements are not
// built yet.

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

// What the operator has on the bench: the standards, and a mismatched
// termination for the isolation reads that want the device on a port.
struct Bench {
  emu::Emulator* emu;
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
  if (t == "DUT on Port 1, DUT on Port 2 ")
    ports(device, device);
  else if (t == "DUT on Port 1, Matched load on Port 2 ")
    ports(device, emu::devices::load());
  else if (t == "Matched load on Port 1, DUT on Port 2 ")
    ports(emu::devices::load(), device);
  else if (t.rfind("Open", 0) == 0)
    ports(emu::devices::open(), emu::devices::open());
  else if (t.rfind("Short", 0) == 0)
    ports(emu::devices::shortCircuit(), emu::devices::shortCircuit());
  else if (t.rfind("Matched Load", 0) == 0 || t.rfind("Terminate", 0) == 0)
    ports(emu::devices::load(), emu::devices::load());
  else if (t.rfind("Connect Through", 0) == 0)
    e.connect(emu::devices::through());
  else
    b->unknown.push_back(t);
  return 1;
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
  } cases[] = {
      {"S11", {"OPEN", "SHORT", "LOAD"}, true, false, mismatchedOnePort, "S11", {"S11"}},
      {"S21", {"ISOLATION", "THRU"}, false, false, pad, "S21", {"S21"}},
      {"S11+S21", {"OPEN", "SHORT", "LOAD", "ISOLATION", "THRU"}, true, true, pad, "S11+S21", {"S11", "S21"}},
      {"ALL", {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION0"}, true, false, filter, "S22", four},
      {"ALL", {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION1"}, true, false, filter, "S22", four},
      {"ALL", {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION2"}, true, false, filter, "S22", four},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.standards.back());
    emu.setErrorModel(c.loadMatch ? emu::defaultErrorModel() : WithoutLoadMatch());
    Bench bench{&emu, {}};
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
