// The P1dB and AM-to-PM members: their windows, and the remote calibration
// and measurement on the same test state without the windows.

#include "automation/member_support.h"
#include "automation/power_tests.h"
#include "automation/quorlink2.h"
#include "automation/windows/ampm_window.h"
#include "automation/windows/p1db_window.h"
#include "automation/windows/window_host.h"

using namespace qv;
using namespace qv::lib;

namespace {

// Shows window W modally; unattended, its load step is the test's state,
// made when missing, and Exit changes nothing.
template <class W, class Test>
void ShowTestWindow(Context& c) {
  RunWindowCall([&] { ShowLibraryModal(*ContextObject<W>(c)); }, [&] { ContextObject<Test>(c); });
}

}  // namespace

void Quorlink_02::SelectP1dB() {
  RefuseOtherThreads();
  if (Connected(*context_)) ShowTestWindow<P1dBForm, P1dBTest>(*context_);
}

void Quorlink_02::SelectAMPM() {
  RefuseOtherThreads();
  if (Connected(*context_)) ShowTestWindow<AMtoPM, AmPmTest>(*context_);
}

Quorlink_02::Text Quorlink_02::DoP1dBCal(const Variant& Loss1, const Variant& Loss2, const Variant& Ftest) {
  RefuseOtherThreads();
  return Member([&] {
    const float loss1 = Loss1.ToSingle(), loss2 = Loss2.ToSingle(), ftest = Ftest.ToSingle();
    return ContextObject<P1dBTest>(*context_)->RemP1dBCal(loss1, loss2, ftest);
  });
}

Quorlink_02::Text Quorlink_02::DoP1dBMeas() {
  RefuseOtherThreads();
  return Member([&] { return ContextObject<P1dBTest>(*context_)->RemP1dBMeas(); });
}

Quorlink_02::Text Quorlink_02::DoAMPMCal(const Variant& Loss1, const Variant& Loss2, const Variant& Ftest) {
  RefuseOtherThreads();
  return Member([&] {
    const float loss1 = Loss1.ToSingle(), loss2 = Loss2.ToSingle(), ftest = Ftest.ToSingle();
    return ContextObject<AmPmTest>(*context_)->RemAMPMCal(loss1, loss2, ftest);
  });
}

Quorlink_02::Text Quorlink_02::DoAMPMMeas(const Variant& Ptest) {
  RefuseOtherThreads();
  return Member([&] {
    const float ptest = Ptest.ToSingle();
    return ContextObject<AmPmTest>(*context_)->RemAMPMMeas(ptest);
  });
}
