// Every window of the program opens wholly on the screen that shows the main
// window: on the smallest screen the program supports (1024 x 768) and on a
// larger one (1280 x 1024), the two side by side so that a window placed by
// the wrong coordinates lands on the other screen or off both. There every
// caption is shown whole, inside its control and clear of its frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QScreen>
#include <QTemporaryFile>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "calibration/kit_editor.h"
#include "calibration/prompt_windows.h"
#include "forms/notices.h"
#include "graph/graph_windows.h"
#include "graph/marker_adjust.h"
#include "graph/markers_window.h"
#include "limits/limits_set.h"
#include "limits/new_limits_set.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "platform/messages.h"
#include "platform/window_placement.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tools/tool_windows.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"
#include "traces/load_meas.h"
#include "traces/memory_para.h"
#include "traces/save_meas.h"
#include "traces/tdr_opts.h"

namespace qv {
namespace {

// The headless platform reads its screens from a file named before the
// application starts; this runs before main.
const bool kTwoScreens = [] {
  static QTemporaryFile config;
  config.setAutoRemove(true);
  if (!config.open()) return false;
  config.write(R"({"screens": [
      {"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
      {"name": "large", "x": 1024, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96}]})");
  config.flush();
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName().toStdString()).c_str(), 1);
  return true;
}();

struct NamedWindow {
  const char* name;
  std::function<QWidget&(Forms&)> get;
};

const std::vector<NamedWindow>& AllWindows() {
  static const std::vector<NamedWindow> windows = {
      {"EEPROMdata", [](Forms& f) -> QWidget& { return f.eepromData(); }},
      {"Updating", [](Forms& f) -> QWidget& { return f.updating(); }},
      {"SweepStopping", [](Forms& f) -> QWidget& { return f.sweepStopping(); }},
      {"ShuttingDown", [](Forms& f) -> QWidget& { return f.shuttingDown(); }},
      {"Calibration", [](Forms& f) -> QWidget& { return f.calibration(); }},
      {"CalKitForm", [](Forms& f) -> QWidget& { return f.calKitForm(); }},
      {"OpenCal", [](Forms& f) -> QWidget& { return f.openCal(); }},
      {"ShortCal", [](Forms& f) -> QWidget& { return f.shortCal(); }},
      {"MatchCal", [](Forms& f) -> QWidget& { return f.matchCal(); }},
      {"ThruCalForm", [](Forms& f) -> QWidget& { return f.thruCalForm(); }},
      {"NewCalKit", [](Forms& f) -> QWidget& { return f.newCalKit(); }},
      {"DisplayPara", [](Forms& f) -> QWidget& { return f.displayPara(); }},
      {"EnhancePara", [](Forms& f) -> QWidget& { return f.enhancePara(); }},
      {"MemoryPara", [](Forms& f) -> QWidget& { return f.memoryPara(); }},
      {"TDR_Opts", [](Forms& f) -> QWidget& { return f.tdrOpts(); }},
      {"SaveMeas", [](Forms& f) -> QWidget& { return f.saveMeas(); }},
      {"LoadMeas", [](Forms& f) -> QWidget& { return f.loadMeas(); }},
      {"NewLimitsSet", [](Forms& f) -> QWidget& { return f.newLimitsSet(); }},
      {"LimitsSet", [](Forms& f) -> QWidget& { return f.limitsSet(); }},
      {"HardwareInfo", [](Forms& f) -> QWidget& { return f.hardwareInfo(); }},
      {"DiagnosticsTests", [](Forms& f) -> QWidget& { return f.diagnosticsTests(); }},
      {"EepromBk", [](Forms& f) -> QWidget& { return f.eepromBk(); }},
      {"EepromRest", [](Forms& f) -> QWidget& { return f.eepromRest(); }},
      {"FreqGen", [](Forms& f) -> QWidget& { return f.freqGen(); }},
      {"P1dBForm", [](Forms& f) -> QWidget& { return f.p1dbForm(); }},
      {"AMtoPM", [](Forms& f) -> QWidget& { return f.amToPm(); }},
      {"Colours", [](Forms& f) -> QWidget& { return f.colours(); }},
      {"LabelGraphics", [](Forms& f) -> QWidget& { return f.labelGraphics(); }},
      {"MarkersSet", [](Forms& f) -> QWidget& { return f.markersSet(); }},
      {"AdjMarkers", [](Forms& f) -> QWidget& { return f.adjMarkers(); }},
  };
  return windows;
}

// A frame's title, line and label, as its style draws them.
QStyleOptionGroupBox FrameOption(const QGroupBox& g) {
  QStyleOptionGroupBox opt;
  opt.initFrom(&g);
  opt.text = g.title();
  opt.textAlignment = g.alignment();
  opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  opt.lineWidth = 1;
  return opt;
}

// The captions of the window's visible buttons, labels and frames that do not
// fit: each has to fit the room its control's style gives it, and stay clear
// of the line of every frame around it. One line for each, saying where.
std::string CaptionsThatDoNotFit(QWidget& window) {
  std::ostringstream out;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window) || w->window() != &window) continue;
    const QFontMetrics fm(w->font());
    QString text;
    QRect area;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = b->text();
      text.replace("&&", "\x01").remove('&').replace('\x01', '&');
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.text = text;
      QStyle::SubElement room = QStyle::SE_PushButtonContents;
      if (qobject_cast<QRadioButton*>(b)) room = QStyle::SE_RadioButtonContents;
      else if (qobject_cast<QCheckBox*>(b)) room = QStyle::SE_CheckBoxContents;
      else align = Qt::AlignCenter;
      area = b->style()->subElementRect(room, &opt, b);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->wordWrap()) continue;  // a wrapped text takes the width it is given
      text = l->text();
      area = l->contentsRect();
      align = l->alignment();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      text = g->title();
      const QStyleOptionGroupBox opt = FrameOption(*g);
      // From where the style puts the title to the frame's right edge.
      const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
      area = QRect(label.topLeft(), QPoint(g->width() - 2, label.bottom()));
    }
    if (text.isEmpty()) continue;
    QSize need(0, 0);
    for (const QString& line : text.split('\n'))
      need = QSize(std::max(need.width(), fm.horizontalAdvance(line)), need.height() + fm.height());
    const QString where = QString("%1 \"%2\"").arg(w->metaObject()->className(), text);
    if (need.width() > area.width() || need.height() > area.height())
      out << where.toStdString() << ": needs " << need.width() << "x" << need.height() << ", has " << area.width()
          << "x" << area.height() << "\n";
    // Clear of the line of every frame around it.
    const QRect caption = QStyle::alignedRect(Qt::LeftToRight, align, need, area);
    for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget()) {
      auto* frame = qobject_cast<QGroupBox*>(p);
      if (!frame) continue;
      const QStyleOptionGroupBox opt = FrameOption(*frame);
      const QRect line = frame->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, frame);
      const QRect inside = line.adjusted(2, 2, -2, -2);
      const QRect placed(w->mapTo(frame, caption.topLeft()), caption.size());
      if (!inside.contains(placed))
        out << where.toStdString() << ": spans " << placed.left() << ".." << placed.right() << " across "
            << placed.top() << ".." << placed.bottom() << " of frame \"" << frame->title().toStdString()
            << "\" whose inside is " << inside.left() << ".." << inside.right() << " across " << inside.top()
            << ".." << inside.bottom() << "\n";
    }
  }
  return out.str();
}

// The main window as the start-up leaves it, opened at `corner` of a screen.
class WindowPlacement : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kTwoScreens);
    testing::EnsureQtApp();
    // Captions are measured in this font, whatever the machine's default.
    QApplication::setFont(QFont("DejaVu Sans", 9));
    testing::IsolatePorts();  // windows that ask the instrument find none
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    for (QScreen* s : QGuiApplication::screens())
      if (s->name() == GetParam()) screen = s;
    ASSERT_NE(screen, nullptr);
    ApplyDefaults(*state);
  }
  QRect Area() const { return screen->geometry(); }
  void OpenMainWindowAt(QPoint corner) {
    Form1& f = forms.form1();
    f.move(corner);
    f.ScaleFormToScreen();
    f.show();
    ASSERT_TRUE(QGuiApplication::screenAt(f.frameGeometry().center()) == screen);
    EXPECT_TRUE(Area().contains(f.frameGeometry())) << "main window";
  }
  // Shows every window but the main one in turn and checks it.
  void ForEachWindow(const std::function<void(const char* name, QWidget& window)>& check) {
    for (const NamedWindow& w : AllWindows()) {
      QWidget& window = w.get(forms);
      window.show();
      check(w.name, window);
      window.hide();
    }
    // The isolation-method window is made for one choice and discarded.
    IsoMethod iso(state->cal.IsolationMethod);
    iso.show();
    check("IsoMethod", iso);
  }
  void ExpectEveryWindowOnTheScreen() {
    ForEachWindow([this](const char* name, QWidget& window) {
      EXPECT_TRUE(Area().contains(window.frameGeometry()))
          << name << " at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " size "
          << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    });
  }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  QScreen* screen = nullptr;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_P(WindowPlacement, EveryWindowOpensWhollyOnTheMainWindowsScreen) {
  OpenMainWindowAt(Area().topLeft());
  ExpectEveryWindowOnTheScreen();
}

// A main window opened across the lower right edges of its screen is pulled
// onto it, and every other window opens there too.
TEST_P(WindowPlacement, WindowsStayOnTheScreenWhenTheMainWindowOverhangsItsEdges) {
  OpenMainWindowAt(Area().topLeft() + QPoint(300, 200));
  ExpectEveryWindowOnTheScreen();
}

// A window the user left on the other screen comes back on the main window's.
TEST_P(WindowPlacement, AReopenedWindowComesBackOntoTheMainWindowsScreen) {
  OpenMainWindowAt(Area().topLeft());
  MarkersSet& w = forms.markersSet();
  w.show();
  w.hide();
  const QRect other = screen->name() == QLatin1String("small") ? QRect(1024, 0, 1280, 1024) : QRect(0, 0, 1024, 768);
  w.move(other.topLeft() + QPoint(10, 10));
  w.show();
  EXPECT_TRUE(Area().contains(w.frameGeometry()));
}

// A long label with Date and Status grows the label window where the user
// left it; it stays wholly on the screen, showing the whole label while that
// fits on the screen, and no wider than the screen beyond.
TEST_P(WindowPlacement, TheLabelWindowStaysOnTheScreenAsItsLabelGrows) {
  OpenMainWindowAt(Area().topLeft());
  LabelGraphics& w = forms.labelGraphics();
  w.show();
  w.move(Area().left() + 405, w.frameGeometry().top());
  w.Check1->SetValue(1);
  w.Check2->SetValue(1);
  const QFontMetrics fm(w.Text1->font());
  auto add = [&](const std::string& text) {
    w.LabList->setEditText(QString::fromStdString(text));
    w.Command1->Press();
    QCoreApplication::processEvents();  // the layout has taken in the new label
    for (QWidget* part : std::initializer_list<QWidget*>{&w, w.Text1, w.Command1, w.Command2})
      EXPECT_TRUE(Area().contains(QRect(part->mapToGlobal(QPoint(0, 0)), part->size())))
          << text.size() << " characters: " << part->metaObject()->className() << " at "
          << part->mapToGlobal(QPoint(0, 0)).x() << " width " << part->width();
  };
  // Word by word until the label reaches past the screen's right edge from
  // where the window stood.
  std::string text = "DUT";
  while (fm.horizontalAdvance(w.Text1->text()) < Area().width() - 405) {
    text += " A12";
    add(text);
  }
  EXPECT_GE(w.Text1->width(), fm.horizontalAdvance(w.Text1->text())) << "the whole label is shown";
  add(text + text + text);
}

// At the design places of the main window and in every other window.
TEST_P(WindowPlacement, EveryCaptionFitsItsControlAndFrame) {
  OpenMainWindowAt(Area().topLeft());
  EXPECT_EQ(CaptionsThatDoNotFit(forms.form1()), "") << "main window";
  ForEachWindow([](const char* name, QWidget& window) { EXPECT_EQ(CaptionsThatDoNotFit(window), "") << name; });
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacement, ::testing::Values("small", "large"));

// The rule itself, for a 300 x 200 window on a 1024 x 768 area.
TEST(PlacedFrame, OverItsButtonCentredOnTheMainWindowAndAlwaysInsideTheArea) {
  const QRect area(0, 0, 1024, 768);
  const QRect main(0, 0, 1024, 740);
  const struct Case {
    const char* what;
    QSize frame;
    QRect main, button;
    QRect expected;
  } cases[] = {
      {"over its button", {300, 200}, main, {400, 600, 100, 30}, {300, 400, 300, 200}},
      {"button near the top: below the screen top", {300, 200}, main, {400, 50, 100, 30}, {300, 0, 300, 200}},
      {"button near the right edge", {300, 200}, main, {1000, 600, 20, 30}, {724, 400, 300, 200}},
      {"no button: centred on the main window", {300, 200}, main, QRect(), {362, 270, 300, 200}},
      {"main window off the left edge", {300, 200}, {-900, 0, 1024, 740}, QRect(), {0, 270, 300, 200}},
      {"larger than the area", {1100, 900}, main, QRect(), {0, 0, 1024, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlacedFrame(c.frame, c.main, c.button, area), c.expected);
  }
  // The area need not start at the origin (a second screen).
  EXPECT_EQ(PlacedFrame({300, 200}, {1024, 0, 1280, 1000}, QRect(), {1024, 0, 1280, 1024}),
            QRect(1514, 400, 300, 200));
}

}  // namespace
}  // namespace qv
