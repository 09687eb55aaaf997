/*
 * Binds the program's error-term routines to the library's fixed term model. The one-port, full
 * two-port and one-kit two-port computations each pass kLibraryModel. The S21 and S11+S21
 * computations take no model and mark the calibration present themselves once the routine returns.
 * Callers hand the through readings over as a ThroughReflections, which is split into its four
 * arrays here.
 */
#include "automation/cal_terms.h"

#include "calibration/error_terms.h"

namespace qv::lib {

namespace {

// The models named in the header, as parameters of the program's routines.
constexpr TermModel kLibraryModel{.OpenZ0 = kLibraryOpenZ0,
                                  .ReflectionFloorsCapacitance = true,
                                  .ReflectionRotates = false,
                                  .RotateWithoutOffset = false,
                                  .OneKitIsolationModel = false};

}  // namespace

void LibComputeOnePortTerms(State& s) { ComputeOnePortTerms(s, kLibraryModel); }

void LibComputeS21Terms(State& s, bool isolationDone) {
  ComputeS21Terms(s, isolationDone);
  s.cal.CalPresent = kTrue;
}

void LibComputeBothTerms(State& s, bool isolationDone, ThroughReflections& thru) {
  // Only the port-1 arrays are passed on, and the routine may write into them, so thru is taken by
  // non-const reference.
  ComputeBothTerms(s, isolationDone, thru.ThruS11Re, thru.ThruS11Im);
  s.cal.CalPresent = kTrue;
}

void LibComputeAllTerms(State& s, const ThroughReflections& thru) {
  ComputeAllTerms(s, thru.ThruS11Re, thru.ThruS11Im, thru.ThruS22Re, thru.ThruS22Im, kLibraryModel);
}

void LibComputeAllNTerms(State& s, const ThroughReflections& thru) {
  ComputeAllNTerms(s, thru.ThruS11Re, thru.ThruS11Im, thru.ThruS22Re, thru.ThruS22Im, kLibraryModel);
}

}  // namespace qv::lib
