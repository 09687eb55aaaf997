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
  picture_ = image_.copy();
  FitTiles();
  unshown_.AddAll();
}

void PictureBox::FitTiles() {
  if (differs_.Size() != image_.size()) {
    // What differed before cannot be told apart at the new size.
    const bool any = !differs_.Empty();
    differs_.Reset(image_.size());
    if (any) differs_.AddAll();
  }
  if (unshown_.Size() != image_.size()) {
    unshown_.Reset(image_.size());
    unshown_.AddAll();
  }
}

bool PictureBox::SameLayout(const QImage& a, const QImage& b) {
  return a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine();
}

void PictureBox::CopyPixels(const QImage& from, QImage& to) {
  // Into the pixels `to` already owns when it can; a fresh image otherwise.
  if (!SameLayout(from, to) || !to.isDetached()) {
    to = from.copy();
    return;
  }
  std::memcpy(to.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
  to.setDotsPerMeterX(from.dotsPerMeterX());
  to.setDotsPerMeterY(from.dotsPerMeterY());
}

void PictureBox::CopyRect(const QRect& r, const QImage& from, QImage& to) {
  const int bpp = from.depth() / 8;
  const qsizetype stride = from.bytesPerLine();
  const size_t width = static_cast<size_t>(r.width() * bpp);
  const uchar* src = from.constBits();
  uchar* dst = to.bits();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const qsizetype at = y * stride + r.left() * bpp;
    std::memcpy(dst + at, src + at, width);
  }
}

void PictureBox::CopyTiles(const TileSet& tiles, const QImage& from, QImage& to) {
  if (tiles.IsAll() || !SameLayout(from, to)) {
    CopyPixels(from, to);
    return;
  }
  tiles.ForEachRunOf([&](const QRect& r) { CopyRect(r, from, to); });
  to.setDotsPerMeterX(from.dotsPerMeterX());
  to.setDotsPerMeterY(from.dotsPerMeterY());
}

std::unique_ptr<Canvas> PictureBox::Draw() {
  FitTiles();
  liveValid_ = false;
  unshown_.AddAll();
  return std::make_unique<Canvas>(image_, pen_, nullptr, &differs_);
}

void PictureBox::StoreBackground() {
  FitTiles();
  if (!differs_.Empty()) CopyTiles(differs_, image_, picture_);
  differs_.Clear();
  liveValid_ = false;
  live_.clear();
}

void PictureBox::Cls() {
  FitTiles();
  if (!differs_.Empty()) {
    if (SameLayout(picture_, image_)) {
      CopyTiles(differs_, picture_, image_);
      differs_.Clear();
    } else {
      image_.fill(back_);
    }
  }
  liveValid_ = false;
  unshown_.AddAll();
}

void PictureBox::Refresh() {
  FitTiles();
  // A hidden picture is painted whole when it shows: nothing to gather.
  if (!isVisible()) {
    unshown_.Clear();
    return;
  }
  if (unshown_.IsAll()) {
    repaint();
  } else if (!unshown_.Empty()) {
    repaint(unshown_.Region());
  }
  unshown_.Clear();
}

namespace {

// Whether two recorded passes draw the same polyline pen.
bool SamePen(const PenState& a, const PenState& b) {
  return a.ForeColor == b.ForeColor && a.DrawStyle == b.DrawStyle && a.DrawWidth == b.DrawWidth;
}

// Adds the places of the segments whose points moved between two recordings
// of one polyline (same pen, same number of points); false when there are so
// many that clearing all of it is cheaper than the bookkeeping.
bool AddMovedSegments(const CanvasOp& was, const CanvasOp& now, RectSet& tiles) {
  constexpr int kMostSegments = 256;
  constexpr int kBlock = 64;  // points compared in one go
  const int n = static_cast<int>(now.points.size());
  const QPoint *a = was.points.data(), *b = now.points.data();
  int moved = 0, lastAdded = 0;
  const auto add = [&](int j) {
    if (j < 1 || j >= n || j == lastAdded) return;
    tiles.Add(SegmentBox(was, j));
    tiles.Add(SegmentBox(now, j));
    lastAdded = j;
    ++moved;
  };
  for (int first = 0; first < n; first += kBlock) {
    const int count = std::min(kBlock, n - first);
    if (std::memcmp(a + first, b + first, static_cast<size_t>(count) * sizeof(QPoint)) == 0) continue;
    for (int i = first; i < first + count; ++i) {
      if (a[i] == b[i]) continue;
      add(i);  // the segment that ends at point i and the one that starts there
      add(i + 1);
      if (moved > kMostSegments) return false;
    }
  }
  return true;
}

}  // namespace

void PictureBox::DrawLive(const std::function<void(Canvas&)>& draw) {
  FitTiles();
  std::vector<CanvasOp> ops;
  ops.reserve(live_.size());
  {
    Canvas rec(image_, pen_, &ops);
    draw(rec);
  }
  // Which places differ from the pass the image holds: where a primitive
  // changed, both where it was and where it is now; within a polyline, only
  // the segments whose points moved.
  bool incremental = liveValid_ && SameLayout(picture_, image_);
  if (redraw_.Size() != image_.size()) {
    redraw_.Reset(image_.size());
  } else {
    redraw_.Clear();
  }
  // Each primitive is set against one of the last pass: first those in the
  // same place counted from the start and from the end, then, in between,
  // the next of the same kind (and the same arrays) a few places on. A
  // primitive that comes or goes (the sweep cursors at the end of a sweep,
  // the tick, a marker turned on) leaves the others paired. What is left
  // unpaired changed where it is or was.
  const size_t nWas = incremental ? live_.size() : 0, nNow = ops.size();
  const auto alike = [](const CanvasOp& a, const CanvasOp& b) {
    return a.kind == b.kind && (a.kind != CanvasOp::kPolyline || a.source == b.source);
  };
  size_t head = 0, tail = 0;
  while (head < std::min(nWas, nNow) && alike(live_[head], ops[head])) ++head;
  while (tail < std::min(nWas, nNow) - head && alike(live_[nWas - 1 - tail], ops[nNow - 1 - tail])) ++tail;
  pairOf_.assign(nNow, -1);
  wasPaired_.assign(nWas, 0);
  for (size_t i = 0; i < head; ++i) pairOf_[i] = static_cast<int>(i), wasPaired_[i] = 1;
  for (size_t i = 0; i < tail; ++i) {
    pairOf_[nNow - 1 - i] = static_cast<int>(nWas - 1 - i);
    wasPaired_[nWas - 1 - i] = 1;
  }
  constexpr size_t kLook = 8;
  for (size_t i = head, next = head; i < nNow - tail && next < nWas - tail; ++i) {
    for (size_t j = next; j < std::min(next + kLook, nWas - tail); ++j) {
      if (!alike(live_[j], ops[i])) continue;
      pairOf_[i] = static_cast<int>(j);
      wasPaired_[j] = 1;
      next = j + 1;
      break;
    }
  }
  const auto partner = [&](size_t i) -> CanvasOp* { return pairOf_[i] < 0 ? nullptr : &live_[pairOf_[i]]; };
  // Polylines of logged arrays: only the points written since the last pass
  // are compared.
  const bool plainDevice = Canvas::PlainDevice(image_);
  followed_.assign(nNow, 0);
  for (size_t i = 0; i < nNow; ++i) {
    CanvasOp* before = incremental ? partner(i) : nullptr;
    followed_[i] = ResolvePolyline(ops[i], before, before ? &redraw_ : nullptr, plainDevice);
    if (incremental && !before) redraw_.Add(ops[i].box);
  }
  for (size_t j = 0; incremental && j < nWas; ++j) {
    if (!wasPaired_[j]) redraw_.Add(live_[j].box);
  }
  for (size_t i = 0; incremental && i < nNow; ++i) {
    const CanvasOp* before = partner(i);
    if (followed_[i] || !before) continue;
    const CanvasOp &was = *before, &now = ops[i];
    if (was.points.size() != now.points.size()) {
      incremental = false;
      break;
    }
    if (now.kind == CanvasOp::kPolyline && SamePen(was.pen, now.pen)) {
      incremental = AddMovedSegments(was, now, redraw_);
      continue;
    }
    // A group kept from the pass before drew the same; one recorded again
    // changed only where its primitives did.
    if (now.kind == CanvasOp::kGroup && was.group->ops.size() == now.group->ops.size()) {
      if (was.group == now.group) continue;
      for (size_t k = 0; k < now.group->ops.size(); ++k) {
        const CanvasOp &a = was.group->ops[k], &b = now.group->ops[k];
        if (SameOp(a, b)) continue;
        redraw_.Add(a.box);
        redraw_.Add(b.box);
      }
      continue;
    }
    if (SameOp(was, now)) continue;
    redraw_.Add(was.box);
    redraw_.Add(now.box);
  }
  PenState replayPen;
  if (!incremental) {
    // The whole live layer again on the background.
    Cls();
    {
      Canvas dc(image_, replayPen, nullptr, &differs_);
      for (const CanvasOp& op : ops) dc.Replay(op);
    }
    unshown_.AddAll();
  } else if (!redraw_.Empty()) {
    // Each changed place is cleared to the background and what meets it is
    // drawn again straight into the picture, cut to the place. Where some of
    // it takes the painter (which draws lines a little differently within a
    // clip), that place is drawn again whole on a spare image of the same
    // size instead, and only the place is copied into the picture.
    const auto replay = [](Canvas& dc, const CanvasOp& op, const QRect& place, auto& self) -> void {
      const QRect& box = op.box;
      if (box.right() < place.left() || box.left() > place.right() || box.bottom() < place.top() ||
          box.top() > place.bottom()) {
        return;
      }
      if (op.kind == CanvasOp::kPolyline) {
        dc.ReplaySegments(op, place);
      } else if (op.kind == CanvasOp::kGroup) {
        for (const CanvasOp& each : op.group->ops) self(dc, each, place, self);
      } else {
        dc.Replay(op);
      }
    };
    Canvas dc(image_, replayPen);
    redraw_.ForEach([&](const QRect& r) {
      CopyRect(r, picture_, image_);
      dc.DrawOnlyWithin(&r);
      for (const CanvasOp& op : ops) replay(dc, op, r, replay);
      dc.DrawOnlyWithin(nullptr);
      if (!dc.Missed()) return;
      if (!SameLayout(scratch_, image_)) scratch_ = QImage(image_.size(), image_.format());
      CopyRect(r, picture_, scratch_);
      {
        PenState spare;
        Canvas whole(scratch_, spare);
        for (const CanvasOp& op : ops) replay(whole, op, r, replay);
      }
      CopyRect(r, scratch_, image_);
    });
    redraw_.ForEach([this](const QRect& r) {
      differs_.Add(r);
      unshown_.Add(r);
    });
  }
  live_ = std::move(ops);
  liveValid_ = true;
}

void PictureBox::SetBackColor(QColor c) {
  back_ = c;
  picture_.fill(c);
  image_.fill(c);
  FitTiles();
  differs_.Clear();
  liveValid_ = false;
  unshown_.AddAll();
}

void PictureBox::paintEvent(QPaintEvent* e) {
  // Only the places asked for: the bounding box of a few scattered changes
  // can be most of the picture.
  QPainter p(this);
  for (const QRect& r : e->region()) p.drawImage(r.topLeft(), image_, r);
}

void PictureBox::resizeEvent(QResizeEvent*) {
  // A new size starts from an empty background; the owner redraws.
  if (size() == image_.size()) return;
  image_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image_.fill(back_);
  picture_ = image_.copy();
  differs_.Reset(image_.size());
  liveValid_ = false;
  unshown_.Reset(image_.size());
  unshown_.AddAll();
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
