#pragma once
// Helpers for the emulator's tests, written from the documented formulas and
// independent of the emulator's own code: the program's synthesiser-word
// computation and level-code choice, its plan loading conversation, and its
// decoding of receiver words.

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/pty_client.h"

namespace qv::emu::testing {

// A fresh folder of the test's own in the system's temporary folder, removed
// with what it holds when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How late a thread of this process wakes against the time it asked for:
// a thread that asks to wake every millisecond notes the most it overslept
// since it started or since clear(). A sleep still under way counts as far
// as it has overslept already, so a reading at the end of an exchange sees
// a thread the machine is keeping off the processor at that moment.
class WakeWatch {
 public:
  WakeWatch() : from_(Clock::now()), asked_(from_), thread_([this] { run(); }) {}
  ~WakeWatch() {
    stop_ = true;
    thread_.join();
  }
  WakeWatch(const WakeWatch&) = delete;
  WakeWatch& operator=(const WakeWatch&) = delete;
  double lateMs() const {
    std::lock_guard<std::mutex> lock(m_);
    return std::max(late_, overslept(Clock::now()));
  }
  // Oversleeping before now is not counted.
  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    late_ = 0;
    from_ = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  double overslept(Clock::time_point now) const {
    return std::max(0.0, std::chrono::duration<double, std::milli>(now - std::max(asked_, from_)).count());
  }
  void run() {
    constexpr auto kStep = std::chrono::milliseconds(1);
    while (!stop_.load()) {
      Clock::time_point asked;
      {
        std::lock_guard<std::mutex> lock(m_);
        asked = asked_ = Clock::now() + kStep;
      }
      std::this_thread::sleep_until(asked);
      const auto woke = Clock::now();
      std::lock_guard<std::mutex> lock(m_);
      late_ = std::max(late_, overslept(woke));
    }
  }
  mutable std::mutex m_;
  double late_ = 0;
  Clock::time_point from_;   // the last clear()
  Clock::time_point asked_;  // the wake-up asked for by the sleep under way
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using Record = std::array<std::uint8_t, 22>;

// Level codes as the program picks them (closest table entry, ties to the
// lower code, defaults 27 and 31).
struct Codes {
  int level1 = 27, level2 = 31;
};

inline Codes selectLevelCodes(const std::vector<std::uint8_t>& eeprom, double f, double port1Level,
                              double level2Target = 13.0) {
  Codes c;
  int cell = int(std::floor((f - 3e6) / 20e6)) + 1;
  if (cell > 149) cell = 149;
  float best = 1000.0f;
  for (int k = 0; k < 32; ++k) {
    const double v = int(eeprom[size_t(1024 + (cell - 1) * 32 + k)]) - 128;
    const double d = (port1Level - v) * (port1Level - v);
    if (d < best) {
      best = float(d);
      c.level1 = k;
    }
  }
  best = 1000.0f;
  for (int k = 0; k < 32; ++k) {
    const double v = int(eeprom[size_t(5888 + (cell - 1) * 32 + k)]) - 128;
    const double d = (level2Target - v) * (level2Target - v);
    if (d < best) {
      best = float(d);
      c.level2 = k;
    }
  }
  return c;
}

// The 22-byte sweep record of a frequency, step by step as the program
// computes it.
inline Record computeSynthWords(double f, Codes codes) {
  auto nearest = [](double x) { return std::floor(x + 0.5); };
  const double perStep = 280.0 / 70e6;
  const int bandBits = f < 800e6 ? 0 : (f < 1.6e9 ? 96 : 32);
  double na, nb, nc, nd, ref1, ref2;
  if (f < 800e6) {
    const double lo = std::min(3.7e9 - f, 3.075e9);
    na = nearest(lo * perStep);
    nc = nearest((lo - 600e3) * perStep);
    nb = nearest((lo + f) * perStep);
    nd = nearest((f + lo + 350e3) * perStep);
    ref1 = 280.0 * f / (nb - na);
    ref2 = 280.0 * (f + 950e3) / (nd - nc);
  } else {
    const bool band2 = f < 1.6e9;
    const double x = band2 ? 2.0 * f : f;
    const double k = band2 ? 1.9e6 : 950e3;
    const double base = std::fabs(3.7e9 - 2.0 * f - k) < 50e3 ? 3.6e9 : 3.7e9;
    na = nearest(x * perStep);
    ref1 = 280.0 * x / na;
    nc = nearest((x + k) * perStep);
    ref2 = 280.0 * (x + k) / nc;
    nb = std::floor(base * 280.0 / ref1);
    nd = std::floor(base * 280.0 / ref2);
  }
  const double fa = ref1 * na / 2.8e8, fb = ref1 * nb / 2.8e8, fc = ref2 * nc / 2.8e8, fd = ref2 * nd / 2.8e8;
  auto counter = [](double n, int r) {
    const double q = std::floor(n / 32.0);
    return std::uint32_t(r * 2097152.0 + q * 256.0 + (n - 32.0 * q) * 4.0 + 1.0);
  };
  const std::uint32_t wa = counter(na, fa > 3100 ? 1 : 0), wb = counter(nb, fb > 3350 ? 1 : 0);
  const std::uint32_t wc = counter(nc, fc > 3100 ? 1 : 0), wd = counter(nd, fd > 3350 ? 1 : 0);
  auto tuning = [](double ref, std::uint8_t* out) {
    double t = 4294967296.0 * ref / 400e6;
    const double b3 = std::floor(t / 16777216.0);
    double r = t - b3 * 16777216.0;
    const double b2 = std::floor(r / 65536.0);
    r -= b2 * 65536.0;
    const double b1 = std::floor(r / 256.0);
    r -= b1 * 256.0;
    double b0 = std::floor(r + 0.5);
    if (b0 == 256.0) b0 = 255.0;
    out[0] = std::uint8_t(b3);
    out[1] = std::uint8_t(b2);
    out[2] = std::uint8_t(b1);
    out[3] = std::uint8_t(b0);
  };
  auto split = [](std::uint32_t w, std::uint8_t* out) {
    out[0] = std::uint8_t(w / 65536);
    out[1] = std::uint8_t((w - out[0] * 65536u) / 256);
    out[2] = std::uint8_t(w - out[0] * 65536u - out[1] * 256u);
  };
  Record r{};
  tuning(ref1, &r[0]);
  tuning(ref2, &r[4]);
  split(wa, &r[8]);
  split(wb, &r[11]);
  r[14] = std::uint8_t(codes.level1 + bandBits);
  split(wc, &r[15]);
  split(wd, &r[18]);
  r[21] = std::uint8_t(codes.level2 + bandBits);
  return r;
}

// Writes a plan the way the program's plan loading does: the point count,
// then the records in 125-byte blocks, each block followed by a ready probe.
// Returns false when a probe went unanswered.
inline bool loadPlan(PtyClient& port, const std::vector<std::uint8_t>& eeprom, double start, double step, int n,
                     double port1Level = 0.0) {
  std::vector<std::uint8_t> image(23000, 0);
  for (int p = 0; p < n; ++p) {
    const double f = start + p * step;
    const Record r = computeSynthWords(f, selectLevelCodes(eeprom, f, port1Level));
    std::copy(r.begin(), r.end(), image.begin() + 2 + 22 * p);
  }
  if (!port.probe()) return false;
  port.send(PtyClient::Bytes{'W', 2, 0, 0, std::uint8_t(n / 256), std::uint8_t(n % 256)});
  const int blocks = (22 * n + 124) / 125;
  for (int b = 0; b < blocks; ++b) {
    const int a = 2 + 125 * b;
    port.send(PtyClient::Bytes{'W', 125, std::uint8_t(a / 256), std::uint8_t(a % 256)});
    port.send(PtyClient::Bytes(image.begin() + a, image.begin() + a + 125));
    if (!port.probe()) return false;
  }
  return true;
}

// Receiver-word decoding as the program does it.
inline double adcToVolts(std::uint8_t hi, std::uint8_t mid, std::uint8_t lo, int averages) {
  return ((hi * 65536.0 + mid * 256.0 + lo) / averages) / 65535.0 * 4.999924 - 2.5;
}

inline double wordVolts(const std::vector<std::uint8_t>& bytes, std::size_t word, int averages) {
  return adcToVolts(bytes[3 * word], bytes[3 * word + 1], bytes[3 * word + 2], averages);
}

// The receiver offsets from a "C" reply, in volts.
struct Offsets {
  double ref = 0.0, test = 0.0;
};

inline Offsets offsetsFromReply(const std::vector<std::uint8_t>& r) {
  const double a = (r[0] * 65536.0 + r[1] * 256.0 + r[2]) / 256.0;
  const double b = (r[3] * 65536.0 + r[4] * 256.0 + r[5]) / 256.0;
  return {a / 65535.0 * 4.999924 - 2.5, b / 65535.0 * 4.999924 - 2.5};
}

// Runs `act` on the emulator's thread once it has received `name` `before`
// times, before it reads on: a step deep inside a conversation fails without
// counting the commands before it. Commands the program sends without
// awaiting an answer may arrive in one read with the next, which is then
// handled before `act` runs: count only commands whose answer is awaited.
inline void afterCommand(Emulator& emu, const std::string& name, int before, std::function<void()> act) {
  auto seen = std::make_shared<int>(0);
  emu.setCommandObserver([name, before, act = std::move(act), seen](const ReceivedCommand& c) {
    if (c.name == name && ++*seen == before) act();
  });
}

// Gives the emulator `fault` once it has received `name` `before` times.
inline void faultAfter(Emulator& emu, const std::string& name, int before, const Fault& fault) {
  afterCommand(emu, name, before, [&emu, fault] { emu.addFault(fault); });
}

}  // namespace qv::emu::testing
