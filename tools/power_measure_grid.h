#pragma once
// The Measure frame's grid of the P1dB and AM-to-PM windows, the same in the
// program and in the automation library. The buttons' tips differ between
// the two, so the callers make the buttons; LayOutPowerMeasure makes the result
// boxes and places everything.

#include <QGridLayout>

#include "platform/controls.h"

namespace qv {

// gain is null for a window without the gain row.
inline void LayOutPowerMeasure(Frame* measure, CommandButton* calibrate, CommandButton* start, CommandButton* save,
                               CommandButton* print, CommandButton* exit, const char* resultLabel, TextBox*& result,
                               TextBox** gain = nullptr) {
  result = new TextBox(measure);
  if (gain) *gain = new TextBox(measure);
  auto* mg = new QGridLayout(measure);
  mg->addWidget(calibrate, 0, 0);
  mg->addWidget(start, 0, 1);
  mg->addWidget(new Label(resultLabel, measure), 1, 0);
  mg->addWidget(result, 1, 1);
  int row = 2;
  if (gain) {
    mg->addWidget(new Label("Gain (dB)", measure), row, 0);
    mg->addWidget(*gain, row++, 1);
  }
  mg->addWidget(save, row, 0);
  mg->addWidget(print, row, 1);
  mg->addWidget(exit, row + 1, 0, 1, 2);
}

}  // namespace qv
