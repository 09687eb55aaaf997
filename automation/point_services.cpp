// SetPointPort1Level and SetRXQ.

#include "automation/point_services.h"

#include <algorithm>

#include "automation/engine.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "link/sweep_table.h"
#include "platform/messages.h"

using namespace qv;
using namespace qv::lib;

namespace qv::lib {

bool SetPointPort1Level(Context& c, int point) {
  State& s = c.state->shared;
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, "Port1 Level Set");
    return false;
  }
  if (point < 0 || point >= std::min<int>(s.settings.NumPoints, kMaxPoints)) return false;
  if (CheckReady(c) == "E") {
    MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, "Port 1 Level Set");
    return false;
  }
  SendString(c, "YK");
  SelectLevelCodes(point * s.settings.FreqStep + s.settings.StartFreq, s.settings.Port1Level, s.instrument);
  SendString(c, std::string(1, static_cast<char>(point / 256)));
  SendString(c, std::string(1, static_cast<char>(point % 256)));
  SendString(c, std::string(1, static_cast<char>(s.instrument.Level1Code)));
  return true;
}

std::string SetRxCalMode(Context& c) {
  if (CheckReady(c) == "E") return "No Response";
  const CalData& cal = c.state->shared.cal;
  const char* mode = IsSet(cal.Cal12TermOn)   ? "YG"
                     : IsSet(cal.CalS21On)    ? "YE"
                     : IsSet(cal.CalS11On)    ? "YF"
                     : IsSet(cal.CalS11S21On) ? "YP"
                                              : nullptr;
  if (!mode) return "No Cal";
  SendString(c, mode);
  Holds(c).mode = mode;
  return "OK";
}

}  // namespace qv::lib

Quorlink_02::Text Quorlink_02::SetRXQ() {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&] { return SetRxCalMode(c); });
}
