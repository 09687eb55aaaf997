// SetPointPort1Level and SetRXQ.

#include "automation/point_services.h"

#include <algorithm>

#include "automation/engine.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "link/port1_level.h"
#include "platform/messages.h"

using namespace qv;
using namespace qv::lib;

namespace qv::lib {

bool SetPointPort1Level(Context& c, int point) {
  // The library exchange and the shared state carry the plan and the wanted level that the shared
  // routine reads.
  return qv::SetPointPort1Level(LibraryExchange(c), c.state->shared, point);
}

std::string SetRxCalMode(Context& c) {
  if (CheckReady(c) == "E") return "No Response";
  const CalData& cal = c.state->shared.cal;
  // The 12-term calibration outranks the others, followed by S21, S11 and S11S21. With both
  // 12-term and S11 set, the mode is "YG".
  const char* mode = IsSet(cal.Cal12TermOn)   ? "YG"
                     : IsSet(cal.CalS21On)    ? "YE"
                     : IsSet(cal.CalS11On)    ? "YF"
                     : IsSet(cal.CalS11S21On) ? "YP"
                                              : nullptr;
  // Without a calibration, only the readiness probe has gone out.
  if (!mode) return "No Cal";
  SendString(c, mode);
  // Holds(c).mode records the code just sent.
  Holds(c).mode = mode;
  return "OK";
}

}  // namespace qv::lib

Quorlink_02::Text Quorlink_02::SetRXQ() {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&] { return SetRxCalMode(c); });
}
