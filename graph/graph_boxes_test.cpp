/*
 * Checks graph boxes and font sizes against fixed pixel values on an 800 x 600 area. It covers
 * each layout position with and without the marker panel, a moved origin, several screen scales,
 * and the half-to-even rounding of the whole-area box.
 */
#include "graph/graph_boxes.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct BoxCase {
  std::int16_t pos;
  BoxRec noPanel, panel;
};

// An 800 x 600 drawing area at the origin.
constexpr DrawingArea kArea{0, 0, 800, 600};

TEST(ComputeGraphBox, PlacesEveryLayoutPositionWithAndWithoutThePanel) {
  // Position 7 is not a layout position, so both of its boxes are the whole area.
  const BoxCase cases[] = {
      {0, {30, 50, 771, 573}, {30, 50, 634, 573}},     {1, {22, 50, 378, 273}, {19, 50, 312, 273}},
      {2, {30, 50, 771, 273}, {30, 50, 634, 273}},     {3, {422, 50, 778, 273}, {351, 50, 644, 273}},
      {4, {22, 350, 378, 573}, {19, 337, 312, 560}},   {5, {30, 350, 771, 573}, {30, 350, 634, 573}},
      {6, {422, 350, 778, 573}, {351, 337, 644, 560}}, {7, {0, 0, 800, 600}, {0, 0, 800, 600}},
  };
  for (const BoxCase& c : cases) {
    for (Flag panel : {kFalse, kTrue, Flag{1}}) {
      // Only -1 shows the panel; 1 gives the boxes without it.
      const BoxRec& want = panel == kTrue ? c.panel : c.noPanel;
      BoxRec box{-5, -5, -5, -5};  // whatever comes in is replaced
      PenState pen;
      ComputeGraphBox(box, c.pos, panel, kArea, 1.0f, pen);
      EXPECT_EQ(box.Left, want.Left) << "position " << c.pos << " panel " << panel;
      EXPECT_EQ(box.Top, want.Top) << "position " << c.pos << " panel " << panel;
      EXPECT_EQ(box.Right, want.Right) << "position " << c.pos << " panel " << panel;
      EXPECT_EQ(box.Bottom, want.Bottom) << "position " << c.pos << " panel " << panel;
    }
  }
}

TEST(ComputeGraphBox, BoxesFollowTheDrawingAreaOrigin) {
  BoxRec box;
  PenState pen;
  // Position 1 of a 800 x 600 area moved by (10, 20): every edge moves with it.
  ComputeGraphBox(box, 1, kFalse, DrawingArea{10, 20, 800, 600}, 1.0f, pen);
  EXPECT_EQ(box.Left, 32);     // 10 + 22.24
  EXPECT_EQ(box.Top, 70);      // 20 + 49.656
  EXPECT_EQ(box.Right, 388);   // 32 + 355.52
  EXPECT_EQ(box.Bottom, 293);  // 70 + 223.44
}

TEST(ComputeGraphBox, FontSizeFollowsTheScreenScale) {
  struct FontCase {
    float scale;
    double fourGraphs, oneOrTwo;
  };
  // Scale 2 gives exactly the cap 12 for four graphs and 20 capped to 14 for one or two. Scale
  // 0.78 gives 4.68 and 7.8, which become 4 and 7.
  const FontCase cases[] = {{1.0f, 6, 10}, {1.3333f, 7, 13}, {2.0f, 12, 14}, {0.78f, 4, 7}, {3.0f, 12, 14}};
  for (const FontCase& c : cases) {
    for (std::int16_t pos = 0; pos <= 7; ++pos) {
      const bool large = pos == 0 || pos == 2 || pos == 5;
      BoxRec box;
      PenState pen;
      // 99 shows that the font size is written on every call, even for position 7.
      pen.FontSize = 99;
      ComputeGraphBox(box, pos, kTrue, kArea, c.scale, pen);
      EXPECT_EQ(pen.FontSize, large ? c.oneOrTwo : c.fourGraphs)
          << "scale " << c.scale << " position " << pos;
    }
  }
}

TEST(WholeAreaBox, RoundsEdgesHalfToEven) {
  // 0.5 and 1.5 round to their nearest even integers, 0 and 2.
  const BoxRec b = WholeAreaBox(DrawingArea{0.5, 1.5, 100, 200});
  EXPECT_EQ(b.Left, 0);
  EXPECT_EQ(b.Top, 2);
  EXPECT_EQ(b.Right, 100);   // 100.5
  EXPECT_EQ(b.Bottom, 202);  // 201.5
}

}  // namespace
}  // namespace qv
