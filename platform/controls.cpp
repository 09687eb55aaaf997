#include "platform/controls.h"

#include "platform/window_placement.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qv {

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string Latin1(const QString& s) { return s.toLatin1().toStdString(); }

namespace {
void Tip(QWidget* w, const std::string& tip) {
  if (!tip.empty()) w->setToolTip(Latin1(tip));
}
}  // namespace

OptionButton::OptionButton(const std::string& caption, QWidget* parent, const std::string& tooltip)
    : QRadioButton(Latin1(caption), parent) {
  Tip(this, tooltip);
  // Only the newly selected option of a group reports, once per change.
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    if (on && Click) Click();
  });
}

void OptionButton::SetValue(bool on) {
  if (on == isChecked()) return;
  if (on) {
    setChecked(true);
  } else {
    // An exclusive group refuses to clear its last selection.
    const bool excl = autoExclusive();
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(excl);
  }
}

CheckBox::CheckBox(const std::string& caption, QWidget* parent, const std::string& tooltip)
    : QCheckBox(Latin1(caption), parent) {
  Tip(this, tooltip);
  connect(this, &QCheckBox::stateChanged, this, [this](int) {
    if (Click) Click();
  });
}

int CheckBox::Value() const {
  switch (checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
  }
}

void CheckBox::SetValue(int v) {
  const Qt::CheckState s = v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
  if (s == Qt::PartiallyChecked) setTristate(true);
  setCheckState(s);
}

CommandButton::CommandButton(const std::string& caption, QWidget* parent, const std::string& tooltip)
    : QPushButton(Latin1(caption), parent) {
  Tip(this, tooltip);
  connect(this, &QPushButton::clicked, this, [this] {
    if (Click) Click();
  });
}

TextBox::TextBox(QWidget* parent, const std::string& text) : QLineEdit(Latin1(text), parent) {
  connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
    if (Change) Change();
  });
}

void TextBox::SetText(const std::string& s) {
  const QString q = Latin1(s);
  if (q != text()) setText(q);
}

Label::Label(const std::string& caption, QWidget* parent) : QLabel(Latin1(caption), parent) {}

Frame::Frame(const std::string& caption, QWidget* parent) : QGroupBox(Latin1(caption), parent) {}

ComboBox::ComboBox(QWidget* parent, const std::vector<std::string>& items) : QComboBox(parent) {
  for (const auto& s : items) AddItem(s);
  setCurrentIndex(-1);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    if (Click) Click();
  });
}

void ComboBox::SetListIndex(int i) {
  if (i < -1 || i >= count()) throw std::out_of_range("list index " + std::to_string(i));
  setCurrentIndex(i);
}

ListBox::ListBox(QWidget* parent, const std::vector<std::string>& items) : QListWidget(parent) {
  for (const auto& s : items) AddItem(s);
  setCurrentRow(-1);
  connect(this, &QListWidget::currentRowChanged, this, [this](int) {
    if (Click) Click();
  });
}

std::string ListBox::List(int i) const {
  const QListWidgetItem* it = item(i);
  return it ? Latin1(it->text()) : std::string();
}

void ListBox::SetListIndex(int i) {
  if (i < -1 || i >= count()) throw std::out_of_range("list index " + std::to_string(i));
  setCurrentRow(i);
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
}

Timer::Timer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (OnTimer) OnTimer();
  });
}

void Timer::SetEnabled(bool on) {
  enabled_ = on;
  Restart();
}

void Timer::SetInterval(int ms) {
  interval_ = ms;
  Restart();
}

void Timer::Restart() {
  timer_.stop();
  if (enabled_ && interval_ > 0) timer_.start(interval_);
}

PanelStatusBar::PanelStatusBar(QWidget* parent, int panels) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  for (int i = 0; i < panels; ++i) {
    auto* l = new QLabel(this);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMargin(2);
    addPermanentWidget(l, 1);
    panels_.push_back(l);
  }
}

QLabel* PanelStatusBar::PanelLabel(int i) const {
  if (i < 1 || i > PanelCount()) throw std::out_of_range("status panel " + std::to_string(i));
  return panels_[static_cast<size_t>(i - 1)];
}

void PanelStatusBar::SetPanel(int i, const std::string& text) { PanelLabel(i)->setText(Latin1(text)); }
std::string PanelStatusBar::Panel(int i) const { return Latin1(PanelLabel(i)->text()); }
void PanelStatusBar::SetPanelTip(int i, const std::string& tip) { PanelLabel(i)->setToolTip(Latin1(tip)); }
std::string PanelStatusBar::PanelTip(int i) const { return Latin1(PanelLabel(i)->toolTip()); }

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  image_ = QImage(1, 1, QImage::Format_RGB32);
  image_.fill(back_);
  picture_ = image_;
}

void PictureBox::CopyPixels(const QImage& from, QImage& to) {
  // Into the pixels `to` already owns when it can; a fresh image otherwise.
  if (to.size() != from.size() || to.format() != from.format() || to.bytesPerLine() != from.bytesPerLine() ||
      !to.isDetached()) {
    to = from.copy();
    return;
  }
  std::memcpy(to.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
  to.setDotsPerMeterX(from.dotsPerMeterX());
  to.setDotsPerMeterY(from.dotsPerMeterY());
}

void PictureBox::StoreBackground() {
  if (!alike_) CopyPixels(image_, picture_);
  alike_ = true;
  liveValid_ = false;
  live_.clear();
}

void PictureBox::Cls() {
  if (!alike_) {
    if (picture_.size() == image_.size()) {
      CopyPixels(picture_, image_);
      alike_ = true;
    } else {
      image_.fill(back_);
    }
  }
  liveValid_ = false;
  shownAll_ = false;
}

void PictureBox::Refresh() {
  if (shownAll_) {
    if (!changed_.isEmpty()) repaint(changed_);
  } else {
    repaint();
  }
  shownAll_ = true;
  changed_ = QRegion();
}

void PictureBox::DrawLive(const std::function<void(Canvas&)>& draw) {
  std::vector<CanvasOp> ops;
  {
    Canvas rec(image_, pen_, &ops);
    draw(rec);
  }
  // Which places differ from the pass the image holds: where a primitive
  // changed, both where it was and where it is now; within a polyline, only
  // the segments whose points moved.
  bool incremental = liveValid_ && picture_.size() == image_.size() && live_.size() == ops.size();
  QRegion dirty;
  for (size_t i = 0; incremental && i < ops.size(); ++i) {
    const CanvasOp &was = live_[i], &now = ops[i];
    if (was.kind != now.kind || was.points.size() != now.points.size()) {
      incremental = false;
      break;
    }
    if (now.kind == CanvasOp::kPolyline && was.pen.ForeColor == now.pen.ForeColor &&
        was.pen.DrawStyle == now.pen.DrawStyle && was.pen.DrawWidth == now.pen.DrawWidth) {
      const int n = static_cast<int>(now.points.size());
      int changedSegments = 0;
      for (int j = 1; j < n; ++j) {
        const size_t a = static_cast<size_t>(j - 1), b = static_cast<size_t>(j);
        if (was.points[a] == now.points[a] && was.points[b] == now.points[b]) continue;
        dirty += SegmentBox(was, j);
        dirty += SegmentBox(now, j);
        if (++changedSegments > 256) break;
      }
      // So many changes: clearing all of it is cheaper than the bookkeeping.
      if (changedSegments > 256) incremental = false;
      continue;
    }
    if (SameOp(was, now)) continue;
    dirty += was.box;
    dirty += now.box;
  }
  PenState replayPen;
  if (!incremental) {
    // The whole live layer again on the background.
    Cls();
    alike_ = false;
    {
      Canvas dc(image_, replayPen);
      for (const CanvasOp& op : ops) dc.Replay(op);
    }
    shownAll_ = false;
  } else {
    dirty &= QRegion(image_.rect());
    if (!dirty.isEmpty()) {
      // The changed places are drawn again on a spare image of the same size,
      // without a clip (a clip rasterises lines a little differently), and
      // only those places are copied into the picture.
      if (scratch_.size() != image_.size() || scratch_.format() != image_.format()) {
        scratch_ = QImage(image_.size(), image_.format());
      }
      const int bpp = image_.depth() / 8;
      const auto copyRects = [&](const QImage& from, QImage& to) {
        for (const QRect& r : dirty) {
          for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(to.scanLine(y) + r.left() * bpp, from.constScanLine(y) + r.left() * bpp,
                        static_cast<size_t>(r.width() * bpp));
          }
        }
      };
      copyRects(picture_, scratch_);
      {
        Canvas dc(scratch_, replayPen);
        const QRect bounds = dirty.boundingRect();
        for (const CanvasOp& op : ops) {
          if (!op.box.intersects(bounds) || !dirty.intersects(op.box)) continue;
          if (op.kind == CanvasOp::kPolyline) {
            dc.ReplaySegments(op, dirty);
          } else {
            dc.Replay(op);
          }
        }
      }
      copyRects(scratch_, image_);
      changed_ += dirty;
    }
    alike_ = false;
  }
  live_ = std::move(ops);
  liveValid_ = true;
}

void PictureBox::SetBackColor(QColor c) {
  back_ = c;
  picture_.fill(c);
  image_.fill(c);
  alike_ = true;
  liveValid_ = false;
  shownAll_ = false;
}

void PictureBox::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect r = e->rect();
  p.drawImage(r.topLeft(), image_, r);
}

void PictureBox::resizeEvent(QResizeEvent*) {
  // A new size starts from an empty background; the owner redraws.
  if (size() == image_.size()) return;
  image_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image_.fill(back_);
  picture_ = image_.copy();
  alike_ = true;
  liveValid_ = false;
  shownAll_ = false;
  if (Resized) Resized();
}

namespace {
int ButtonValue(Qt::MouseButtons b) {
  int v = 0;
  if (b & Qt::LeftButton) v |= 1;
  if (b & Qt::RightButton) v |= 2;
  if (b & Qt::MiddleButton) v |= 4;
  return v;
}
}  // namespace

void PictureBox::mousePressEvent(QMouseEvent* e) {
  if (MouseDown) MouseDown(ButtonValue(e->button()), e->position().x(), e->position().y());
}
void PictureBox::mouseMoveEvent(QMouseEvent* e) {
  if (MouseMove) MouseMove(ButtonValue(e->buttons()), e->position().x(), e->position().y());
}
void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
  if (MouseUp) MouseUp(ButtonValue(e->button()), e->position().x(), e->position().y());
}

QWidget* Labelled(const char* label, QWidget* control, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new QLabel(label, box));
  l->addWidget(control);
  return box;
}

Window::Window(const std::string& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Latin1(caption));
}

void Window::ShowModeless() {
  setModal(false);
  show();
  raise();
  activateWindow();
}

void Window::showEvent(QShowEvent* e) {
  if (!e->spontaneous() && (!placed_ || !WhollyOnMainScreen(*this))) {
    PlaceWindow(*this, anchor_.data());
    placed_ = true;
  }
  QDialog::showEvent(e);
}

void Window::ShowModal() {
  if (isVisible()) hide();
  exec();
}

}  // namespace qv
