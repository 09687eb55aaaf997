// The library's save-measurement window: the four file forms of a 3-point
// plan, read back by a small Touchstone reader of the test's own.

#include "automation/windows/save_measurement_window.h"

#include <stdlib.h>

#include <QLocale>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

#include "automation/library_test_support.h"
#include "automation/windows/window_host.h"

namespace qv::lib::testing {
namespace {

using Lines = std::vector<std::string>;
using cplx = std::complex<double>;

// S11, S21, S12, S22 at 100, 150 and 200 MHz.
const cplx kData[4][3] = {
    {{0.1, 0.0}, {-0.123456, -0.0000086}, {0.0, 0.0}},
    {{0.0, 0.5}, {-2.0, 0.0}, {0.000707107, -0.000707107}},
    {{0.00001, 0.0}, {0.6, 0.8}, {0.3, -0.4}},
    {{0.7, 0.7}, {0.999999, 0.0}, {-0.2, 0.15}},
};

// A decimal comma everywhere a program could pick one up.
struct CommaPoint : std::numpunct<char> {
  // Used as the global C++ locale in the test, so any stream using that locale would write commas.
  char do_decimal_point() const override { return ','; }
};

class SaveMeasTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(WindowsShown());
    setenv("QUORVIEW_ROOT", root.c_str(), 1);
    State& s = st().shared;
    // A 3-point plan: start 100 MHz, step 50 MHz, giving 100, 150 and 200 MHz.
    s.settings.NumPoints = 3;
    s.settings.StartFreq = 100e6;
    s.settings.FreqStep = 50e6;
    // 0.0125 m appears in the Touchstone header as "Ref Plane: 12.500 mm".
    s.settings.RefPlaneLength = 0.0125;
    s.settings.SystemZ0 = 75;  // the library's option line stays at 50 ohms
    PointArray* re[4] = {&s.meas.MeasS11Re, &s.meas.MeasS21Re, &s.meas.MeasS12Re, &s.meas.MeasS22Re};
    PointArray* im[4] = {&s.meas.MeasS11Im, &s.meas.MeasS21Im, &s.meas.MeasS12Im, &s.meas.MeasS22Im};
    // The point arrays are 1-based, so point p takes kData[k][p - 1].
    for (int k = 0; k < 4; ++k)
      for (int p = 1; p <= 3; ++p) {
        (*re[k])[p] = kData[k][p - 1].real();
        (*im[k])[p] = kData[k][p - 1].imag();
      }
  }
  void TearDown() override { SetWindowDriver({}); }
  // SelectSaveMeas with a person choosing the form, all four parameters and
  // a comment, pressing Save once and then Exit.
  void Save(const std::function<void(SaveMeas&)>& choose, const std::optional<std::string>& file) {
    // A path is saved to, and nullopt cancels the dialog.
    dialogs->textAnswers = {file};
    SetWindowDriver([&](QDialog& d) {
      auto& w = static_cast<SaveMeas&>(d);
      for (CheckBox* c : {w.Check1, w.Check2, w.Check3, w.Check4}) c->SetValue(1);
      choose(w);
      w.Tcomment->setEditText("DUT 7");
      w.Command1->Press();
      // Visibility is taken right after Save; Exit is pressed only on a window still shown.
      windowStayedOpen = w.isVisible();
      if (w.isVisible()) w.Command2->Press();
    });
    q->SelectSaveMeas();
  }
  // The data folder of the test's own; removed with it.
  QTemporaryDir own;
  // Declared after own, so the temporary directory exists when its path is read.
  std::filesystem::path root = own.path().toStdString();
  bool windowStayedOpen = false;
};

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode keeps the CR LF pairs that SplitCrLf looks for.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines of a CR LF file; a last line without its CR LF is marked.
Lines SplitCrLf(const std::string& text) {
  Lines out;
  std::size_t at = 0;
  // For example, "a\r\nb" gives {"a", "<no CR LF>b"}, and empty text gives no lines.
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  if (at != text.size()) out.push_back("<no CR LF>" + text.substr(at));
  return out;
}

// A minimal reader of what other tools expect: "!" comments, one "#" option
// line (frequency unit, parameter, format, reference), then per line the
// frequency and value pairs, numbers with a decimal point.
struct TouchstoneData {
  double freqScale = 0;
  std::string format;
  double reference = 0;
  std::vector<double> freqHz;
  std::vector<std::vector<cplx>> values;
};

TouchstoneData ReadTouchstone(const std::string& text, const std::string& assumedFormat = "") {
  TouchstoneData t;
  t.format = assumedFormat;
  // Frequencies are always read as MHz; the option line's unit is only checked to be MHZ.
  t.freqScale = 1e6;
  for (const std::string& line : SplitCrLf(text)) {
    if (line.empty() || line[0] == '!') continue;
    std::istringstream in(line);
    // The classic locale makes reading ignore the comma locale the test installs; a comma would
    // stop extraction and fail the eof check below.
    in.imbue(std::locale::classic());
    if (line[0] == '#') {
      std::string hash, unit, param, r;
      in >> hash >> unit >> param >> t.format >> r >> t.reference;
      EXPECT_EQ(unit, "MHZ");
      EXPECT_EQ(param, "S");
      EXPECT_EQ(r, "R");
      continue;
    }
    double f = 0, a = 0, b = 0;
    in >> f;
    t.freqHz.push_back(f * t.freqScale);
    std::vector<cplx> row;
    // Pairs are read until extraction fails. MA is magnitude and degrees; DB magnitude is
    // 10^(dB/20), so -6.0206 gives 0.5; anything else is real and imaginary.
    while (in >> a >> b) {
      if (t.format == "MA")
        row.push_back(std::polar(a, b * M_PI / 180));
      else if (t.format == "DB")
        row.push_back(std::polar(std::pow(10.0, a / 20), b * M_PI / 180));
      else
        row.emplace_back(a, b);
    }
    // eof is reached only when every field was consumed; a token that cannot be read leaves the
    // stream failed before the end.
    EXPECT_TRUE(in.eof()) << "unreadable field in: " << line;
    t.values.push_back(row);
  }
  return t;
}

TEST_F(SaveMeasTest, FourFormsOfAThreePointPlanMatchTheirFixturesAndReadBack) {
  const struct {
    const char* form;
    std::function<void(SaveMeas&)> choose;
    const char* file;
    std::string readAs;  // format of the columns for the reader
    Lines data;
  } cases[] = {
      {"Touchstone",
       [](SaveMeas& w) { w.Option3->SetValue(true); },
       "dut.s2p",
       "",
       {"100.0000      0.10          0.00          0.50          90.00         0.00001       0.00          "
        "0.98995       45.00          ",
        "150.0000      0.12346       -180.00       2.00          180.00        1.00          53.13         "
        "1.00          0.00           ",
        "200.0000      0.00          0.00          0.001         -45.00        0.50          -53.13        "
        "0.25          143.13         "}},
      {"LogMag+Phase",
       [](SaveMeas& w) { w.Option4->SetValue(true); },
       "dut-db.dat",
       "DB",
       {" 100          -20.00        0.00          -6.0206       90.00         -100.00       0.00          "
        "-0.08774      45.00          ",
        " 150          -18.16976     -180.00       6.0206        180.00        0.00          53.13         "
        "-0.00001      0.00           ",
        " 200          -200.00       0.00          -60.00        -45.00        -6.0206       -53.13        "
        "-12.0412      143.13         "}},
      {"Mag + Phase",
       [](SaveMeas& w) { w.Option1->SetValue(true); },
       "dut-ma.dat",
       "MA",
       {" 100          0.10          0.00          0.50          90.00         0.00001       0.00          "
        "0.98995       45.00          ",
        " 150          0.12346       -180.00       2.00          180.00        1.00          53.13         "
        "1.00          0.00           ",
        " 200          0.00          0.00          0.001         -45.00        0.50          -53.13        "
        "0.25          143.13         "}},
      {"Real + Imag",
       [](SaveMeas& w) { w.Option2->SetValue(true); },
       "dut-ri.dat",
       "RI",
       {" 100          1.0000E-01    0.0000E00     0.0000E00     5.0000E-01    1.0000E-05    0.0000E00     "
        "7.0000E-01    7.0000E-01     ",
        " 150          -1.2346E-01   -8.6000E-06   -2.0000E00    0.0000E00     6.0000E-01    8.0000E-01    "
        "1.0000E00     0.0000E00      ",
        " 200          0.0000E00     0.0000E00     7.0711E-04    -7.0711E-04   3.0000E-01    -4.0000E-01   "
        "-2.0000E-01   1.5000E-01     "}},
  };
  // A client whose locale writes decimal commas gets decimal points all the same.
  const std::locale keptLocale = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const QLocale keptQtLocale;
  // A German default also uses a decimal comma, so Qt formatting is tested under it as well.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    dialogs->log.clear();
    const auto path = root / c.file;
    Save(c.choose, path.string());
    EXPECT_TRUE(windowStayedOpen) << "a saved file leaves the window open";
    const std::string text = Slurp(path);
    Lines lines = SplitCrLf(text);
    const bool touchstone = c.readAs.empty();
    // A Touchstone file has four header lines before its three data lines; a column file has the
    // data lines alone.
    ASSERT_EQ(lines.size(), touchstone ? 7u : 3u) << text;
    if (touchstone) {
      // The typed comment opens the first line; the rest of that line is not checked.
      EXPECT_EQ(lines[0].rfind("! DUT 7  ", 0), 0u) << lines[0];
      EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 4),
                (Lines{"! Ref Plane: 12.500 mm", "# MHZ S MA R 50", "!"}));
      lines.erase(lines.begin(), lines.begin() + 4);
    }
    EXPECT_EQ(lines, c.data);
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0].kind, "save");
    // The recorded text is the dialog's filter: *.s?p for Touchstone, *.dat for the column forms.
    EXPECT_EQ(dialogs->log[0].text, touchstone ? "All Files (*.*)|*.*|spara_files(*.s?p)|*.s?p|"
                                               : "All Files (*.*)|*.*|data_files(*.dat)|*.dat|");

    const TouchstoneData back = ReadTouchstone(text, c.readAs);
    if (touchstone) {
      EXPECT_EQ(back.format, "MA");
      EXPECT_EQ(back.reference, 50);
    }
    ASSERT_EQ(back.freqHz, (std::vector<double>{100e6, 150e6, 200e6}));
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(back.values[p].size(), 4u);
      for (int k = 0; k < 4; ++k)
        EXPECT_LT(std::abs(back.values[p][k] - kData[k][p]), 2e-4 * std::max(1.0, std::abs(kData[k][p])))
            << "point " << p << " parameter " << k;
    }
  }
  QLocale::setDefault(keptQtLocale);
  std::locale::global(keptLocale);
}

TEST_F(SaveMeasTest, CancelWritesNothingAndAFailedSaveLeavesTheEarlierFile) {
  const auto path = root / "kept.s2p";
  { std::ofstream(path) << "earlier"; }
  // The cancel answer: nothing is written and the earlier content stays.
  Save([](SaveMeas&) {}, std::nullopt);
  EXPECT_FALSE(windowStayedOpen) << "a cancelled dialog hides the window";
  EXPECT_EQ(Slurp(path), "earlier");
  EXPECT_EQ(dialogs->log.size(), 1u) << "the file dialog only";

  dialogs->log.clear();
  // The failed write must create neither the missing folder nor a file, and it shows an
  // exclamation box under the window's title.
  Save([](SaveMeas&) {}, (root / "missing" / "x.s2p").string());
  EXPECT_FALSE(windowStayedOpen);
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[1].style, MsgStyle::Exclamation);
  EXPECT_EQ(dialogs->log[1].title, "Save Measurements");
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
  // The same window instance is fetched back; the failure came before the comment callback, so the
  // newest entry is still " ".
  EXPECT_EQ(ContextWindow<SaveMeas>(q->context()).History()[0], " ") << "a failed save keeps no comment";

  // A save over an existing file replaces it whole.
  Save([](SaveMeas&) {}, path.string());
  // Seven lines and no "earlier" left behind mean the file was replaced whole; the loop also
  // checks that no "kept.s2p." file remains.
  EXPECT_EQ(SplitCrLf(Slurp(path)).size(), 7u);
  for (const auto& e : std::filesystem::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find("kept.s2p."), std::string::npos) << "no temporary left";
}

TEST_F(SaveMeasTest, OpensBeforeTheInstrumentIsFoundAndKeepsItsChoices) {
  bool shown = false;
  // Connect is never called here; the window opens without an instrument.
  SetWindowDriver([&](QDialog& d) {
    auto& w = static_cast<SaveMeas&>(d);
    shown = true;
    EXPECT_TRUE(w.Option3->Value());
    EXPECT_EQ(w.Check1->Value(), 1);
    EXPECT_EQ(w.Check2->Value(), 0);
    // Five entries come from the blank-filled history shown by Form_Load.
    EXPECT_EQ(w.Tcomment->ListCount(), 5);
    w.Option2->SetValue(true);
    w.Command2->Press();
  });
  q->SelectSaveMeas();
  EXPECT_TRUE(shown);
  // The window kept after Exit still has Real + Imag selected.
  EXPECT_TRUE(ContextWindow<SaveMeas>(q->context()).Option2->Value()) << "Exit only hides";
}

}  // namespace
}  // namespace qv::lib::testing
