/*
 * Draws one channel's graph with its frame, axis labels, title and marker panel titles. It keeps
 * that graph's marker records in step with the display's marker records. It also decides whether a
 * measured point replaces a held memory value. DrawGraphAnnotations sets up graph channel − 1 from
 * the display channel and the settings, then draws. It switches off graph markers that are not
 * shown, or all four when markers are off. DrawMarkers gives the shown markers their states.
 * HoldComparePoint reads only the measurement buffers.
 */
#include "graph/graph_annotations.h"

#include "forms/forms.h"
#include "graph/graph_frame.h"
#include "graph/graph_labels.h"
#include "graph/graph_records.h"
#include "graph/marker_layer.h"
#include "graph/marker_readouts.h"
#include "graph/trace_buffers.h"
#include "link/complex_math.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

constexpr int kKeep = -1;  // UpdateMarker: keep the marker's slot or point

// Window name shown in a time-domain title.
std::string TdWindowName(const Settings& s) {
  if (s.TdWindow == "Rect") return s.TdWindow;
  // Any window other than Rect and KaiserB is titled Hann. The tests expect Str to print a leading
  // space, so Kaiser order 5 gives "KB  5".
  if (s.TdWindow == "KaiserB") return "KB " + Str(s.TdKaiserOrder);
  return "Hann";
}

std::string GraphTitle(const DisplayChannel& ch, const Settings& s) {
  if (ch.Format == "Smith") return ch.Param + " Reflection Z";
  // No space goes between the parameter and TD, so S21 gives "S21TD (Rect)".
  if (ch.Format == "TD") return ch.Param + "TD (" + TdWindowName(s) + ")";
  return ch.Param + " " + ch.Format;
}

}  // namespace

void DrawGraphAnnotations(Forms& forms, Canvas& dc, std::int16_t channel, std::int16_t layoutPos) {
  // Display channels count from 1 and graphs from 0, so channel 2 draws graph 1.
  const std::int16_t g = channel - 1;
  const Settings& s = forms.state.settings;
  const Display& d = forms.state.display;
  const DisplayChannel& ch = d.Channels[channel];
  const bool isSmith = ch.Format == "Smith";
  const bool isTD = ch.Format == "TD";
  const bool isActiveChannel = ch.IsActive == kTrue;
  const Flag polar = ToFlag(isSmith);

  // A time-domain graph takes its axis from TdT1 and TdStep in ns. Any other graph takes it from
  // StartFreq and FreqStep in Hz. Only Smith sets the polar flag.
  SetupGraph(forms.graph(), g, ch.IsActive, kTrue, isTD ? s.TdT1 : s.StartFreq, isTD ? s.TdStep : s.FreqStep,
             ch.RefValue, ch.ScaleDiv, ch.RefPos, s.NumPoints, ch.Units, polar, ToFlag(isTD));
  DrawGraphFrame(forms, dc, g, layoutPos, d.MarkersOn);

  // A Smith chart gets no arrow, scale or reference label. "#0.0#" keeps one or two decimals: 10
  // prints "10.0" and 0.25 prints "0.25".
  if (!isSmith) {
    DrawRefPositionArrow(forms, dc, g, 0, ch.RefPos);
    PrintScaleLabel(forms, dc, g, 0, Format(ch.ScaleDiv, "#0.0#") + " " + ch.Units + "/DIV");
    PrintRefLabel(forms, dc, g, 0, Format(ch.RefValue, "#0.0#") + " " + ch.Units);
  }
  PrintGraphTitle(forms, dc, g, 0, polar, GraphTitle(ch, s));
  if (isTD) {
    PrintStartLabel(forms, dc, g, 0, polar, Format(s.TdT1, "###0.0000") + " ns");
    PrintStopLabel(forms, dc, g, 0, polar, Format(s.TdT2, "###0.0000") + " ns");
  } else {
    // Frequencies are held in Hz, so 3e6 / 1e6 prints "3.0000 MHz".
    PrintStartLabel(forms, dc, g, 0, polar, Format(s.StartFreq / 1e6, "###0.0000") + " MHz");
    PrintStopLabel(forms, dc, g, 0, polar, Format(s.StopFreq / 1e6, "###0.0000") + " MHz");
  }

  // With markers off, all four graph markers get state 0 on the data slot and keep their points.
  // No panel titles are drawn.
  if (!IsSet(d.MarkersOn)) {
    for (int m = 1; m <= 4; ++m) UpdateMarker(forms, g, kDataSlot, kKeep, 0, m - 1);
    return;
  }

  // shift becomes 1 once any shown reference marker exists. This moves every marker title down one
  // block, leaving block 0 for the delta title.
  int shift = 0;
  for (int m = 1; m <= 4; ++m) {
    if (!IsSet(d.Markers[m].Shown) || !IsSet(d.Markers[m].IsRef)) continue;
    // The active marker is the highest-numbered active one, or 1 when none is active; it need not
    // be shown. Example: marker 1 as reference and marker 3 active give "delta ( 3- 1)".
    int active = 1;
    for (int a = 1; a <= 4; ++a) {
      if (IsSet(d.Markers[a].IsActive)) active = a;
    }
    if (isActiveChannel)
      PrintMarkerReadoutLine(forms, dc, 0, "delta (" + Str(active) + "-" + Str(m) + ")", 0);
    shift = 1;
  }
  // Titles are printed only on the active channel, but unshown markers are switched off on every
  // channel.
  for (int m = 1; m <= 4; ++m) {
    if (IsSet(d.Markers[m].Shown)) {
      if (isActiveChannel) {
        PrintMarkerReadoutLine(forms, dc, static_cast<std::int16_t>(m - 1 + shift), "Marker " + Str(m), 0);
      }
    } else {
      UpdateMarker(forms, g, kDataSlot, kKeep, 0, m - 1);
    }
  }
}

void DrawMarkers(Forms& forms, std::int16_t channel, Flag keepMarkers) {
  const Display& d = forms.state.display;
  if (!IsSet(d.MarkersOn)) return;
  const int g = channel - 1;
  for (int m = 1; m <= 4; ++m) {
    const MarkerRec& mk = d.Markers[m];
    if (!IsSet(mk.Shown)) continue;
    int state = 1;
    if (IsSet(mk.IsActive)) state = 2;
    // Reference is tested last, so a marker that is both active and reference gets state 3.
    if (IsSet(mk.IsRef)) state = 3;
    // keepMarkers leaves slot and point as they are. Otherwise the marker returns to the data slot
    // at its stored Point. Unshown markers are not touched here.
    if (IsSet(keepMarkers)) {
      UpdateMarker(forms, g, kKeep, kKeep, state, m - 1);
    } else {
      UpdateMarker(forms, g, kDataSlot, mk.Point, state, m - 1);
    }
  }
}

Flag HoldComparePoint(const State& state, bool maxHold, std::int16_t i, const std::string& param,
                      const std::string& format, double heldRe, double heldIm) {
  const Measurement& ms = state.meas;
  double re = 0, im = 0;
  if (param == "S11") {
    re = ms.MeasS11Re[i], im = ms.MeasS11Im[i];
  } else if (param == "S21") {
    re = ms.MeasS21Re[i], im = ms.MeasS21Im[i];
  } else if (param == "S12") {
    re = ms.MeasS12Re[i], im = ms.MeasS12Im[i];
  } else if (param == "S22") {
    re = ms.MeasS22Re[i], im = ms.MeasS22Im[i];
  } else {
    return kFalse;
  }
  // VSWR is computed only for S11 and S22, so S21 and S12 give false in Smith or SWR format.
  const bool reflection = param == "S11" || param == "S22";

  double now = 0, held = 0;
  if (format == "LogMag") {
    now = LogMagDb(re, im), held = LogMagDb(heldRe, heldIm);
  } else if (format == "LinMag") {
    now = Magnitude(re, im), held = Magnitude(heldRe, heldIm);
  } else if (format == "Smith" || format == "SWR") {
    if (!reflection) return kFalse;
    now = Vswr(re, im), held = Vswr(heldRe, heldIm);
  } else if (format == "Real") {
    now = re, held = heldRe;
  } else if (format == "Imag") {
    now = im, held = heldIm;
  } else if (format == "Phase") {
    // Both phases are rounded to single precision, so phases differing only below float precision
    // compare equal.
    now = static_cast<float>(PhaseDeg(re, im)), held = static_cast<float>(PhaseDeg(heldRe, heldIm));
  } else {
    // Formats without a compared measure, such as Group Delay or TD, give false.
    return kFalse;
  }
  // A tie passes both holds: an equal point meets max (>=) and min (<=).
  return ToFlag(maxHold ? now >= held : now <= held);
}

}  // namespace qv
