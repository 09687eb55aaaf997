#pragma once
// Quorlink_02: the automation library's class. Another program drives the
// analyser through its 38 members: find the instrument, set the plan and the
// enhancements, define kits, calibrate, measure, query points, set and test
// limits, and run the RF tests.
//
// Every object created on a thread works on that thread's library state;
// two objects on one thread share it, and an object is called only on the
// thread that created it: a member called from any other thread runs
// nothing and ends with quorlink2::AutomationError kWrongThread (99). An
// object is destroyed on its own thread, or after that thread has ended.
// Almost every member answers a status text ("OK", "Error" or a specific
// text). A Variant argument that cannot be converted ends the call with
// quorlink2::AutomationError (its number and text), except in the members
// that trap it and answer "Error".

#include <cstdint>
#include <memory>
#include <string>

#include "automation/variant.h"

namespace qv::lib {
struct Context;
}

class QUORLINK2_API Quorlink_02 {
 public:
  using Variant = quorlink2::Variant;
  using Text = std::string;

  Quorlink_02();
  ~Quorlink_02();
  Quorlink_02(const Quorlink_02&) = delete;
  Quorlink_02& operator=(const Quorlink_02&) = delete;

  Text DLLVer();
  std::int16_t FND();
  Text InsDiag();
  Text ResetErr();
  Text InitVar();
  Text SelectKit(const Text& FileName, std::int16_t port);
  void SelectSigGen();
  Text SetSigGen(const Variant& Freq, const Variant& P);
  Text SetKit(const Text& name, const Text& Ksex, const Variant& Koff, const Variant& CF0, const Variant& CF1,
              const Variant& CF2, const Variant& CF3, std::int16_t port, const Text& MData, const Text& FileName,
              const Text& TData, const Text& FileName2);
  Text SelectCal(const Text& FileName);
  Text SetFreqPlan(const Variant& Fstart, const Variant& Fstep, const Variant& i, const Variant& P);
  Text GetInfo(const Text& para);
  Text SetEnhance(const Variant& para, const Variant& k);
  Text GetData(const Variant& para, const Variant& MeasType, const Variant& Pnt);
  Text GetMem(const Variant& para, const Variant& MeasType, const Variant& Pnt);
  Text FndPt(const Variant& Freq, const Variant& para, const Variant& MeasType, const Variant& Func);
  Text AppMemMath(const Variant& para, const Variant& Func);
  Text SaveToMem(const Variant& para);
  Text Measure(const Variant& para);
  Text SaveCal(const Variant& FileName);
  Text LoadCal(const Variant& FileName);
  Text MeasCal(const Text& CalType, const Text& Standard);
  Text AppCal(const Text& CalType);
  void SelectP1dB();
  void SelectAMPM();
  void SelectSaveMeas();
  Text SaveKit(const Variant& FileName, std::int16_t port);
  Text SetRef(const Variant& para, const Variant& k);
  Text DoP1dBCal(const Variant& Loss1, const Variant& Loss2, const Variant& Ftest);
  Text DoP1dBMeas();
  Text DoAMPMCal(const Variant& Loss1, const Variant& Loss2, const Variant& Ftest);
  Text DoAMPMMeas(const Variant& Ptest);
  Text SetRXQ();
  Text QueryRXCal(std::int16_t i);
  Text SetLimits(std::int16_t Segment, const Text& para, const Variant& FreqLow, const Variant& FreqHigh,
                 const Variant& min, const Variant& max);
  Text ZConversion(const Variant& ZoOld, const Variant& ZoNew, const Variant& A11R, Variant& A11I, Variant& A21R,
                   Variant& A21I, Variant& A12R, double& A12I, double& A22R, double& A22I);
  Text TestLimits(const Text& para, const Variant& FreqLow, const Variant& FreqHigh, const Variant& MeasType);
  Text SetSysZo(std::int16_t SysZo, const Variant& ExMatch);

  // The library context this object works on (the library's own code and tests).
  qv::lib::Context& context() { return *context_; }
  // Whether the calling thread is the one that created the object, and
  // whether that thread has ended (the C interface's checks).
  bool OnItsThread() const;
  bool ItsThreadEnded() const;

 private:
  // Every member's first step: a call from another thread would race the
  // thread that owns the context, so it is refused before anything runs.
  void RefuseOtherThreads() const;

  std::shared_ptr<qv::lib::Context> context_;
  std::weak_ptr<const void> thread_;  // the creating thread's mark
};
