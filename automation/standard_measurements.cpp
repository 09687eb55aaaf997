#include "automation/standard_measurements.h"

#include <functional>

#include "automation/engine.h"
#include "link/complex_math.h"
#include "link/serial_link.h"
#include "link/standard_averaging.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

enum class Probe { BeforePrompt, None, AfterModeExamined, AfterModeIgnored };
enum class Frame { Port1 = 12, Both = 18, Full = 36 };

struct Routine {
  const char* title;
  const char* prompt;
  int offsets;  // kit offsets shown in the prompt: 0, port 1, or both ports
  bool probeBeforePrompt;
  Probe afterMode;
  const char* mode;
  const char* trigger;  // empty for the "YP", probe, "YO" sequence
  Frame frame;
  int timeoutFactor;    // ms per average
  const char* failure;
};

const Routine& RoutineOf(ReflectionStandard s) {
  static const Routine kRoutines[] = {
      {"Load Cal", "Matched Load on Port 1", 0, true, Probe::None, "YF", "M", Frame::Port1, 25, "No Response"},
      {"Short Cal", "Short Circuit on Port 1", 1, false, Probe::None, "YF", "M", Frame::Port1, 25, "No Response"},
      {"Open Cal", "Open Circuit on Port 1", 1, false, Probe::None, "YF", "M", Frame::Port1, 250, "No Response"},
      {"Load Cal", "Matched Load on Ports 1 & 2", 0, true, Probe::None, "YG", "A", Frame::Full, 250, "No Response"},
      {"Open Cal", "Open Circuit on Ports 1 and 2", 2, false, Probe::None, "YG", "A", Frame::Full, 25, "No Response"},
      {"Short Cal", "Short Circuit on Ports 1 and 2", 2, false, Probe::None, "YG", "A", Frame::Full, 25,
       "No Response"},
      {"Load Cal", "Matched Load on Port 1", 0, true, Probe::AfterModeExamined, "YP", "", Frame::Both, 25, "No data"},
      {"Open Cal", "Open Circuit on Port 1", 1, false, Probe::AfterModeIgnored, "YP", "", Frame::Both, 25,
       "No Response"},
      {"Short Cal", "Short Circuit on Port 1", 1, false, Probe::AfterModeIgnored, "YP", "", Frame::Both, 25,
       "No Response"},
  };
  return kRoutines[static_cast<int>(s)];
}

std::string PromptText(const Routine& r, const CalKit& k) {
  std::string text = r.prompt;
  if (r.offsets == 1) text += " (" + FormatSingle(k.Kit1Offset * 1000, "#0.00") + "mm)";
  if (r.offsets == 2)
    text += " (" + FormatSingle(k.Kit1Offset * 1000, "#0.00") + " / " + FormatSingle(k.Kit2Offset * 1000, "#0.00") +
            "mm)";
  return text;
}

// Where each ratio of a frame goes.
struct Target {
  PointArray *re, *im;
  int num1, num2, den1, den2;  // 1-based words within the point
};

std::vector<Target> TargetsOf(ReflectionStandard s, State& st) {
  Measurement& m = st.meas;
  ErrorTerms& t = st.cal.Terms;
  switch (s) {
    case ReflectionStandard::LoadS11: return {{&m.StdLoad1Re, &m.StdLoad1Im, 2, 4, 1, 3}};
    case ReflectionStandard::ShortS11: return {{&m.StdShort1Re, &m.StdShort1Im, 2, 4, 1, 3}};
    case ReflectionStandard::OpenS11: return {{&m.StdOpen1Re, &m.StdOpen1Im, 2, 4, 1, 3}};
    case ReflectionStandard::LoadBoth: return {{&m.StdLoad1Re, &m.StdLoad1Im, 3, 6, 1, 4}};
    case ReflectionStandard::OpenBoth: return {{&m.StdOpen1Re, &m.StdOpen1Im, 3, 6, 1, 4}};
    case ReflectionStandard::ShortBoth: return {{&m.StdShort1Re, &m.StdShort1Im, 3, 6, 1, 4}};
    case ReflectionStandard::LoadAll:
      return {{&m.StdLoad1Re, &m.StdLoad1Im, 3, 6, 1, 4},
              {&t.EXFRe, &t.EXFIm, 2, 5, 1, 4},
              {&m.StdLoad2Re, &m.StdLoad2Im, 8, 11, 7, 10},
              {&t.EXRRe, &t.EXRIm, 9, 12, 7, 10}};
    case ReflectionStandard::OpenAll:
      return {{&m.StdOpen1Re, &m.StdOpen1Im, 3, 6, 1, 4}, {&m.StdOpen2Re, &m.StdOpen2Im, 8, 11, 7, 10}};
    case ReflectionStandard::ShortAll:
      return {{&m.StdShort1Re, &m.StdShort1Im, 3, 6, 1, 4}, {&m.StdShort2Re, &m.StdShort2Im, 8, 11, 7, 10}};
  }
  return {};
}

// The reference receiver's words: the first and fourth of each half of an
// 18- or 36-byte point; the first and third of a 12-byte point.
bool IsReference(Frame f, int word) {
  if (f == Frame::Port1) return word == 1 || word == 3;
  return word == 1 || word == 4 || word == 7 || word == 10;
}

double Word(Context& c, const std::string& reply, std::size_t at, Frame f, int word) {
  const std::size_t i = at + static_cast<std::size_t>(word - 1) * 3;
  auto b = [&](std::size_t k) { return static_cast<float>(static_cast<unsigned char>(reply[k])); };
  const Instrument& in = c.state->shared.instrument;
  return AdcToVolts(c, b(i), b(i + 1), b(i + 2)) - (IsReference(f, word) ? in.RxOffsetA : in.RxOffsetB);
}

void Critical(const std::string& text, const char* title) { MsgBox(text, MsgButtons::OK, MsgStyle::Critical, title); }

// The standard's receiver mode, which the instrument keeps: a sweep of
// another type sends its own first. (A reply that fails forgets the mode
// with everything else.)
void SendMode(Context& c, const char* mode) {
  SendString(c, mode);
  Holds(c).mode = mode;
}

// Stores each point's ratios of the reply's words into the targets' arrays:
// `n` points of `length` bytes each.
void StoreRatios(Context& c, const std::string& reply, int n, std::size_t length, Frame frame,
                 const std::vector<Target>& targets) {
  for (int p = 1; p <= n; ++p) {
    const std::size_t at = static_cast<std::size_t>(p - 1) * length;
    for (const Target& t : targets) {
      double re, im;
      ComplexDiv(Word(c, reply, at, frame, t.num1), Word(c, reply, at, frame, t.num2), Word(c, reply, at, frame, t.den1),
                 Word(c, reply, at, frame, t.den2), re, im);
      (*t.re)[p] = re;
      (*t.im)[p] = im;
    }
  }
}

// Runs `measure` with the averaging raised for the standard, once the
// instrument holds the rest of what the standard is decoded with, and gives
// the client its own averaging back, in the state and in the instrument,
// whenever the measurement ends; a time-out that ended it stays visible to
// the client (ERRFLAG). A raise the instrument did not take measures nothing.
bool WithRaisedAveraging(Context& c, const char* title, const std::function<bool()>& measure) {
  const auto giveBack = [&c] {
    const Flag commError = c.state->lib.CommError;
    SetAverages(c);
    if (IsSet(commError)) c.state->lib.CommError = kTrue;
  };
  return WithStandardAveraging(c.state->shared.settings, [&c] { return SetAverages(c); }, giveBack, [&] {
    if (!EnsureInstrumentHolds(c)) {
      Critical("No Response", title);
      return false;
    }
    return measure();
  });
}

}  // namespace

std::string CalReadSerial(Context& c, std::int32_t count, double timeoutMs) {
  c.calibration.SetProgress(0);
  // A failed reply is dropped whole and the instrument settled before the
  // caller's message and the averaging sent back.
  return ReadWords(c, count, timeoutMs, [&](std::size_t got) {
    c.calibration.SetProgress(static_cast<int>(static_cast<float>(got) / count * 100));
  });
}

bool MeasureReflectionStandard(Context& c, ReflectionStandard which) {
  const Routine& r = RoutineOf(which);
  State& s = c.state->shared;
  Settings& set = s.settings;
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, r.title);
    return false;
  }
  return WithRaisedAveraging(c, r.title, [&] {
    if (r.probeBeforePrompt && CheckReady(c) == "E") {
      Critical("No Response", r.title);
      return false;
    }
    MsgBox(PromptText(r, s.kit), MsgButtons::OK, MsgStyle::Information, r.title);

    SendMode(c, r.mode);
    // A byte left on the line from an earlier exchange would shift every frame.
    DiscardWaiting(c.Port());
    if (*r.trigger) {
      SendString(c, r.trigger);
    } else {
      const std::string ready = CheckReady(c);
      if (r.afterMode == Probe::AfterModeExamined && ready == "E") {
        Critical("No Response", r.title);
        return false;
      }
      SendString(c, "YO");
    }
    const int length = static_cast<int>(r.frame);
    const int n = set.NumPoints;
    c.calibration.SetProgress(0);
    const std::string reply = CalReadSerial(c, n * length, static_cast<double>(r.timeoutFactor) * set.NumAverages);
    if (IsSet(s.link.NoResponse)) {
      Critical(r.failure, r.title);
      return false;
    }
    c.calibration.SetProgress(100);
    StoreRatios(c, reply, n, length, r.frame, TargetsOf(which, s));
    return true;
  });
}

namespace {

struct Read {
  std::string prompt;
  std::vector<Target> targets;
};

// How a through, isolation or per-port measurement talks to the instrument.
struct Sequence {
  const char* title;
  const char* mode;
  const char* trigger;  // empty for the "YP", probe, "YO" sequence
  Frame frame;
  int timeoutFactor;  // ms per average
  bool probeBeforePrompt = false;
  bool progressFull = false;  // the progress bar shows 100 once the reply is in
};

// Raise averages, then per read: prompt, mode and trigger, counted read,
// decode; then give the averaging back.
bool RunSequence(Context& c, const Sequence& q, const std::vector<Read>& reads) {
  State& s = c.state->shared;
  Settings& set = s.settings;
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, q.title);
    return false;
  }
  return WithRaisedAveraging(c, q.title, [&] {
    if (q.probeBeforePrompt && CheckReady(c) == "E") {
      Critical("No Response", q.title);
      return false;
    }
    const int length = static_cast<int>(q.frame);
    const int n = set.NumPoints;
    // Every read is in before any is stored: a measurement that stops at its
    // second read leaves the readings of an earlier one as they were.
    std::vector<std::string> replies;
    for (const Read& r : reads) {
      MsgBox(r.prompt, MsgButtons::OK, MsgStyle::Information, q.title);
      SendMode(c, q.mode);
      DiscardWaiting(c.Port());
      if (!*q.trigger) CheckReady(c);  // the "YP" sequence probes and does not look at the answer
      SendString(c, *q.trigger ? q.trigger : "YO");
      c.calibration.SetProgress(0);
      replies.push_back(CalReadSerial(c, n * length, static_cast<double>(q.timeoutFactor) * set.NumAverages));
      if (IsSet(s.link.NoResponse)) {
        Critical("No Response", q.title);
        return false;
      }
      if (q.progressFull) c.calibration.SetProgress(100);
    }
    for (std::size_t k = 0; k < reads.size(); ++k) StoreRatios(c, replies[k], n, length, q.frame, reads[k].targets);
    return true;
  });
}

bool RunTransmission(Context& c, const char* title, const char* mode, const char* trigger, Frame frame,
                     const std::vector<Read>& reads) {
  return RunSequence(c, {title, mode, trigger, frame, 25}, reads);
}

}  // namespace

bool MeasureTransmissionStandard(Context& c, TransmissionStandard which) {
  State& s = c.state->shared;
  ErrorTerms& t = s.cal.Terms;
  Measurement& m = s.meas;
  ThroughReflections& th = c.calibration.thru;
  using T = TransmissionStandard;
  bool ok = false;
  switch (which) {
    case T::ThruS21:
      ok = RunTransmission(c, "Through Cal", "YE", "S", Frame::Port1, {{"Connect Through", {{&t.ETFRe, &t.ETFIm, 2, 4, 1, 3}}}});
      break;
    case T::ThruAll:
      ok = RunTransmission(c, "Through Cal", "YG", "A", Frame::Full,
                           {{"Connect Through (0.00 mm)",
                             {{&t.ETFRe, &t.ETFIm, 2, 5, 1, 4},
                              {&th.ThruS11Re, &th.ThruS11Im, 3, 6, 1, 4},
                              {&t.ETRRe, &t.ETRIm, 9, 12, 7, 10},
                              {&th.ThruS22Re, &th.ThruS22Im, 8, 11, 7, 10}}}});
      break;
    case T::ThruBoth:
      ok = RunTransmission(c, "Through Cal", "YP", "", Frame::Both,
                           {{"Connect Through",
                             {{&t.ETFRe, &t.ETFIm, 2, 5, 1, 4}, {&th.ThruS11Re, &th.ThruS11Im, 3, 6, 1, 4}}}});
      break;
    case T::IsoS21:
      return RunTransmission(c, "Iso Cal", "YE", "S", Frame::Port1,
                             {{"Terminate Ports 1 & 2", {{&t.EXFRe, &t.EXFIm, 2, 4, 1, 3}}}});
    case T::IsoBoth:
      return RunTransmission(c, "Iso Cal", "YP", "", Frame::Both,
                             {{"Terminate Ports 1 & 2", {{&t.EXFRe, &t.EXFIm, 2, 5, 1, 4}}}});
    case T::IsoAll: {
      const bool two = s.cal.IsolationMethod == 2;
      std::vector<Read> reads = {
          {two ? "DUT on Port 1, Matched load on Port 2 " : "DUT on Port 1, DUT on Port 2 ",
           {{&m.IsoRefl1Re, &m.IsoRefl1Im, 3, 6, 1, 4},
            {&t.EXF1Re, &t.EXF1Im, 2, 5, 1, 4},
            {&m.IsoRefl2Re, &m.IsoRefl2Im, 8, 11, 7, 10},
            {&t.EXR1Re, &t.EXR1Im, 9, 12, 7, 10}}}};
      if (two)
        reads.push_back({"Matched load on Port 1, DUT on Port 2 ",
                         {{&t.EXF2Re, &t.EXF2Im, 2, 5, 1, 4},
                          {&m.IsoRefl2Re, &m.IsoRefl2Im, 8, 11, 7, 10},
                          {&t.EXR2Re, &t.EXR2Im, 9, 12, 7, 10}}});
      return RunTransmission(c, "Iso Cal", "YG", "A", Frame::Full, reads);
    }
  }
  if (ok) s.cal.ThruCalPresent = kTrue;
  return ok;
}

bool MeasurePortStandard(Context& c, PortStandard which, bool port1) {
  State& s = c.state->shared;
  Measurement& m = s.meas;
  ErrorTerms& t = s.cal.Terms;
  const std::string port = port1 ? "1" : "2";
  // Both ports are measured with the port-1 kit, so both prompts show its offset.
  const std::string offset = " (" + FormatSingle(s.kit.Kit1Offset * 1000, "#0.00") + ")";
  const Sequence open{"Open Cal", "YG", "A", Frame::Full, 100};
  const Sequence shortCircuit{"Short Cal", "YG", "A", Frame::Full, 100};
  const Sequence match{"Load Cal", "YG", "A", Frame::Full, 100, true, true};
  switch (which) {
    case PortStandard::Open:
      return RunSequence(c, open,
                         {{"Open Circuit on Port " + port + " " + offset,
                           {port1 ? Target{&m.StdOpen1Re, &m.StdOpen1Im, 3, 6, 1, 4}
                                  : Target{&m.StdOpen2Re, &m.StdOpen2Im, 8, 11, 7, 10}}}});
    case PortStandard::Short:
      return RunSequence(c, shortCircuit,
                         {{"Short Circuit on Port " + port + offset,
                           {port1 ? Target{&m.StdShort1Re, &m.StdShort1Im, 3, 6, 1, 4}
                                  : Target{&m.StdShort2Re, &m.StdShort2Im, 8, 11, 7, 10}}}});
    case PortStandard::Match: {
      std::vector<Target> targets;
      if (port1)
        targets = {{&m.StdLoad1Re, &m.StdLoad1Im, 3, 6, 1, 4}, {&t.EXFRe, &t.EXFIm, 2, 5, 1, 4}};
      else
        targets = {{&m.StdLoad2Re, &m.StdLoad2Im, 8, 11, 7, 10}, {&t.EXRRe, &t.EXRIm, 9, 12, 7, 10}};
      return RunSequence(c, match, {{"Matched Load on Port " + port, targets}});
    }
  }
  return false;
}

bool MeasureCharacterisedThrough(Context& c) {
  State& s = c.state->shared;
  ErrorTerms& t = s.cal.Terms;
  ThroughReflections& th = c.calibration.thru;
  const bool ok = RunSequence(c, {"Through Cal", "YG", "A", Frame::Full, 100},
                              {{"Connect through using Through Standard",
                                {{&t.ETFRe, &t.ETFIm, 2, 5, 1, 4},
                                 {&th.ThruS11Re, &th.ThruS11Im, 3, 6, 1, 4},
                                 {&t.ETRRe, &t.ETRIm, 9, 12, 7, 10},
                                 {&th.ThruS22Re, &th.ThruS22Im, 8, 11, 7, 10}}}});
  if (ok) s.cal.ThruCalPresent = kTrue;
  return ok;
}

}  // namespace qv::lib
