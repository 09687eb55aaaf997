#pragma once
// What can be connected to the test ports: one-port terminations for each
// port, or a two-port between them. Each device gives its scattering
// parameters at a frequency; two-ports may also depend on the drive level
// (an amplifier that compresses).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/types.h"

namespace qv::emu {

// A termination on one port: its reflection coefficient against frequency.
class OnePort {
 public:
  using Gamma = std::function<cplx(double freqHz)>;
  OnePort();  // nothing connected
  OnePort(std::string name, Gamma gamma);
  cplx gamma(double freqHz) const { return gamma_(freqHz); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  Gamma gamma_;
};

// A two-port between port 1 and port 2. The drive level is the power of the
// wave incident at its port 1, in dBm.
class TwoPort {
 public:
  using Params = std::function<SParams(double freqHz, double driveDbm)>;
  TwoPort(std::string name, Params params);
  SParams at(double freqHz, double driveDbm) const { return params_(freqHz, driveDbm); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  Params params_;
};

// The open standard of a cal kit: a fringing capacitance
// C(f) = c0 + c1 f + c2 f^2 + c3 f^3 behind a lossless offset of the given
// one-way delay, referred to z0. The defaults are those of the program's
// default kit.
struct OpenStandard {
  double c0 = 2.5e-15, c1 = 2.9e-25, c2 = -1e-35, c3 = 2.4e-46;
  double delay = 0.0;  // seconds, one way
  double z0 = 50.0;
};

namespace devices {

OnePort nothing();                                 // an unterminated port: reflects everything
OnePort open(const OpenStandard& standard = {});   // cal-kit open
OnePort shortCircuit(double delay = 0.0);          // cal-kit short behind an offset
OnePort load(cplx gamma = {0.0, 0.0});             // matched load (or a given small reflection)
OnePort reflection(cplx gamma);                    // any constant reflection
OnePort touchstoneOnePort(const std::string& path);  // a ".s1p" file (throws on error)

TwoPort through(double delay = 0.0, double lossDb = 0.0);
TwoPort attenuator(double lossDb);
// An amplifier with small-signal gain, output power at 1 dB compression and
// AM-to-PM conversion in degrees per dB of compression.
TwoPort amplifier(double gainDb, double p1dbOutDbm, double amPmDegPerDb = -2.0);
// An amplifier with the same compression whose transmission phase follows its
// output power: phaseDeg at 0 dBm out, changing by amPmDegPerDbOut per dB of
// output power (wrapped into (-180, 180]); both ports matched, no delay. A
// test can place the phase so that it crosses 180 degrees between two levels.
TwoPort phaseAmplifier(double gainDb, double p1dbOutDbm, double amPmDegPerDbOut, double phaseDeg);
// A three-pole band-pass filter (Butterworth, finite Q) between short lines.
TwoPort bandPassFilter(double centreHz = 1e9, double bandwidthHz = 200e6);
TwoPort touchstoneTwoPort(const std::string& path);  // a ".s2p" file (throws on error)
// Two-ports one after the other, port 2 of each to port 1 of the next; the
// drive level of each stage follows the gain of the stages before it.
TwoPort cascade(const std::vector<TwoPort>& stages);

}  // namespace devices

// Touchstone data read from text: frequencies in Hz and one to four
// parameters per point (S11 for one port; S11 S21 S12 S22 for two ports).
struct TouchstoneData {
  int ports = 0;
  std::vector<double> freqHz;
  std::vector<std::vector<cplx>> params;  // params[point][k]
  // Linear interpolation in real and imaginary parts; the end values are held
  // outside the frequency range.
  std::vector<cplx> at(double freqHz) const;
};

TouchstoneData parseTouchstone(const std::string& text, int ports);  // throws std::runtime_error
TouchstoneData readTouchstoneFile(const std::string& path);          // ports from the extension

// What is connected: a termination on each port, or a two-port.
struct Connection {
  OnePort port1;
  OnePort port2;
  std::shared_ptr<const TwoPort> twoPort;  // when set, the ports' terminations are not used
  SParams at(double freqHz, double driveDbm) const;
  std::string describe() const;
};

}  // namespace qv::emu
