#pragma once
// The colour-scheme window ("Set Main Display Colours") and the user label
// window ("Add Label").

#include <cstdint>
#include <string>

#include <QFrame>

#include "platform/controls.h"

namespace qv {

class Forms;

// A preview box that shows one colour and runs Click when clicked.
class ColourBox : public QFrame {
 public:
  ColourBox(QWidget* parent, const std::string& tooltip);
  void SetBackColor(std::int32_t rgb);
  std::int32_t BackColor() const { return colour_; }
  Handler Click;

 protected:
  void mousePressEvent(QMouseEvent*) override;

 private:
  std::int32_t colour_ = 0;
};

class Colours : public Window {
 public:
  explicit Colours(Forms& forms);

  Frame* Frame1;
  ColourBox* Picture1;  // background
  ColourBox* Picture2;  // grid lines
  ColourBox* Picture3;  // data trace / marker readout
  ColourBox* Picture4;  // memory trace
  ColourBox* Picture5;  // general text
  ColourBox* Picture6;  // outlines
  ColourBox* Picture7;  // limit lines
  Label *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
  CheckBox* Check1;        // "Print using default colours"
  CommandButton* Command1; // "Set defaults"
  CommandButton* Command2; // "Exit"

  void Form_Load();
  // Runs the colour dialog; the colour picked, or -1 when cancelled.
  std::int32_t PickColourViaHiddenForm();
  void Command1_Click();
  void Command2_Click();
  void Check1_Click();
  // Click on preview box n (1..7).
  void Picture_Click(int n);

 private:
  ColourBox* Box(int n) const;
  std::int32_t& ColourOf(int n);
  Forms& forms_;
};

class LabelGraphics : public Window {
 public:
  explicit LabelGraphics(Forms& forms);

  Label* Label1;      // "Enter measurement label below"
  ComboBox* LabList;  // the label text and its history
  Label* Label2;      // "Label options"
  CheckBox* Check1;   // "Date"
  CheckBox* Check2;   // "Status"
  CheckBox* Check3;   // "Show"
  Label* Label3;      // "Preview"
  TextBox* Text1;     // the finished label
  CommandButton* Command1;  // "Add"
  CommandButton* Command2;  // "Exit"

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  void FillList();
  Forms& forms_;
};

}  // namespace qv
