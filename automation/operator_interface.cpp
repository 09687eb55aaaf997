// The library's operator interface for scripted clients: a C callback
// answers the message boxes that the library shows through the dialog seam;
// file dialogs stay with the person at the screen (or unattended).

#include <memory>

#include "automation/quorlink2_c.h"
#include "automation/windows/window_host.h"
#include "platform/messages.h"

namespace {

class CallbackDialogs final : public qv::lib::OperatorDialogs {
 public:
  CallbackDialogs(ql2_message_handler handler, void* user) : handler_(handler), user_(user) {}

  qv::MsgResult MsgBox(const std::string& text, qv::MsgButtons buttons, qv::MsgStyle style,
                       const std::string& title) override {
    const int answer = handler_(user_, qv::StyleName(style), title.c_str(), text.c_str(), qv::ButtonsName(buttons));
    switch (answer) {
      case 1: return qv::MsgResult::OK;
      case 2: return qv::MsgResult::Cancel;
      case 3: return qv::MsgResult::Abort;
      case 4: return qv::MsgResult::Retry;
      case 5: return qv::MsgResult::Ignore;
      case 6: return qv::MsgResult::Yes;
      case 7: return qv::MsgResult::No;
      default: break;
    }
    return qv::DefaultAnswer(buttons);
  }

 private:
  ql2_message_handler handler_;
  void* user_;
};

}  // namespace

extern "C" void ql2_set_message_handler(ql2_message_handler handler, void* user) {
  if (handler) qv::SetMessages(std::make_unique<CallbackDialogs>(handler, user));
  else qv::SetMessages(std::make_unique<qv::lib::OperatorDialogs>());
}
