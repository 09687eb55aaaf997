#include "platform/controls.h"

#include "platform/window_placement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <cstring>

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
  Blank(QSize(1, 1));
}

namespace {

bool SameLayout(const QImage& a, const QImage& b) {
  return a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine();
}

// Into the pixels `to` already owns when it can: a picture is copied on
// every clear.
void CopyPixels(const QImage& from, QImage& to) {
  if (!SameLayout(from, to) || !to.isDetached()) {
    to = from.copy();
    return;
  }
  std::memcpy(to.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
  to.setDotsPerMeterX(from.dotsPerMeterX());
  to.setDotsPerMeterY(from.dotsPerMeterY());
}

// One place within two images of the same layout.
void CopyRect(const QRect& r, const QImage& from, QImage& to) {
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

// The places of the segments whose points moved between two drawings of one
// polyline with as many points: a sweep moves a few points at a time, and
// the box of the whole line would be its whole graph.
void AddMovedSegments(const QPolygon& was, const QPolygon& now, int margin, std::vector<QRect>& places) {
  const int n = static_cast<int>(now.size());
  for (int i = 0; i < n; ++i) {
    if (was[i] == now[i]) continue;
    // A run of moved points (short gaps included); its segments reach one point further each way.
    int last = i;
    for (int j = i + 1; j < n && j <= last + 3; ++j) {
      if (was[j] != now[j]) last = j;
    }
    const int from = std::max(0, i - 1), to = std::min(n - 1, last + 1);
    for (const QPolygon* p : {&was, &now}) {
      QRect box(p->at(from), QSize(1, 1));
      for (int k = from + 1; k <= to; ++k) box |= QRect(p->at(k), QSize(1, 1));
      places.push_back(box.adjusted(-margin, -margin, margin, margin));
    }
    i = last;
  }
}

// Where two passes' items drew differently: each item is set against the
// one in the same place of the other pass.
std::vector<QRect> ChangedPlaces(const std::vector<CanvasItem>& was, const std::vector<CanvasItem>& now) {
  std::vector<QRect> places;
  for (size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
    const CanvasItem* a = i < was.size() ? &was[i] : nullptr;
    const CanvasItem* b = i < now.size() ? &now[i] : nullptr;
    if (a && b && *a == *b) continue;
    if (a && b && a->kind == CanvasItem::kPolyline && b->kind == CanvasItem::kPolyline && a->pen == b->pen &&
        a->points.size() == b->points.size()) {
      AddMovedSegments(a->points, b->points, std::max<int>(1, b->pen.DrawWidth) + 1, places);
      continue;
    }
    if (a) places.push_back(a->box);
    if (b) places.push_back(b->box);
  }
  return places;
}

// The parts of `places` within `bounds`, those that overlap joined: a
// moved stretch of a trace and the tick on it make one place.
std::vector<QRect> Within(std::vector<QRect> places, const QRect& bounds) {
  std::vector<QRect> out;
  for (QRect r : places) {
    r &= bounds;
    if (r.isEmpty()) continue;
    // Join with any it overlaps, again until none does.
    for (size_t i = 0; i < out.size();) {
      if (out[i].intersects(r)) {
        r |= out[i];
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
      } else {
        ++i;
      }
    }
    out.push_back(r);
  }
  return out;
}

// Draws an item again for the places `rects` (within `bounds`).
// Of a solid line, only the stretches whose segments meet them, each with
// one more segment at either end: the painter puts each segment of a solid
// line on its own, and the ends of such a stretch lie in segments that meet
// no place, so within the places the pixels are those of the whole line.
void PaintAgain(QPainter& p, const CanvasItem& item, const std::vector<QRect>& rects, const QRect& bounds) {
  const QPolygon& pts = item.points;
  const int n = static_cast<int>(pts.size());
  if (item.kind != CanvasItem::kPolyline || item.pen.DrawStyle != 0 || n < 8) {
    Canvas::Paint(p, item);
    return;
  }
  const int m = std::max<int>(1, item.pen.DrawWidth) + 1;
  const auto meets = [&](int j) {  // the segment from point j - 1 to point j
    const QPoint a = pts[j - 1], b = pts[j];
    const int x0 = std::min(a.x(), b.x()) - m, x1 = std::max(a.x(), b.x()) + m;
    const int y0 = std::min(a.y(), b.y()) - m, y1 = std::max(a.y(), b.y()) + m;
    const auto meetsRect = [&](const QRect& r) {
      return x1 >= r.left() && x0 <= r.right() && y1 >= r.top() && y0 <= r.bottom();
    };
    return meetsRect(bounds) && std::any_of(rects.begin(), rects.end(), meetsRect);
  };
  CanvasItem stretch = item;
  for (int j = 1; j < n; ++j) {
    if (!meets(j)) continue;
    int last = j;
    while (last + 1 < n && meets(last + 1)) ++last;
    const int from = std::max(0, j - 2), to = std::min(n - 1, last + 1);
    stretch.points = QPolygon(pts.mid(from, to - from + 1));
    Canvas::Paint(p, stretch);
    j = last + 1;
  }
}

}  // namespace

void PictureBox::Blank(QSize size) {
  image_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image_.setDotsPerMeterX(kCanvasDotsPerMeter);
  image_.setDotsPerMeterY(kCanvasDotsPerMeter);
  image_.fill(back_);
  picture_ = image_.copy();
  liveValid_ = false;
  live_.clear();
  unshownAll_ = true;
}

std::unique_ptr<Canvas> PictureBox::Draw() {
  Touched();
  return std::make_unique<Canvas>(image_, pen_);
}

void PictureBox::StoreBackground() {
  CopyPixels(image_, picture_);
  liveValid_ = false;
  live_.clear();
}

void PictureBox::Cls() {
  CopyPixels(picture_, image_);
  Touched();
}

void PictureBox::Refresh() {
  // A hidden picture is painted whole when it shows: nothing to gather.
  if (isVisible()) {
    if (unshownAll_) {
      repaint();
    } else if (!unshown_.isEmpty()) {
      repaint(unshown_);
    }
  }
  unshown_ = QRegion();
  unshownAll_ = false;
}

void PictureBox::DrawLive(const std::function<void(Canvas&)>& draw) {
  std::vector<CanvasItem> items;
  items.reserve(live_.size());
  {
    Canvas rec(image_, pen_, &items);
    draw(rec);
  }
  if (!liveValid_ || !SameLayout(picture_, image_)) {
    // The whole live layer again on the background.
    Cls();
    QPainter p(&image_);
    for (const CanvasItem& item : items) Canvas::Paint(p, item);
  } else if (const std::vector<QRect> rects = Within(ChangedPlaces(live_, items), image_.rect()); !rects.empty()) {
    // The changed places are drawn again on a spare image, from the
    // background up with every item that meets them, unclipped (the painter
    // draws a line cut by a clip a little differently), and only those
    // places are copied into the picture.
    if (!SameLayout(scratch_, image_)) {
      scratch_ = QImage(image_.size(), image_.format());
      scratch_.setDotsPerMeterX(kCanvasDotsPerMeter);
      scratch_.setDotsPerMeterY(kCanvasDotsPerMeter);
    }
    QRect bounds;
    for (const QRect& r : rects) bounds |= r;
    for (const QRect& r : rects) CopyRect(r, picture_, scratch_);
    {
      QPainter p(&scratch_);
      for (const CanvasItem& item : items) {
        if (item.box.intersects(bounds) &&
            std::any_of(rects.begin(), rects.end(), [&item](const QRect& r) { return item.box.intersects(r); })) {
          PaintAgain(p, item, rects, bounds);
        }
      }
    }
    for (const QRect& r : rects) CopyRect(r, scratch_, image_);
    for (const QRect& r : rects) unshown_ += r;
  }
  live_ = std::move(items);
  liveValid_ = true;
}

void PictureBox::SetBackColor(QColor c) {
  back_ = c;
  picture_.fill(c);
  image_.fill(c);
  liveValid_ = false;
  live_.clear();
  unshownAll_ = true;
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
  Blank(size());
  // The owner's redraw is shown with the rest of the window: painted now,
  // in the middle of the change of size, it leaves the places the picture
  // gives back to the window unpainted, showing a strip of the old picture.
  setUpdatesEnabled(false);
  if (Resized) Resized();
  setUpdatesEnabled(true);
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

namespace {

// Ends a wait at the first exposure of a window, once it has been handled
// (the window painted).
class ExposureWait : public QObject {
 public:
  ExposureWait(QWindow* window, QEventLoop& loop) : loop_(loop) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Expose) QTimer::singleShot(0, &loop_, &QEventLoop::quit);
    return false;
  }

 private:
  QEventLoop& loop_;
};

// A window system that never shows the window (the program minimised) does
// not hold up the caller longer than this.
constexpr int kExposureWaitMs = 1000;

}  // namespace

void Window::ShowNow() {
  ShowModeless();
  QWindow* w = windowHandle();
  if (w && !w->isExposed()) {
    QEventLoop loop;
    ExposureWait wait(w, loop);
    QTimer::singleShot(kExposureWaitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  repaint();
  // What the window system has asked for meanwhile (other windows' places
  // uncovered) is painted too, and the drawing reaches the screen.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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
