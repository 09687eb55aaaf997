#pragma once
// The analyser on a pseudo-terminal. It speaks the instrument protocol byte
// for byte, holds the sweep memory and the EEPROM, and computes every reading
// from the device connected to its ports seen through its error model. It runs
// on its own thread, which sleeps in poll() whenever there is nothing to do.
//
//   qv::emu::Emulator emu;
//   std::string tty = emu.start();              // or start("/tmp/x/tty") for a symlink
//   emu.setPort(1, qv::emu::devices::shortCircuit());
//   ... the program talks to `tty` ...
//   auto commands = emu.transcript();

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/devices.h"
#include "emulator/eeprom_image.h"
#include "emulator/error_model.h"
#include "emulator/faults.h"
#include "emulator/readings.h"
#include "emulator/sweep_record.h"
#include "emulator/transcript.h"

namespace qv::emu {

// Measurement mode set by "YF", "YE", "YP" and "YG".
enum class ReceiverMode { None, S11, S21, S11S21, Full };

// Real-time behaviour; everything off gives the fastest tests.
struct Pacing {
  bool baud = false;            // bytes leave and arrive at 115200 baud, about 86.8 us each
  bool dwell = false;           // per-point dwell ("D": 2.5 ms or 0.5 ms) plus averaging time
  double sampleMicros = 20.0;   // time per averaged sample
  double eepromWriteMs = 5.0;   // busy after each "EE" block (with dwell pacing)
  static Pacing realTime() { return Pacing{true, true}; }
};

struct EmulatorConfig {
  Identity identity;
  ErrorModel errorModel = defaultErrorModel();
  ReceiverSettings receiver;
  Pacing pacing;
  Connection connection;     // nothing on either port
  char readyAnswer = 'R';    // answer to "Q"
};

// The instrument's settings as the commands left them.
struct InstrumentState {
  int numPoints = 0;        // sweep-memory addresses 0 and 1
  int averages = 1;         // last "Y8" count
  int dwell = 0;            // last "D" byte
  ReceiverMode mode = ReceiverMode::None;
  int selectedPoint = 0;    // last "YI"
  bool continuousWave = false;  // "Z" received since the last trigger
  int cwPoint = 0;
  bool sweeping = false;    // a sweep stream is being sent
};

class Emulator {
 public:
  explicit Emulator(EmulatorConfig config = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Opens a fresh pseudo-terminal in raw mode and starts the emulator thread.
  // With a link path, a symbolic link there points at the terminal (an
  // existing symbolic link is replaced) and the terminal's path is returned.
  // Without one, the emulator makes a link of its own in a private folder,
  // the same on every start, and returns it: once stopped, nothing answers
  // there. Throws std::runtime_error when the terminal or the link cannot be
  // made.
  std::string start(const std::string& linkPath = {});
  // Stops the thread, closes the terminal and removes the link. Memories and
  // settings are kept; start() may be called again.
  void stop();
  bool running() const;
  std::string terminalPath() const;
  std::string linkPath() const;

  // --- What is connected (may change at any time, also during a sweep) ---
  void setPort(int port, OnePort termination);  // port 1 or 2; removes a connected two-port
  void connect(TwoPort twoPort);                // between port 1 and port 2
  void disconnectAll();                         // nothing on either port
  Connection connection() const;
  // The device's S-parameters at a frequency and port-1 drive level.
  SParams deviceAt(double freqHz, double driveDbm = 0.0) const;

  // --- Instrument errors and receivers ---
  void setErrorModel(ErrorModel model);  // the EEPROM receiver table is not rebuilt
  ErrorTerms errorTerms(double freqHz) const;
  void setReceiver(const ReceiverSettings& settings);  // offsets, quantisation, noise, temperature
  ReceiverSettings receiver() const;
  void setReceiverOffsets(double refVolts, double testVolts);
  void setNoise(double voltsRms, std::uint64_t seed = 1);  // restarts the noise sequence
  void setTemperature(double degC);

  // --- Pacing, identity, faults ---
  void setPacing(const Pacing& pacing);
  Pacing pacing() const;
  // Changes the answers to "*IDN?" and "V"; identity records 1 and 2 of the
  // EEPROM follow, with the checksum, unless told otherwise.
  void setIdentity(const Identity& identity, bool updateEeprom = true);
  Identity identity() const;
  void setReadyAnswer(char answer);
  void addFault(const Fault& fault);
  void clearFaults();
  std::vector<Fault> faults() const;
  // Sends bytes that nobody asked for (noise on the line, a stale answer).
  void injectBytes(const std::vector<std::uint8_t>& bytes);

  // --- Memories ---
  EepromImage eeprom() const;
  // Writes into the EEPROM; with fixChecksum the last byte is recomputed, as
  // after an "EE" block. Addresses wrap at 32768.
  void writeEeprom(int address, const std::vector<std::uint8_t>& bytes, bool fixChecksum = true);
  void setEeprom(const EepromImage& image);  // taken as given, checksum included
  // Rebuilds the factory image from the identity and the current error model.
  void rebuildEeprom();
  std::vector<std::uint8_t> sweepMemory() const;
  void writeSweepMemory(int address, const std::vector<std::uint8_t>& bytes);
  RecordBytes sweepRecord(int point) const;  // the record of point p (address 2 + 22 p)
  DecodedRecord decodedPoint(int point) const;
  std::vector<DecodedRecord> decodedPoints() const;  // points 0 .. numPoints - 1
  // Frequency, port-1 level and lock of a point, as the emulator measures it.
  Stimulus pointStimulus(int point) const;

  InstrumentState state() const;

  // --- Transcript ---
  std::vector<ReceivedCommand> transcript() const;
  std::string transcriptText(bool full = false) const;
  void clearTranscript();
  // Called on the emulator thread for every command, outside the emulator's
  // lock (it may call the emulator). Returns once no call of the observer it
  // replaces is under way.
  void setCommandObserver(std::function<void(const ReceivedCommand&)> observer);
  // Wait until the transcript holds at least n commands, or until every
  // byte already written to the terminal has been read and handled and no
  // reply and no sweep is pending; false on time-out.
  bool waitForCommands(std::size_t n, int timeoutMs) const;
  bool waitUntilIdle(int timeoutMs) const;
  std::uint64_t bytesSent() const;  // bytes written to the terminal so far

  // What the thread has done so far, for tests of its pacing and idleness.
  struct Activity {
    std::uint64_t wakeUps = 0;       // returns from its wait
    std::uint64_t timedWakeUps = 0;  // of which its own time-out ended the wait
    std::uint64_t reads = 0;         // reads of the terminal that brought bytes
    bool waitsUntilWoken = false;    // its current wait has no time-out
  };
  Activity activity() const;

  // How late the thread kept its own pacing since the last clearLateness():
  // the most by which a byte went out after it was due, or a timed wait
  // ended (or, still under way, has outlasted) its time. A test of a time
  // rule tells a thread the machine kept off the processor from a fault of
  // the program by it.
  double latenessMs() const;
  void clearLateness();
  // Test hook: once `afterBytes` more bytes have gone out, the thread stops
  // for `ms` before the next one, as if the machine had kept it waiting.
  void stallOnce(double ms, std::uint64_t afterBytes = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

const char* receiverModeName(ReceiverMode mode);

}  // namespace qv::emu
