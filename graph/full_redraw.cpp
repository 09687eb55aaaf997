#include "graph/full_redraw.h"

#include <memory>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/graph_annotations.h"
#include "graph/graph_records.h"
#include "graph/marker_layer.h"
#include "graph/trace_buffers.h"
#include "graph/zo_label.h"
#include "link/display_format.h"
#include "platform/canvas.h"
#include "traces/memory_para.h"

namespace qv {

namespace {

struct LayoutRow {
  std::int16_t channel, position;
};

// The graphs of a layout in drawing order; `known` false for a name that is
// none of the four.
std::vector<LayoutRow> LayoutRows(const std::string& layout, bool& known) {
  known = true;
  if (layout == "all") return {{1, 1}, {2, 3}, {3, 4}, {4, 6}};
  if (layout == "one") return {{1, 0}};
  if (layout == "one-two") return {{1, 2}, {2, 5}};
  if (layout == "three-four") return {{3, 2}, {4, 5}};
  known = false;
  return {};
}

// The measured point i of a parameter; false for a name that is no parameter.
bool MeasuredPoint(const Measurement& m, const std::string& param, int i, double& re, double& im) {
  if (param == "S11") return re = m.MeasS11Re[i], im = m.MeasS11Im[i], true;
  if (param == "S22") return re = m.MeasS22Re[i], im = m.MeasS22Im[i], true;
  if (param == "S21") return re = m.MeasS21Re[i], im = m.MeasS21Im[i], true;
  if (param == "S12") return re = m.MeasS12Re[i], im = m.MeasS12Im[i], true;
  return false;
}

// A running hold is a maximum hold while the memory window's "Max" is chosen.
bool MaxHoldSelected(Forms& forms) { return forms.memoryPara().Holdmax->Value(); }

void Commit(Forms& forms) { ClearGraphArea(forms, kTrue); }

}  // namespace

void RedrawGraphs(Forms& forms, Flag keepMarkers) {
  State& st = forms.state;
  Graph& gr = forms.graph();
  PictureBox& pic = *forms.form1().PicGraph;
  const int numPoints = st.settings.NumPoints;
  bool known = false;
  const std::vector<LayoutRow> rows = LayoutRows(st.display.ChannelLayout, known);

  // Background, pens, and the frames with their texts, then the memory and
  // limit traces, committed as the background at once: the image holds the
  // same drawing whether it is committed between the stages or not, and
  // nothing shows it or goes back to the background before the end. The
  // background of a layout with no graphs is the fill alone.
  FillGraphArea(forms);
  if (!known) Commit(forms);
  InitTraceStyles(gr, st.settings);
  if (IsSet(st.settings.RenormOn)) {
    auto dc = pic.Draw();
    PrintZoLabel(forms, *dc);
  }
  if (known) {
    {
      auto dc = pic.Draw();
      if (st.display.ChannelLayout != "all") {
        for (int g = 0; g <= 3; ++g) {
          SetupGraph(gr, g, kFalse, kFalse, st.settings.StartFreq, st.settings.FreqStep, 0, 1.0, 5, numPoints, "dB",
                     kFalse, kFalse);
        }
      }
      for (const LayoutRow& row : rows) {
        DrawGraphAnnotations(forms, *dc, row.channel, row.position);
        DrawMarkers(forms, row.channel, keepMarkers);
      }
    }

    for (const LayoutRow& row : rows) {
      for (int s = kMemorySlot; s <= kLowerLimitSlot; ++s) HideTrace(gr, row.channel - 1, s);
    }

    // The memory and limit traces of all graphs are placed first and then
    // drawn once. Each graph's traces drawn graph by graph, each pass on a
    // clear background, would end in the same pixels: every later pass draws
    // all the traces drawn so far again, and nothing is shown before the
    // last of them.
    bool tracesPlaced = false;

    // Memory traces, with the max or min hold applied to the stored memory.
    if (st.display.DisplayMode == "Data+") {
      Frontend& fe = forms.frontend();
      DisplayConverter& conv = forms.form1().engine().display;
      for (const LayoutRow& row : rows) {
        DisplayChannel& ch = st.display.Channels[row.channel];
        if (ch.Param != ch.MemParam || !IsSet(ch.MemoryStored)) continue;
        const int g = row.channel - 1;
        PlaceTrace(gr, g, kMemorySlot, numPoints, kFalse);
        const bool hold = !fe.HoldOffSelected() && ch.Format != "TD";
        const bool maxHold = hold && MaxHoldSelected(forms);
        // The hold first, then the whole trace: the hold of a point reads
        // only that point of the memory and the measurement, and no point's
        // conversion reads another point of the memory nor anything the hold
        // writes, so this ends where holding and converting point by point
        // does (a count beyond the buffers has already failed above).
        for (int i = 1; hold && i <= numPoints; ++i) {
          double re = 0, im = 0;
          if (IsSet(HoldComparePoint(st, maxHold, static_cast<std::int16_t>(i), ch.Param, ch.Format,
                                     ch.MemVal[i], ch.MemIm[i])) &&
              MeasuredPoint(st.meas, ch.Param, i, re, im)) {
            ch.MemVal[i] = re;
            ch.MemIm[i] = im;
          }
        }
        conv.StoreTraceChannel(st, fe, ch.MemVal, ch.MemIm, numPoints, ch.Param, kMemorySlot, row.channel);
        tracesPlaced = true;
      }
    }

    // Limit lines, stored as they are in the units of the channel's format.
    if (IsSet(st.display.LimitsEnabled)) {
      for (const LayoutRow& row : rows) {
        const DisplayChannel& ch = st.display.Channels[row.channel];
        if (ch.Format == "Smith" || !IsSet(ch.LimitsOn)) continue;
        const int g = row.channel - 1;
        // The values first, then placed in one pass each: the same values
        // and pixels as storing the points one by one.
        TraceRec& upper = gr.TraceBuf(g, kUpperLimitSlot);
        TraceRec& lower = gr.TraceBuf(g, kLowerLimitSlot);
        for (int i = 1; i <= numPoints; ++i) {
          upper.V1[i] = ch.UpperLimit[i], upper.V2[i] = 0;
          lower.V1[i] = ch.LowerLimit[i], lower.V2[i] = 0;
        }
        PlaceTrace(gr, g, kUpperLimitSlot, numPoints, kTrue);
        PlaceTrace(gr, g, kLowerLimitSlot, numPoints, kTrue);
        tracesPlaced = true;
      }
    }
    if (tracesPlaced) {
      auto dc = pic.Draw();
      RedrawTraces(gr, *dc);
    }
    Commit(forms);

    // Data traces: flat on the very first redraw, from their stored values
    // after; drawn as the live layer, so that the live pass below redraws
    // only what the conversion changes. The marker layer draws every shown
    // data trace again in the pen the last one leaves set; when all of them
    // have that pen, drawing them before it changes no pixel, and the pass
    // holds the same primitives as the live pass below.
    pic.DrawLive([&](Canvas& dc) {
      bool drawnAgain = true;
      for (const LayoutRow& row : rows) {
        const TraceRec& t = gr.TraceBuf(row.channel - 1, kDataSlot);
        const TraceRec& last = gr.TraceBuf(rows.back().channel - 1, kDataSlot);
        drawnAgain = drawnAgain && t.Color == last.Color && t.DrawStyle == last.DrawStyle &&
                     t.DrawWidth == last.DrawWidth;
      }
      for (const LayoutRow& row : rows) {
        const int g = row.channel - 1;
        if (drawnAgain) {
          PlaceTrace(gr, g, kDataSlot, numPoints, gr.DataTracesPlotted);
          SetPenFromTrace(dc, gr.TraceBuf(g, kDataSlot));
        } else {
          PlotTrace(gr, dc, g, kDataSlot, numPoints, gr.DataTracesPlotted);
        }
      }
      gr.DataTracesPlotted = kTrue;
      DrawAllMarkers(forms, dc);
    });
    pic.Refresh();
  }

  // The data traces again from the measured arrays, so that a change of
  // format, scale or delay shows without a new sweep.
  Frontend& fe = forms.frontend();
  DisplayConverter& conv = forms.form1().engine().display;
  const Measurement& m = st.meas;
  // Converting a parameter a second time in one pass gives the same values
  // and pixels again, unless smoothing (which reads the neighbours converted
  // so far) or the time-domain transform is in play; so the repeats are left
  // out otherwise.
  bool repeatsChangeNothing = !(st.settings.SmoothPercent > 0 && fe.SmoothOnSelected());
  for (int c = 1; c <= 4; ++c) repeatsChangeNothing = repeatsChangeNothing && st.display.Channels[c].Format != "TD";
  bool done[2] = {false, false};  // the pass's first and second parameter
  st.settings.RedrawPassFlag = kFalse;
  for (int c = 1; c <= 4; ++c) {
    const bool s11 = st.display.Channels[c].Param == "S11";
    if (repeatsChangeNothing && done[s11 ? 0 : 1]) continue;
    done[s11 ? 0 : 1] = true;
    if (s11) {
      conv.StoreTraceAllChannels(st, fe, m.MeasS11Re, m.MeasS11Im, numPoints, "S11", kDataSlot);
    } else {
      conv.StoreTraceAllChannels(st, fe, m.MeasS21Re, m.MeasS21Im, numPoints, "S21", kDataSlot);
    }
  }
  st.settings.RedrawPassFlag = kTrue;
  done[0] = done[1] = false;
  for (int c = 1; c <= 4; ++c) {
    const bool s22 = st.display.Channels[c].Param == "S22";
    if (repeatsChangeNothing && done[s22 ? 0 : 1]) continue;
    done[s22 ? 0 : 1] = true;
    if (s22) {
      conv.StoreTraceAllChannels(st, fe, m.MeasS22Re, m.MeasS22Im, numPoints, "S22", kDataSlot);
    } else {
      conv.StoreTraceAllChannels(st, fe, m.MeasS12Re, m.MeasS12Im, numPoints, "S12", kDataSlot);
    }
  }
  // As a live pass, so that the partial redraws of the next sweep draw only
  // what changes from here.
  pic.DrawLive([&forms](Canvas& dc) { DrawAllMarkers(forms, dc); });
  pic.Refresh();
}

}  // namespace qv
