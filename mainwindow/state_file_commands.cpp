// The commands that move the state file between memory and disk: the
// default file at start-up and exit, and Load Cal / Save Cal on files the
// user chooses.
#include "mainwindow/state_file_commands.h"

#include <QApplication>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "graph/markers_window.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "traces/display_para.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The state file read at start-up and written at exit; both paths join this name to
// ProgramFolder().
constexpr char kDefaultFile[] = "DefCal.cal";
// A file of 1024 points with every number at full length is a few megabytes.
constexpr std::size_t kStateFileMaxBytes = std::size_t{32} << 20;
// Description and pattern alternate, each followed by '|'.
constexpr char kFilter[] = "All Files (*.*)|*.*|cal_files(*.cal)|*.cal|";

// The commands' own failures, thrown so that each command's single catch shows them through
// DescribeFailure like any other exception.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Load Cal and Save Cal share this request: it opens in the program folder, with filterIndex 2
// picking among kFilter's pairs by position.
FileDialogRequest CalFileDialog(const std::string& title) {
  FileDialogRequest r;
  r.title = title;
  r.filter = kFilter;
  r.filterIndex = 2;
  r.initialDir = ProgramFolder().string();
  return r;
}

// The file commands work in the program folder: a name without a folder is
// taken from there, without changing the current folder.
fs::path InProgramFolder(const std::string& name) {
  const fs::path p(name);
  // For example "a.cal" becomes ProgramFolder()/"a.cal", while an absolute name the dialog
  // returned is kept unchanged.
  return p.is_absolute() ? p : ProgramFolder() / p;
}

void RequireProgramFolder() {
  // The error_code overload turns a failing check into "not a directory" instead of a
  // filesystem_error, so the dialog never opens on a missing folder.
  std::error_code ec;
  if (!fs::is_directory(ProgramFolder(), ec)) throw CommandFailure("Path not found");
}

// Called only after ReadWholeFile gave nothing. It checks the folder before the file, and any
// other cause falls through to the access error.
std::string OpenFailure(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_directory(file.parent_path(), ec)) return "Path not found";
  if (!fs::exists(file, ec)) return "File not found";
  return "Path/File access error";
}

// Timer1's job talks to the instrument and must not run while the plan is
// sent; it runs again afterwards whatever happened.
class Timer1Off {
 public:
  // Scope-bound, so the destructor turns the timer back on even when SendPlan throws.
  explicit Timer1Off(Form1& f) : f_(f) { f_.Timer1.SetEnabled(false); }
  ~Timer1Off() { f_.Timer1.SetEnabled(true); }
  Timer1Off(const Timer1Off&) = delete;
  Timer1Off& operator=(const Timer1Off&) = delete;

 private:
  Form1& f_;
};

}  // namespace

void RefreshAfterLoad(Forms& forms) {
  State& s = forms.state;
  Form1& f = MainForm(forms);
  if (IsSet(s.run.SweepLoaded)) {
    Timer1Off off(f);
    f.SendPlan();
  }

  // A step over 100000 Hz is shown in MHz and a smaller one in kHz. For example, 250000 gives
  // "0.2500 MHz" and 50000 gives "50.0000 kHz".
  const double step = s.settings.FreqStep;
  f.StatusBar1->SetPanel(7, step > 100000 ? Format(step / 1000000, "###0.0000") + " MHz"
                                          : Format(step / 1000, "###0.0000") + " kHz");
  f.StatusBar1->SetPanel(4, "P1 Level: " + Format(s.settings.Port1Level, "#0") + "dBm");

  // Each flag on its own, so the last one set wins.
  const bool changed = s.settings.CalPortLevel != s.settings.Port1Level || IsSet(s.cal.CalSweepChanged);
  Calibration& cw = forms.calibration();
  const struct {
    Flag on;
    const char* text;
    OptionButton* option;
  } types[] = {{s.cal.Cal12TermOn, "12 Term Cal", cw.Option5},
               {s.cal.CalS11On, "S11 Cal", cw.Option3},
               {s.cal.CalS21On, "S21 Cal", cw.Option4},
               {s.cal.CalS11S21On, "S11+S21 Cal", cw.Option6}};
  // With no type flag set, panel 3 and the option buttons keep what they showed before.
  for (const auto& t : types) {
    if (!IsSet(t.on)) continue;
    f.StatusBar1->SetPanel(3, std::string(t.text) + (changed ? "?" : ""));
    t.option->SetValue(true);
  }
}

void LoadDefaultCal(Forms& forms) {
  State& s = forms.state;
  // An exit save killed part-way leaves its temporary beside the file.
  RemoveStaleTemporaries(ProgramFolder() / kDefaultFile);
  // The reader reports what is wrong inside the file itself; a file that
  // cannot be read at all, or a failure after reading it, ends here.
  try {
    if (std::optional<std::string> data = ReadWholeFile(ProgramFolder() / kDefaultFile, kStateFileMaxBytes)) {
      // Lets queued window events run before the read and the redraws.
      QApplication::processEvents();
      ReadCalFile(forms, std::move(*data));
      forms.frontend().RedrawGraphs(false);
      RefreshAfterLoad(forms);
      return;
    }
  } catch (const std::exception&) {
  }
  // Reached when the file is missing or unreadable, or when the redraw or refresh threw. Channel 1
  // then becomes the only active channel in the single layout, and the graphs are drawn with true.
  MsgBox("Last Cal Not Found", MsgButtons::OK, MsgStyle::Information, "VNA Initialisation");
  MainForm(forms).SetDefaults();
  s.display.Channels[1].IsActive = kTrue;
  s.display.ActiveChannel = 1;
  s.display.ChannelLayout = "one";
  forms.frontend().RedrawGraphs(true);
}

bool SaveDefaultCal(Forms& forms) {
  std::string bytes;
  try {
    // The text is built before the disk is touched, so a throw here leaves the old file untouched.
    bytes = WriteCalFile(forms);
  } catch (const std::exception&) {
    return false;
  }
  const fs::path target = ProgramFolder() / kDefaultFile;
  if (ReplaceFileAtomically(target, bytes)) return true;
  // The folder is created only after a first failed write, and the write is tried just once more.
  return EnsureFolder(ProgramFolder()) && ReplaceFileAtomically(target, bytes);
}

void Form1::LoadCal_Click() {
  State& s = forms_.state;
  // Loading replaces the plan and calibration, so it is refused unless the sweep is idle and not
  // running.
  if (!IsSet(s.run.SweepIdle) || IsSet(s.run.SweepOn)) {
    MsgBox("Stop sweep first", MsgButtons::OK, MsgStyle::Exclamation, "Load Cal");
    return;
  }
  try {
    RequireProgramFolder();
    const std::optional<std::string> name = Messages().OpenFileName(CalFileDialog("Load Cal"));
    if (!name) return;  // cancelled
    const fs::path file = InProgramFolder(*name);
    std::optional<std::string> data = ReadWholeFile(file, kStateFileMaxBytes);
    if (!data) throw CommandFailure(OpenFailure(file));
    ReadCalFile(forms_, std::move(*data));
    forms_.frontend().RedrawGraphs(false);
    RefreshAfterLoad(forms_);
    Calibration& cw = forms_.calibration();
    // Copies the loaded kit names into the calibration window, which RefreshAfterLoad does not
    // touch.
    cw.Text4->SetText(s.kit.Kit1Name);
    cw.Text5->SetText(s.kit.Kit2Name);
    cw.repaint();
  } catch (const std::exception& e) {
    MsgBox(DescribeFailure(e), MsgButtons::OK, MsgStyle::Exclamation, "Load Cal");
    return;
  }
  // Reached only after a load that threw nothing; a cancelled dialog and every failure return
  // earlier.
  MarkersFormLoad(forms_);
}

// Saving is allowed during a sweep: it only reads the state.
void Form1::SaveCal_Click() {
  try {
    RequireProgramFolder();
    const std::optional<std::string> name = Messages().SaveFileName(CalFileDialog("Save Cal"));
    if (!name) return;  // cancelled
    const std::string bytes = WriteCalFile(forms_);
    std::string error;
    // A failed replace is rethrown with the text it reported, so the message box shows that text.
    if (!ReplaceFileAtomically(InProgramFolder(*name), bytes, &error)) throw CommandFailure(error);
  } catch (const std::exception& e) {
    MsgBox(DescribeFailure(e), MsgButtons::OK, MsgStyle::Exclamation, "Save Cal");
  }
}

void ShowChannelInDisplayPara(Forms& forms, std::int16_t ch) {
  const Display& d = forms.state.display;
  const DisplayChannel& c = d.Channels[ch];
  DisplayPara& dp = forms.displayPara();
  // Selects the index of the entry equal to value. For example, Units "dB" gives index 5. A value
  // matching no entry leaves the list's selection as it was.
  auto select = [](ListBox* list, const std::string& value, std::initializer_list<const char*> entries) {
    int i = 0;
    for (const char* e : entries) {
      if (value == e) list->SetListIndex(i);
      ++i;
    }
  };
  select(dp.ListUnits, c.Units, {"ps", "ns", "us", "U", "mU", "dB", "deg"});
  select(dp.ListParameters, c.Param, {"S11", "S21", "S12", "S22"});
  select(dp.ListGraphType, c.Format,
         {"LogMag", "Phase", "Smith", "SWR", "Group Delay", "LinMag", "Real", "Imag", "TD"});
  dp.REFinput->SetText(Str(c.RefValue));
  dp.SensInput->SetText(Str(c.ScaleDiv));
  // RefPos goes to the list unchecked, so it must already be a valid index of ListRefPos.
  dp.ListRefPos->SetListIndex(c.RefPos);
  // A layout string matching none of the four leaves the option buttons unchanged.
  if (d.ChannelLayout == "all") dp.Option1->SetValue(true);
  if (d.ChannelLayout == "one") dp.Option2->SetValue(true);
  if (d.ChannelLayout == "one-two") dp.Option3->SetValue(true);
  if (d.ChannelLayout == "three-four") dp.Option4->SetValue(true);
}

void ShowCalKitValues(Forms& forms) {
  const CalKit& kit = forms.state.kit;
  CalKitForm& k = forms.calKitForm();
  k.Text1->SetText(kit.Kit1Name);
  (IsSet(kit.Kit1Male) ? k.Option2 : k.Option1)->SetValue(true);
  k.Text3->SetText(kit.Kit2Name);
  (IsSet(kit.Kit2Male) ? k.Option4 : k.Option3)->SetValue(true);
  // Offsets are shown multiplied by 1000; for example, 0.0125 becomes "12.50".
  k.Text2->SetText(FormatSingle(kit.Kit1Offset * 1000.0f, "#0.00"));
  k.Text8->SetText(FormatSingle(kit.Kit2Offset * 1000.0f, "#0.00"));
  const double c1[] = {kit.Kit1OpenC0, kit.Kit1OpenC1, kit.Kit1OpenC2, kit.Kit1OpenC3};
  const double c2[] = {kit.Kit2OpenC0, kit.Kit2OpenC1, kit.Kit2OpenC2, kit.Kit2OpenC3};
  TextBox* b1[] = {k.Text4, k.Text5, k.Text6, k.Text7};
  TextBox* b2[] = {k.Text9, k.Text10, k.Text11, k.Text12};
  // The four open-circuit coefficients of each kit fill their boxes in order, in scientific form.
  for (int i = 0; i < 4; ++i) {
    b1[i]->SetText(Format(c1[i], "#0.0E+00"));
    b2[i]->SetText(Format(c2[i], "#0.0E+00"));
  }
  // A load box is ticked only when that kit's data was both read and present.
  k.Check1->SetValue(IsSet(kit.LoadDataRead1) && IsSet(kit.LoadDataPresent1) ? 1 : 0);
  k.Check2->SetValue(IsSet(kit.LoadDataRead2) && IsSet(kit.LoadDataPresent2) ? 1 : 0);
  k.Check3->SetValue(IsSet(kit.ThruDataPresent) ? 1 : 0);
  k.repaint();
  Calibration& cw = forms.calibration();
  // The calibration window shows the same two kit names as the cal-kit form.
  cw.Text5->SetText(kit.Kit2Name);
  cw.Text4->SetText(kit.Kit1Name);
  cw.repaint();
}

// Used after Load Cal, so the markers window reflects the loaded marker table.
void MarkersFormLoad(Forms& forms) { forms.markersSet().Form_Load(); }

}  // namespace qv
