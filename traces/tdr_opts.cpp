#include "traces/tdr_opts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "mainwindow/forms.h"

namespace qv {

TDR_Opts::TDR_Opts(Forms& forms) : Window("Time Domain Options"), forms_(forms) {
  auto* win = new Frame("Window", this);
  auto* wl = new QVBoxLayout(win);
  Option1 = new OptionButton("Rectangular", win);
  Option2 = new OptionButton("Raised Cosine", win);
  Option3 = new OptionButton("Kaiser-Bessel", win);
  Text4 = new TextBox(win);
  for (QWidget* w : std::initializer_list<QWidget*>{Option1, Option2, Option3, Text4}) wl->addWidget(w);
  auto* dc = new Frame("dc Term", this);
  auto* dl = new QVBoxLayout(dc);
  Option6 = new OptionButton("Auto", dc);
  Option7 = new OptionButton("Open", dc);
  Option8 = new OptionButton("Short", dc);
  Option9 = new OptionButton("Resistance", dc);
  for (auto* o : {Option6, Option7, Option8, Option9}) dl->addWidget(o);
  Command1 = new CommandButton("Apply", this);
  auto* h = new QHBoxLayout(this);
  h->addWidget(win);
  h->addWidget(dc);
  h->addWidget(Command1);
}

}  // namespace qv
