#pragma once
// Routing of corrected points into the display channels and their conversion
// into display values. The sweep parsers hand every corrected point of every
// measured parameter to StorePointAllChannels; each channel of the current
// layout that shows the parameter converts it into its own format and units,
// writes the channel's TraceVal (and TraceIm for "Smith") and hands the point
// to the smoothing or directly to the graph's trace store. The full redraw
// uses the same routines to rebuild data (slot 0) and memory (slot 1) traces.
//
// What the conversion keeps from one point to the next (the previous phase of
// the group delay, the sweep collected for the time domain) lives in a
// DisplayConverter owned by the caller, so the program and the automation
// library each have their own.

#include <string_view>

#include "link/checked_array.h"
#include "link/frontend.h"
#include "link/state.h"
#include "link/time_domain.h"

namespace qv {

// Fixed delay by which every point is rotated before the time-domain
// transform, so that t = 0 falls near the start of the time axis.
inline constexpr double kTdFixedDelay = 5.15e-9;

class DisplayConverter {
 public:
  // re, im: the corrected value of parameter `param` ("S11", "S21", "S12",
  // "S22") at sweep point `point` (1..1024); slot 0 data trace, 1 memory.
  void StorePointAllChannels(State& st, Frontend& fe, double re, double im, int point,
                             std::string_view param, int slot);
  // Points 1..points of parameter `param` from `re` and `im` (element i =
  // point i): the same as StorePointAllChannels for each point in turn, but
  // one channel after the other, since no channel's conversion reads what
  // another's changes.
  void StoreTraceAllChannels(State& st, Frontend& fe, const PointArray& re, const PointArray& im, int points,
                             std::string_view param, int slot);
  // Points 1..points of one channel (1..4) from `re` and `im` (element i =
  // point i), whatever the layout: the same as StorePointChannel for each
  // point in turn.
  void StoreTraceChannel(State& st, Frontend& fe, const TraceArray& re, const TraceArray& im, int points,
                         std::string_view param, int slot, int channel);
  // One point of one channel (1..4), whatever the layout.
  void StorePointChannel(State& st, Frontend& fe, double re, double im, int point, std::string_view param,
                         int slot, int channel);

  // One point of a reflection ("S11", "S22") or transmission ("S21", "S12")
  // parameter for one channel, in the given format.
  void ConvertReflectionPoint(State& st, Frontend& fe, double re, double im, int point, int channel,
                              std::string_view format, int slot);
  void ConvertTransmissionPoint(State& st, Frontend& fe, double re, double im, int point, int channel,
                                std::string_view format, int slot);

  // Phase (degrees) of the previous point, for the group delay of each
  // channel. Kept per channel: the parsers interleave parameters point by
  // point, and one shared value would difference S11 against S22, or a
  // parameter against itself when two channels show it.
  CheckedArray<float, 1, 4> PrevPhaseRefl, PrevPhaseTrans;

  // Sweep points of each channel rotated for the time domain, element i =
  // point i; per channel for the same reason.
  struct TdSweep {
    CheckedArray<double, 0, kTdBins> Re, Im;
  };
  CheckedArray<TdSweep, 1, 4> TdSweeps;

  // The transform's arrays, left from the last "TD" conversion.
  TimeDomain Td;

 private:
  void Convert(State& st, Frontend& fe, bool reflection, double re, double im, int point, int channel,
               std::string_view format, int slot);
  void RouteToChannel(State& st, Frontend& fe, double re, double im, int point, std::string_view param,
                      int slot, int channel);
  // Points 1..points (element 0 = point 1 of re and im) of one channel, for
  // the formats whose points are stored as they are converted, each once and
  // never changed by a later point: converted in one loop decided once for
  // the channel's format, memory maths and units, with the values Convert
  // gives point by point, and handed over whole. False, with nothing done,
  // for any other format or a count outside the arrays.
  bool StoreWholeTrace(State& st, Frontend& fe, const double* re, const double* im, int points,
                       bool reflection, bool smoothing, int slot, int channel);
  void ConvertTimeDomain(State& st, Frontend& fe, double re, double im, int point, int channel, int slot);
};

}  // namespace qv
