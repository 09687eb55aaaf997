/*
 * Carries out the remote calibration commands. RemoteMCal measures one standard of a named
 * calibration type and marks its step done. RemoteApp checks that a type's steps are complete,
 * computes and selects its error terms, and then clears the step record. DelCal switches every
 * applied calibration off. Step progress lives in the context's CalibrationSteps, which these
 * functions share, so a type's standards must be measured before its AppCal, and a successful
 * AppCal starts the next calibration from nothing. The answers are the texts "OK" and "Error".
 */
#include "automation/remote_calibration.h"

#include "automation/context.h"
#include "automation/engine.h"
#include "automation/standard_measurements.h"
#include "calibration/term_backup.h"

namespace qv::lib {

namespace {

// Decides which steps a type needs: S11 needs only the reflections, S21 only the through, and
// every other type needs reflections, through and isolation.
bool Complete(const CalibrationSteps& d, const std::string& type) {
  if (type == "S11") return d.Reflections();
  if (type == "S21") return IsSet(d.ThroughDone);
  return d.Reflections() && IsSet(d.ThroughDone) && IsSet(d.IsolationDone);
}

// Clears the eight isolation terms for points 1 to NumPoints, capped at kMaxPoints; index 0 is
// left alone, so NumPoints 201 clears entries 1 to 201.
void ZeroIsolationModel(State& s) {
  ErrorTerms& t = s.cal.Terms;
  for (int i = 1; i <= s.settings.NumPoints && i <= kMaxPoints; ++i) {
    for (PointArray* a : {&t.EXF1Re, &t.EXF1Im, &t.EXF2Re, &t.EXF2Im, &t.EXR1Re, &t.EXR1Im, &t.EXR2Re, &t.EXR2Im})
      (*a)[i] = 0;
  }
}

void SelectApplied(CalData& cal, Flag CalData::*on, const char* name) {
  // All four applied-type flags are cleared before the chosen one is set, so exactly one is on
  // afterwards.
  cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
  cal.*on = kTrue;
  cal.CalTypeName = name;
}

// The one-kit type measures each port on its own; a standard counts as done
// once both ports have it, and the isolation with the second load.
std::string MeasureOneKitStep(Context& c, const std::string& standard) {
  using F = Flag CalibrationSteps::*;
  // mine is this port's flag for the standard, other is the same standard on the opposite port,
  // and both is the combined flag, set once both ports are done.
  struct PortStep {
    const char* standard;
    PortStandard which;
    bool port1;
    F mine, other, both;
  };
  static const PortStep kPortSteps[] = {
      {"OPENP1", PortStandard::Open, true, &CalibrationSteps::OpenP1Done, &CalibrationSteps::OpenP2Done,
       &CalibrationSteps::OpenDone},
      {"OPENP2", PortStandard::Open, false, &CalibrationSteps::OpenP2Done, &CalibrationSteps::OpenP1Done,
       &CalibrationSteps::OpenDone},
      {"SHORTP1", PortStandard::Short, true, &CalibrationSteps::ShortP1Done, &CalibrationSteps::ShortP2Done,
       &CalibrationSteps::ShortDone},
      {"SHORTP2", PortStandard::Short, false, &CalibrationSteps::ShortP2Done, &CalibrationSteps::ShortP1Done,
       &CalibrationSteps::ShortDone},
      {"LOADP1", PortStandard::Match, true, &CalibrationSteps::LoadP1Done, &CalibrationSteps::LoadP2Done,
       &CalibrationSteps::LoadDone},
      {"LOADP2", PortStandard::Match, false, &CalibrationSteps::LoadP2Done, &CalibrationSteps::LoadP1Done,
       &CalibrationSteps::LoadDone},
  };
  // The one-kit terms need the through's characterisation.
  if (c.state->shared.kit.ThruDataPresent != kTrue) return "Error";
  CalibrationSteps& done = c.calibration.steps;
  if (standard == "THRU") {
    // THRU uses the characterised-through measurement and needs no port pairing.
    if (!MeasureCharacterisedThrough(c)) return "Error";
    done.ThroughDone = kTrue;
    return "OK";
  }
  for (const PortStep& st : kPortSteps) {
    if (standard != st.standard) continue;
    if (!MeasurePortStandard(c, st.which, st.port1)) return "Error";
    done.*(st.mine) = kTrue;
    // For example, LOADP2 first sets only LoadP2Done; a later LOADP1 sets LoadP1Done, finds
    // LoadP2Done, and then sets LoadDone and IsolationDone.
    if (IsSet(done.*(st.other))) {
      done.*(st.both) = kTrue;
      if (st.which == PortStandard::Match) done.IsolationDone = kTrue;
    }
    return "OK";
  }
  // An unknown standard name falls through to Error without measuring anything.
  return "Error";
}

}  // namespace

void ComputeAndSelectCal(State& s, AppliedCalType type, bool isolationDone, ThroughReflections& thru) {
  using T = AppliedCalType;
  // The one-port and full-term computations run before the applied flags change; the S21 and
  // S11+S21 computations run after them.
  if (type == T::S11 || type == T::S11S21) LibComputeOnePortTerms(s);
  else if (type == T::All) LibComputeAllTerms(s, thru);
  else if (type == T::AllN) LibComputeAllNTerms(s, thru);
  // Every ALLN calibration zeroes the isolation terms, and so does an ALL calibration that uses
  // isolation method 0.
  if ((type == T::All && s.cal.IsolationMethod == 0) || type == T::AllN) ZeroIsolationModel(s);

  switch (type) {
    case T::S11: SelectApplied(s.cal, &CalData::CalS11On, "S11"); break;
    case T::S21: SelectApplied(s.cal, &CalData::CalS21On, "S21"); break;
    case T::S11S21: SelectApplied(s.cal, &CalData::CalS11S21On, "both"); break;
    case T::All:
    case T::AllN: SelectApplied(s.cal, &CalData::Cal12TermOn, "All"); break;
  }

  if (type == T::S21) LibComputeS21Terms(s, isolationDone);
  else if (type == T::S11S21) LibComputeBothTerms(s, isolationDone, thru);
}

// Clears every reference-plane length and delay, so a new calibration starts at the ports
// themselves, and records the current port 1 level, narrowed to 16 bits, as the calibration level.
void ResetPlanesForNewCal(Settings& set) {
  set.RefPlaneLength = set.RefPlaneDelay = 0;
  set.S11RefLength = set.S11RefDelay = set.S22RefLength = set.S22RefDelay = 0;
  set.S21RefLength = set.S21RefDelay = set.S12RefLength = set.S12RefDelay = 0;
  set.CalPortLevel = static_cast<std::int16_t>(set.Port1Level);
}

std::string RemoteApp(Context& c, const std::string& type) {
  State& s = c.state->shared;
  CalibrationSteps& done = c.calibration.steps;
  ThroughReflections& thru = c.calibration.thru;
  // Type names are matched exactly, letter case included.
  const bool known = type == "S11" || type == "S21" || type == "S11+S21" || type == "ALL" || type == "ALLN";
  if (!known || !Complete(done, type)) return "Error";
  // Without the through's characterisation the one-kit terms would come out
  // of divisions by zero.
  if (type == "ALLN" && !IsSet(s.kit.ThruDataPresent)) return "Error";

  const AppliedCalType applied = type == "S11"       ? AppliedCalType::S11
                                 : type == "S21"     ? AppliedCalType::S21
                                 : type == "S11+S21" ? AppliedCalType::S11S21
                                 : type == "ALL"     ? AppliedCalType::All
                                                     : AppliedCalType::AllN;
  // IsolationDone is read here, before ClearAll below resets it.
  ComputeAndSelectCal(s, applied, IsSet(done.IsolationDone), thru);

  // Cleared only after a successful compute, so a refused AppCal keeps the measured steps for a
  // retry.
  done.ClearAll();
  Settings& set = s.settings;
  ResetPlanesForNewCal(set);
  // Averages and the frequency sweep are reloaded before the new terms are copied into the
  // settings.
  SetAverages(c);
  LoadFreqSweep(c);
  CopyTerms(set, s.cal);
  s.cal.CalSweepChanged = kFalse;
  return "OK";
}

std::string RemoteMCal(Context& c, const std::string& type, const std::string& standard) {
  using R = ReflectionStandard;
  struct Step {
    const char* type;
    const char* standard;
    R routine;
    Flag CalibrationSteps::*done;
  };
  static const Step kSteps[] = {
      {"S11", "OPEN", R::OpenS11, &CalibrationSteps::OpenDone},
      {"S11", "SHORT", R::ShortS11, &CalibrationSteps::ShortDone},
      {"S11", "LOAD", R::LoadS11, &CalibrationSteps::LoadDone},
      {"S11+S21", "OPEN", R::OpenBoth, &CalibrationSteps::OpenDone},
      {"S11+S21", "SHORT", R::ShortBoth, &CalibrationSteps::ShortDone},
      {"S11+S21", "LOAD", R::LoadBoth, &CalibrationSteps::LoadDone},
      {"ALL", "OPEN", R::OpenAll, &CalibrationSteps::OpenDone},
      {"ALL", "SHORT", R::ShortAll, &CalibrationSteps::ShortDone},
      {"ALL", "LOAD", R::LoadAll, &CalibrationSteps::LoadDone},
  };
  CalibrationSteps& done = c.calibration.steps;
  if (type == "ALL" && (standard == "ISOLATION" || standard == "ISOLATION0")) {
    // The basic isolation is the leakage the load step records.
    c.state->shared.cal.IsolationMethod = 0;
    done.IsolationDone = kTrue;
    return "OK";
  }
  using X = TransmissionStandard;
  struct Transmission {
    const char* type;
    const char* standard;
    X routine;
    Flag CalibrationSteps::*done;
    std::int16_t isolationMethod;  // -1: left alone
  };
  static const Transmission kTransmissions[] = {
      {"S21", "THRU", X::ThruS21, &CalibrationSteps::ThroughDone, -1},
      {"S21", "ISOLATION", X::IsoS21, &CalibrationSteps::IsolationDone, -1},
      {"S11+S21", "THRU", X::ThruBoth, &CalibrationSteps::ThroughDone, -1},
      {"S11+S21", "ISOLATION", X::IsoBoth, &CalibrationSteps::IsolationDone, -1},
      {"ALL", "THRU", X::ThruAll, &CalibrationSteps::ThroughDone, -1},
      {"ALL", "ISOLATION1", X::IsoAll, &CalibrationSteps::IsolationDone, 1},
      {"ALL", "ISOLATION2", X::IsoAll, &CalibrationSteps::IsolationDone, 2},
  };
  for (const Transmission& st : kTransmissions) {
    if (type != st.type || standard != st.standard) continue;
    // The measurement reads the method; a failed one leaves the method as
    // it was, so an earlier isolation stays the one AppCal uses.
    std::int16_t& method = c.state->shared.cal.IsolationMethod;
    const std::int16_t before = method;
    // For example, ALL with ISOLATION2 sets the method to 2 before measuring; if the measurement
    // fails, the earlier method, say 1, is restored.
    if (st.isolationMethod >= 0) method = st.isolationMethod;
    if (!MeasureTransmissionStandard(c, st.routine)) {
      method = before;
      return "Error";
    }
    done.*(st.done) = kTrue;
    return "OK";
  }
  // The reflection standards of S11, S11+S21 and ALL run through the reflection routines.
  for (const Step& st : kSteps) {
    if (type != st.type || standard != st.standard) continue;
    if (!MeasureReflectionStandard(c, st.routine)) return "Error";
    done.*(st.done) = kTrue;
    return "OK";
  }
  // ALLN goes to the one-kit table, so its reflection standards carry port suffixes such as
  // OPENP1.
  if (type == "ALLN") return MeasureOneKitStep(c, standard);
  return "Error";
}

void DelCal(Context& c) {
  CalData& cal = c.state->shared.cal;
  // Only the applied flags are switched off; the computed terms and the step progress stay as they
  // are.
  cal.Cal12TermOn = cal.CalS21On = cal.CalS11On = cal.CalS11S21On = kFalse;
}

}  // namespace qv::lib
