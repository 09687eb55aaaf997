#pragma once
// What the program's and the library's P1dB and AM-to-PM tests compute alike,
// without any window: the evaluation of a 21-level sweep, the result graph as
// a sequence of plot operations, and the results files. Where the two differ
// (where the receiver table comes from, the floor of its amplitude), the
// caller passes the difference in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class RegressionObject;

constexpr int kLevelSteps = 21;  // level index k stands for -k dBm
using LevelArray = std::array<double, kLevelSteps>;

// One receiver-table record: a, the test-receiver amplitude in millivolts,
// and b, the level in dBm that gives it.
struct RxTableEntry {
  float a = 0, b = 0;
};

// Where the table's amplitude is not above `floor`, the floor divides instead;
// a floor of 0 leaves the table as it is.
struct RxReference {
  RxTableEntry entry;
  float tableTemperature = 0;  // degC the table was made at
  float floor = 0;
};

// The operations of the tests' result graph.
class ResultPlot {
 public:
  struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
  };
  virtual ~ResultPlot() = default;
  virtual void Clear() = 0;
  virtual void SetCaptions(const std::string& x, const std::string& y) = 0;
  virtual void SetRange(double xmin, double xmax, double ymin, double ymax) = 0;
  // Element 0 always exists; naming element 1 adds it.
  virtual void SetElement(int element, Rgb colour, const std::string& name) = 0;
  virtual void ShowNames(bool on) = 0;
  virtual void Plot(int element, double x, double y) = 0;
};

// A result graph that only records what was asked of it (tests).
class RecordingPlot : public ResultPlot {
 public:
  void Clear() override;
  void SetCaptions(const std::string& x, const std::string& y) override;
  void SetRange(double xmin, double xmax, double ymin, double ymax) override;
  void SetElement(int element, Rgb colour, const std::string& name) override;
  void ShowNames(bool on) override;
  void Plot(int element, double x, double y) override;

  struct Point {
    double x, y;
  };
  // Every operation but Plot as one line of text, in order.
  std::vector<std::string> calls;
  std::vector<std::vector<Point>> points{1};
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Receiver amplitude (volts x 10000) to the level at the receiver in dBm,
// with the temperature correction 0.05 dB/degC against the table's.
double ReceivedLevelDbm(double amplitude, float temperature, const RxReference& rx);

// --- P1dB ---

struct P1dBResult {
  float smallSignalGain = -99;
  double p1dB = 100;
  bool doubtful = false;  // compression at the chosen step below 0.5 dB
};

// From the through-normalised gain and the receiver amplitudes (x 10000) of
// the 21 levels: the small-signal gain (at -20 dBm), the output level at
// 1 dB compression from a degree-2 fit round the step nearest to it, and the
// received levels in dBm, which replace the amplitudes in `outPower`.
P1dBResult EvaluateP1dB(RegressionObject& fit, const LevelArray& gainDb, LevelArray& outPower, float temperature,
                        const RxReference& rx, double outputAtten);
// Gain and output power against input power, two elements.
void DrawP1dBGraph(ResultPlot& plot, const LevelArray& gainDb, const LevelArray& outPower, double inputAtten,
                   double outputAtten, float cableLoss);

// --- AM-to-PM ---

// The input level of step k: received level less gain less input attenuation.
inline double InputLevel(const LevelArray& gainDb, const LevelArray& outPower, double inputAtten, int k) {
  return (outPower[k] - gainDb[k]) - inputAtten;
}

// Phase difference of two readings, each in (-180, 180], folded into
// (-180, 180]: a device whose phase crosses 180 degrees between the two
// levels changes by a little, not by nearly a whole turn.
float PhaseStep(double from, double to);

// Converts the amplitudes in `outPower` to received levels and gives each
// level's slope: the device's phase change over 2 dB of level less the
// through's, per dB of received level.
void AmPmSlopes(const LevelArray& dutPhase, const LevelArray& thruPhase, LevelArray& outPower, float temperature,
                const RxReference& rx, LevelArray& slopes);
void DrawAmPmGraph(ResultPlot& plot, const LevelArray& gainDb, const LevelArray& outPower, double inputAtten,
                   const LevelArray& slopes);
// True when `readout` lies outside the input levels measured.
bool ReadoutOutside(const LevelArray& gainDb, const LevelArray& outPower, double inputAtten, double readout);
// The slope at `readout` from a degree-2 fit over the levels round the one
// whose input level is nearest (the lower port level on a tie).
double AmPmAt(RegressionObject& fit, const LevelArray& gainDb, const LevelArray& outPower, double inputAtten,
              const LevelArray& slopes, double readout);

// --- results files (CR LF lines; the date line is the caller's) ---

struct P1dBFileData {
  std::string title, dateLine;
  double testFreqMHz = 0;
  double p1dB = 0;
  bool doubtful = false;
  double inputAtten = 0, outputAtten = 0;
  const LevelArray* gainDb = nullptr;
  const LevelArray* outPower = nullptr;
};
std::string P1dBResultFileText(const P1dBFileData& d);

struct AmPmFileData {
  std::string title, dateLine;
  double testFreqMHz = 0;
  double result = 0;
  bool doubtful = false;
  double readout = 0;
  double inputAtten = 0;
  const LevelArray* gainDb = nullptr;
  const LevelArray* outPower = nullptr;
  const LevelArray* slopes = nullptr;
};
std::string AmPmResultFileText(const AmPmFileData& d);

// The results file's header date and time: the date, then the time from the
// next print zone.
std::string ResultFileDateLine();

// The Save button of the P1dB and AM-to-PM windows: asks for a file name
// (starting in `folder`, .dat files shown first) and writes the text through
// a temporary file renamed into place; the error's text under `errorTitle`
// when that fails. Cancel writes nothing.
void SaveResultsFile(const std::filesystem::path& folder, const std::string& errorTitle,
                     const std::function<std::string()>& text);

}  // namespace qv
