#pragma once
// The Measure frame's grid of the P1dB and AM-to-PM windows, the same in the
// program and in the automation library. The buttons' tips differ between
// the two, so the callers make the buttons; these make the result boxes and
// place everything.

#include <QGridLayout>

#include "platform/controls.h"

namespace qv {

inline void LayOutP1dBMeasure(Frame* measure, CommandButton* calibrate, CommandButton* start, CommandButton* save,
                              CommandButton* print, CommandButton* exit, TextBox*& p1db, TextBox*& gain) {
  p1db = new TextBox(measure);
  gain = new TextBox(measure);
  auto* mg = new QGridLayout(measure);
  mg->addWidget(calibrate, 0, 0);
  mg->addWidget(start, 0, 1);
  mg->addWidget(new Label(" P1dB (dBm)", measure), 1, 0);
  mg->addWidget(p1db, 1, 1);
  mg->addWidget(new Label("Gain (dB)", measure), 2, 0);
  mg->addWidget(gain, 2, 1);
  mg->addWidget(save, 3, 0);
  mg->addWidget(print, 3, 1);
  mg->addWidget(exit, 4, 0, 1, 2);
}

inline void LayOutAmPmMeasure(Frame* measure, CommandButton* calibrate, CommandButton* start, CommandButton* save,
                              CommandButton* print, CommandButton* exit, TextBox*& ampm) {
  ampm = new TextBox(measure);
  auto* mg = new QGridLayout(measure);
  mg->addWidget(calibrate, 0, 0);
  mg->addWidget(start, 0, 1);
  mg->addWidget(new Label("AM-PM deg/dB", measure), 1, 0);
  mg->addWidget(ampm, 1, 1);
  mg->addWidget(save, 2, 0);
  mg->addWidget(print, 2, 1);
  mg->addWidget(exit, 3, 0, 1, 2);
}

}  // namespace qv
