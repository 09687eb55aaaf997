#include "graph/zo_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "graph/graph_records.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/canvas.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

TEST(ZoLabel, TextRoundsToWholeOhms) {
  struct Case {
    float z0;
    const char* text;
  } cases[] = {{50, "[Zo= 50]"}, {75, "[Zo= 75]"}, {12.4f, "[Zo= 12]"}, {150, "[Zo= 150]"}};
  for (const Case& c : cases) EXPECT_EQ(ZoLabelText(c.z0), c.text) << c.z0;
}

TEST(ZoLabel, PrintedAtTheTopRightInTheTextColour) {
  testing::EnsureQtApp();
  auto state = std::make_unique<State>();
  ProgramForms forms(*state);
  state->settings.SystemZ0 = 50;
  state->settings.ColourText = 0x0000FF;  // red, to tell it from the white picture
  PictureBox& pic = *forms.form1().PicGraph;
  pic.Image() = QImage(400, 300, QImage::Format_RGB32);
  pic.Image().fill(Qt::white);
  forms.graph().PlotBox = {10, 20, 30, 40};
  double tw = 0, th = 0;
  {
    auto dc = pic.Draw();
    tw = dc->TextWidth("[Zo= 50]");
    th = dc->TextHeight("[Zo= 50]");
    PrintZoLabel(forms, *dc);
  }
  const BoxRec& box = forms.graph().PlotBox;
  EXPECT_EQ(box.Left, 0);
  EXPECT_EQ(box.Top, 0);
  EXPECT_EQ(box.Right, 400);
  EXPECT_EQ(box.Bottom, 300);
  EXPECT_EQ(pic.Pen().ForeColor, 0x0000FF);
  // Every inked pixel lies in the text's cell: from 1.1 widths left of the
  // right edge, starting a tenth of the height below the top.
  int inked = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (pic.Image().pixelColor(x, y) == QColor(Qt::white)) continue;
      ++inked;
      EXPECT_GE(x, 400 - 1.1 * tw - 1);
      EXPECT_LE(x, 400 - 0.1 * tw + 1);
      EXPECT_LE(y, 1.1 * th + 1);
    }
  }
  EXPECT_GT(inked, 20);
}

}  // namespace
}  // namespace qv
