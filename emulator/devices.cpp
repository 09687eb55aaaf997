/*
 * Models the devices the emulator can connect as named closures. A OnePort maps frequency to a
 * reflection coefficient, and a TwoPort maps frequency and drive level in dBm to four scattering
 * parameters. The factories in devices build ideal standards, lossy parts, compressing amplifiers,
 * a resonator filter and devices read from Touchstone files. cascade() chains two-ports and passes
 * each stage the drive level that the earlier stages deliver. TouchstoneData holds parsed points
 * and interpolates between them, and Connection answers with the two-port when one is set,
 * otherwise with the port terminations.
 */
#include "emulator/devices.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::emu {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kZ0 = 50.0;

// e^(-j*2*pi*f*t) has unit magnitude and a phase that falls linearly with frequency; at 1 GHz and
// 20 ps that is -7.2 degrees.
cplx delayFactor(double f, double seconds) { return std::polar(1.0, -2.0 * kPi * f * seconds); }

// Voltage ratio of a decibel value: -20 dB gives 0.1.
double dbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

// Scattering parameters of an ABCD matrix referred to kZ0.
SParams fromAbcd(cplx a, cplx b, cplx c, cplx d) {
  // ABCD to S conversion with the same 50 ohm reference at both ports. s12 carries the determinant
  // AD - BC, so it equals s21 only when that determinant is 1.
  const cplx den = a + b / kZ0 + c * kZ0 + d;
  SParams s;
  s.s11 = (a + b / kZ0 - c * kZ0 - d) / den;
  s.s21 = 2.0 / den;
  s.s12 = 2.0 * (a * d - b * c) / den;
  s.s22 = (-a + b / kZ0 - c * kZ0 + d) / den;
  return s;
}

// A chain matrix that starts as the identity; multiplying left to right cascades sections in
// signal order.
struct Abcd {
  cplx a{1.0}, b{0.0}, c{0.0}, d{1.0};
  Abcd operator*(const Abcd& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
  }
};

std::string lower(std::string s) {
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

// A default-constructed OnePort is the "nothing" termination, which reflects 1 at every frequency.
OnePort::OnePort() : OnePort(devices::nothing()) {}

OnePort::OnePort(std::string name, Gamma gamma) : name_(std::move(name)), gamma_(std::move(gamma)) {}

TwoPort::TwoPort(std::string name, Params params) : name_(std::move(name)), params_(std::move(params)) {}

namespace devices {

OnePort nothing() {
  return OnePort("nothing", [](double) { return cplx(1.0, 0.0); });
}

// Frequencies at or below zero reflect 1 without delay. The capacitance is a cubic in frequency,
// and its reactance x = -1/(2*pi*f*C) gives gamma = (jx - z0)/(jx + z0). The offset delay is then
// applied twice for the round trip. Example: 50 fF at 1 GHz gives x of about -3183 ohm. With zero
// capacitance only the delay remains.
OnePort open(const OpenStandard& st) {
  return OnePort("open", [st](double f) {
    if (f <= 0.0) return cplx(1.0, 0.0);
    const double c = st.c0 + st.c1 * f + st.c2 * f * f + st.c3 * f * f * f;
    if (c == 0.0) return delayFactor(f, 2.0 * st.delay);
    const double x = -1.0 / (c * 2.0 * kPi * f);
    const cplx gamma = cplx(-st.z0, x) / cplx(st.z0, x);
    return gamma * delayFactor(f, 2.0 * st.delay);
  });
}

// Reflection -1, turned by the round-trip delay.
OnePort shortCircuit(double delay) {
  return OnePort("short", [delay](double f) { return -delayFactor(f, 2.0 * delay); });
}

OnePort load(cplx gamma) {
  return OnePort("load", [gamma](double) { return gamma; });
}

// Same value as load(); only the name, which describe() reports, differs.
OnePort reflection(cplx gamma) {
  return OnePort("reflection", [gamma](double) { return gamma; });
}

OnePort touchstoneOnePort(const std::string& path) {
  // Parse errors come straight from readTouchstoneFile. The shared_ptr lets every copy of the
  // device share one parsed table.
  auto data = std::make_shared<TouchstoneData>(readTouchstoneFile(path));
  if (data->ports != 1) throw std::runtime_error("not a one-port file: " + path);
  return OnePort("s1p " + path, [data](double f) { return data->at(f)[0]; });
}

TwoPort through(double delay, double lossDb) {
  // Only the transmission terms are set, and the drive level is ignored.
  return TwoPort("through", [delay, lossDb](double f, double) {
    SParams s;
    s.s21 = s.s12 = dbToAmplitude(-lossDb) * delayFactor(f, delay);
    return s;
  });
}

TwoPort attenuator(double lossDb) {
  return TwoPort("attenuator", [lossDb](double f, double) {
    SParams s;
    // A fixed 60 ps transmission delay, with reflections of magnitude 0.01 whose phase falls on a
    // 40 ps slope at each port.
    s.s21 = s.s12 = dbToAmplitude(-lossDb) * delayFactor(f, 60e-12);
    s.s11 = std::polar(0.01, 1.0 - 2.0 * kPi * f * 40e-12);
    s.s22 = std::polar(0.01, -0.5 - 2.0 * kPi * f * 40e-12);
    return s;
  });
}

TwoPort amplifier(double gainDb, double p1dbOutDbm, double amPmDegPerDb) {
  // Rapp model of order p: a_out = a_lin / (1 + (a_lin/a_sat)^2p)^(1/2p),
  // amplitudes in square-root milliwatts. The saturation amplitude follows
  // from the wanted output power at 1 dB compression.
  constexpr double p = 2.0;
  // x1 is the a_lin/a_sat ratio at which the output is exactly 1 dB compressed: there the Rapp
  // ratio is (10^(p/10))^(-1/(2p)) = 10^(-1/20). For p = 2, x1 = (10^0.2 - 1)^(1/4), about 0.875.
  const double x1 = std::pow(std::pow(10.0, p / 10.0) - 1.0, 1.0 / (2.0 * p));
  // At 1 dB compression the linear output would be 1 dB above the real output, hence P1dB + 1.
  const double aLinAtP1 = dbToAmplitude(p1dbOutDbm + 1.0);
  const double aSat = aLinAtP1 / x1;
  return TwoPort("amplifier", [=](double f, double driveDbm) {
    const double gain = dbToAmplitude(gainDb);
    // dbToAmplitude of a dBm value gives square-root milliwatts, the same unit as aSat.
    const double aLin = gain * dbToAmplitude(driveDbm);
    const double ratio = 1.0 / std::pow(1.0 + std::pow(aLin / aSat, 2.0 * p), 1.0 / (2.0 * p));
    const double compressionDb = -20.0 * std::log10(ratio);
    // The AM-PM phase is in degrees per dB of compression, so a small signal gets none.
    const double phase = amPmDegPerDb * compressionDb * kPi / 180.0;
    SParams s;
    // The small-signal transmission is inverted in sign and delayed by 250 ps. Reverse isolation
    // is 45 dB, and the ports reflect at -14 and -12 dB, each with its own delay slope.
    s.s21 = gain * ratio * std::polar(1.0, phase) * delayFactor(f, 250e-12) * cplx(-1.0, 0.0);
    s.s12 = dbToAmplitude(-45.0) * delayFactor(f, 250e-12);
    s.s11 = std::polar(dbToAmplitude(-14.0), 0.8 - 2.0 * kPi * f * 90e-12);
    s.s22 = std::polar(dbToAmplitude(-12.0), -0.3 - 2.0 * kPi * f * 110e-12);
    return s;
  });
}

// Compresses like amplifier(), but has no frequency dependence and no port reflections. Its phase
// is a fixed offset plus amPm times the output power in dBm: phase=10 with ampm=0.5 at 0 dBm
// output gives 10 degrees.
TwoPort phaseAmplifier(double gainDb, double p1dbOutDbm, double amPmDegPerDbOut, double phaseDeg) {
  constexpr double p = 2.0;  // the Rapp order of amplifier()
  const double x1 = std::pow(std::pow(10.0, p / 10.0) - 1.0, 1.0 / (2.0 * p));
  const double aSat = dbToAmplitude(p1dbOutDbm + 1.0) / x1;
  return TwoPort("phase amplifier", [=](double, double driveDbm) {
    const double aLin = dbToAmplitude(gainDb) * dbToAmplitude(driveDbm);
    const double ratio = 1.0 / std::pow(1.0 + std::pow(aLin / aSat, 2.0 * p), 1.0 / (2.0 * p));
    const double outDbm = 20.0 * std::log10(aLin * ratio);
    const double phase = (phaseDeg + amPmDegPerDbOut * outDbm) * kPi / 180.0;
    SParams s;
    s.s21 = dbToAmplitude(gainDb) * ratio * std::polar(1.0, phase);
    s.s12 = dbToAmplitude(-60.0);
    return s;
  });
}

TwoPort bandPassFilter(double centreHz, double bandwidthHz) {
  // Butterworth low-pass prototype g1..g3 = 1, 2, 1 turned into shunt,
  // series, shunt resonators; unloaded Q of 150 in every inductor.
  constexpr double q = 150.0;
  constexpr double lineDelay = 80e-12;
  const double w0 = 2.0 * kPi * centreHz;
  const double fbw = bandwidthHz / centreHz;
  const double g[3] = {1.0, 2.0, 1.0};
  return TwoPort("filter", [=](double f, double) {
    // The frequency is floored at 1 Hz, so the capacitor term stays finite at zero.
    const double w = 2.0 * kPi * std::max(f, 1.0);
    // Impedance of an inductor with series loss R = wL/Q.
    auto inductor = [&](double l) { return cplx(w * l / q, w * l); };
    Abcd m;
    for (int k = 0; k < 3; ++k) {
      Abcd e;
      if (k % 2 == 0) {  // shunt parallel resonator
        // Low-pass to band-pass mapping with fractional bandwidth fbw: the shunt element becomes a
        // parallel LC resonant at w0, and its admittance goes in the C term.
        const double c = g[k] / (fbw * w0 * kZ0);
        const double l = fbw * kZ0 / (w0 * g[k]);
        e.c = cplx(0.0, w * c) + 1.0 / inductor(l);
      } else {  // series resonator
        // The series element becomes a series LC resonant at w0, with its impedance in the B term.
        const double l = g[k] * kZ0 / (fbw * w0);
        const double c = fbw / (w0 * g[k] * kZ0);
        e.b = inductor(l) + 1.0 / cplx(0.0, w * c);
      }
      m = m * e;
    }
    SParams s = fromAbcd(m.a, m.b, m.c, m.d);
    // Every path crosses the 80 ps lines twice: reflections go in and out on one side, and
    // transmission crosses both sides. So every term is multiplied by t squared.
    const cplx t = delayFactor(f, lineDelay);
    s.s11 *= t * t;
    s.s22 *= t * t;
    s.s21 *= t * t;
    s.s12 *= t * t;
    return s;
  });
}

TwoPort touchstoneTwoPort(const std::string& path) {
  auto data = std::make_shared<TouchstoneData>(readTouchstoneFile(path));
  if (data->ports != 2) throw std::runtime_error("not a two-port file: " + path);
  // S11, S21, S12, S22 is the column order of a two-port Touchstone line.
  return TwoPort("s2p " + path, [data](double f, double) {
    const auto v = data->at(f);
    SParams s;
    s.s11 = v[0];
    s.s21 = v[1];
    s.s12 = v[2];
    s.s22 = v[3];
    return s;
  });
}

TwoPort cascade(const std::vector<TwoPort>& stages) {
  std::string name = "cascade(";
  for (size_t i = 0; i < stages.size(); ++i) name += (i ? "," : "") + stages[i].name();
  name += ")";
  // With no stages the result is an ideal through. The first stage is taken as it is, and each
  // later stage is joined by the two-port cascade formulas, where d accounts for reflections
  // bouncing between the two.
  return TwoPort(name, [stages](double f, double driveDbm) {
    SParams total;  // an ideal through to start with
    total.s21 = total.s12 = 1.0;
    bool first = true;
    double drive = driveDbm;
    for (const TwoPort& stage : stages) {
      const SParams b = stage.at(f, drive);
      if (first) {
        total = b;
        first = false;
      } else {
        const SParams a = total;
        const cplx d = 1.0 - a.s22 * b.s11;
        total.s11 = a.s11 + a.s12 * a.s21 * b.s11 / d;
        total.s21 = a.s21 * b.s21 / d;
        total.s12 = a.s12 * b.s12 / d;
        total.s22 = b.s22 + b.s21 * b.s12 * a.s22 / d;
      }
      // The next stage is driven by the input drive plus the gain of every stage so far. The 1e-15
      // floor (-300 dB) keeps log10 finite. Example: in=10 before an amplifier drives it at
      // driveDbm - 10.
      drive = driveDbm + 20.0 * std::log10(std::max(std::abs(total.s21), 1e-15));
    }
    return total;
  });
}

}  // namespace devices

// With no points the result is zeros, and outside the range the nearest point is held. Inside it,
// upper_bound finds the first point above f, so lo and hi bracket f and t is the fraction between
// them: 150 MHz between 100 and 200 MHz gives t = 0.5.
std::vector<cplx> TouchstoneData::at(double f) const {
  if (freqHz.empty()) return std::vector<cplx>(ports == 1 ? 1 : 4, cplx(0.0, 0.0));
  if (f <= freqHz.front()) return params.front();
  if (f >= freqHz.back()) return params.back();
  const auto it = std::upper_bound(freqHz.begin(), freqHz.end(), f);
  const size_t hi = size_t(it - freqHz.begin());
  const size_t lo = hi - 1;
  const double t = (f - freqHz[lo]) / (freqHz[hi] - freqHz[lo]);
  std::vector<cplx> out(params[lo].size());
  for (size_t k = 0; k < out.size(); ++k) out[k] = params[lo][k] + t * (params[hi][k] - params[lo][k]);
  return out;
}

// '!' comments are cut from each line and blank lines are skipped. All numbers go into one list
// regardless of line breaks and are then cut into points of 3 (one port) or 9 (two port) numbers.
TouchstoneData parseTouchstone(const std::string& text, int ports) {
  if (ports != 1 && ports != 2) throw std::runtime_error("only one- and two-port Touchstone data");
  double unit = 1e9;  // GHz is the format's default
  std::string format = "ma";
  bool optionSeen = false;
  std::vector<double> numbers;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto bang = line.find('!');
    if (bang != std::string::npos) line.erase(bang);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    // The '#' may be joined to the first option, as in "#GHZ", so the rest of that word is also a
    // token. Options are matched case-insensitively.
    if (first[0] == '#') {
      if (optionSeen) continue;  // only the first option line counts
      optionSeen = true;
      std::string rest = first.substr(1);
      std::string w;
      std::vector<std::string> tokens;
      if (!rest.empty()) tokens.push_back(lower(rest));
      while (words >> w) tokens.push_back(lower(w));
      for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t == "hz") unit = 1.0;
        else if (t == "khz") unit = 1e3;
        else if (t == "mhz") unit = 1e6;
        else if (t == "ghz") unit = 1e9;
        else if (t == "ma" || t == "db" || t == "ri") format = t;
        else if (t == "s") {
        } else if (t == "r") {
          // Skips the impedance value that follows R; the data is not renormalised.
          ++i;  // reference impedance: the data is taken as given
        } else {
          throw std::runtime_error("unsupported Touchstone option: " + t);
        }
      }
      continue;
    }
    // The stream is reset so the whole line is read again, first word included.
    words.clear();
    words.str(line);
    std::string token;
    while (words >> token) {
      size_t used = 0;
      double v = 0.0;
      try {
        v = std::stod(token, &used);
      } catch (const std::exception&) {
        throw std::runtime_error("not a number in Touchstone data: " + token);
      }
      if (used != token.size()) throw std::runtime_error("not a number in Touchstone data: " + token);
      numbers.push_back(v);
    }
  }
  const size_t perPoint = ports == 1 ? 3 : 9;
  // Fails both on empty data and on a count that is not a whole number of points.
  if (numbers.empty() || numbers.size() % perPoint != 0)
    throw std::runtime_error("Touchstone data has an incomplete point");
  TouchstoneData data;
  data.ports = ports;
  for (size_t at = 0; at < numbers.size(); at += perPoint) {
    const double f = numbers[at] * unit;
    // Frequencies must rise strictly, so a repeated frequency is rejected as well.
    if (!data.freqHz.empty() && f <= data.freqHz.back())
      throw std::runtime_error("Touchstone frequencies must rise");
    data.freqHz.push_back(f);
    std::vector<cplx> p;
    // Values come in pairs after the frequency. The angles for ma and db are in degrees, and a db
    // magnitude becomes 10^(a/20).
    for (size_t k = at + 1; k < at + perPoint; k += 2) {
      const double a = numbers[k], b = numbers[k + 1];
      if (format == "ri") p.emplace_back(a, b);
      else if (format == "ma") p.push_back(std::polar(a, b * kPi / 180.0));
      else p.push_back(std::polar(std::pow(10.0, a / 20.0), b * kPi / 180.0));
    }
    data.params.push_back(std::move(p));
  }
  return data;
}

TouchstoneData readTouchstoneFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  // The port count comes from the last four characters, case-insensitively, so "A.S2P" is a
  // two-port file.
  const std::string ext = lower(path.size() >= 4 ? path.substr(path.size() - 4) : path);
  int ports = 0;
  if (ext == ".s1p") ports = 1;
  else if (ext == ".s2p") ports = 2;
  else throw std::runtime_error("expected a .s1p or .s2p file: " + path);
  return parseTouchstone(ss.str(), ports);
}

// A connected two-port takes precedence over the port terminations. Without one, only the two
// reflections are set and the drive is unused.
SParams Connection::at(double f, double driveDbm) const {
  if (twoPort) return twoPort->at(f, driveDbm);
  SParams s;
  s.s11 = port1.gamma(f);
  s.s22 = port2.gamma(f);
  return s;
}

std::string Connection::describe() const {
  if (twoPort) return "two-port " + twoPort->name();
  return "port1 " + port1.name() + ", port2 " + port2.name();
}

}  // namespace qv::emu
