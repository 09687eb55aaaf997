#pragma once
// The hardware information window: the twelve identity records at the start
// of the analyser's EEPROM and its firmware version, read afresh on every
// load and Refresh.

#include <QPlainTextEdit>
#include <string>

#include "platform/controls.h"

namespace qv {

class Forms;

// A read-only text box of several lines (the identity list is ten lines).
class MultiLineTextBox : public QPlainTextEdit {
 public:
  MultiLineTextBox(QWidget* parent, const std::string& tooltip = {});
  // The text as set, line ends included (the view shows plain lines).
  std::string Text() const { return text_; }
  void SetText(const std::string& s);

 private:
  std::string text_;
};

class HardwareInfo : public Window {
 public:
  explicit HardwareInfo(Forms& forms);

  MultiLineTextBox* Text1;
  CommandButton* Command1;  // "Exit"
  CommandButton* Command2;  // "Refresh"

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  Forms& forms_;
};

}  // namespace qv
