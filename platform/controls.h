#pragma once
// Small controls on top of Qt widgets with the behaviour the windows rely on:
// a control's handler runs once each time its value changes, also when code
// sets the value, and not when the value set is the one it already has;
// buttons run theirs when clicked or pressed from code. Handlers are plain
// callables, named after the control and event by the window that owns them.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QRegion>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include "platform/canvas.h"
#include <functional>
#include <string>
#include <vector>

namespace qv {

using Handler = std::function<void()>;

QString Latin1(const std::string& s);
std::string Latin1(const QString& s);

class OptionButton : public QRadioButton {
 public:
  OptionButton(const std::string& caption, QWidget* parent, const std::string& tooltip = {});
  bool Value() const { return isChecked(); }
  // Selecting runs Click when the option was not selected yet.
  void SetValue(bool on);
  Handler Click;
};

// Values 0 unchecked, 1 checked, 2 greyed.
class CheckBox : public QCheckBox {
 public:
  CheckBox(const std::string& caption, QWidget* parent, const std::string& tooltip = {});
  int Value() const;
  void SetValue(int v);
  Handler Click;
};

class CommandButton : public QPushButton {
 public:
  CommandButton(const std::string& caption, QWidget* parent, const std::string& tooltip = {});
  // Runs Click as a user's click would.
  void Press() { click(); }
  Handler Click;
};

class TextBox : public QLineEdit {
 public:
  explicit TextBox(QWidget* parent, const std::string& text = {});
  std::string Text() const { return Latin1(text()); }
  void SetText(const std::string& s);
  Handler Change;
};

class Label : public QLabel {
 public:
  Label(const std::string& caption, QWidget* parent);
  std::string Caption() const { return Latin1(text()); }
  void SetCaption(const std::string& s) { setText(Latin1(s)); }
};

class Frame : public QGroupBox {
 public:
  Frame(const std::string& caption, QWidget* parent);
};

// A drop-down list. ListIndex -1 = nothing selected.
class ComboBox : public QComboBox {
 public:
  explicit ComboBox(QWidget* parent, const std::vector<std::string>& items = {});
  void AddItem(const std::string& s) { addItem(Latin1(s)); }
  std::string List(int i) const { return Latin1(itemText(i)); }
  int ListCount() const { return count(); }
  int ListIndex() const { return currentIndex(); }
  void SetListIndex(int i);
  std::string Text() const { return Latin1(currentText()); }
  Handler Click;
};

// A list box. ListIndex -1 = nothing selected.
class ListBox : public QListWidget {
 public:
  explicit ListBox(QWidget* parent, const std::vector<std::string>& items = {});
  void AddItem(const std::string& s) { addItem(Latin1(s)); }
  void Clear() { clear(); }
  std::string List(int i) const;
  int ListCount() const { return count(); }
  int ListIndex() const { return currentRow(); }
  void SetListIndex(int i);
  Handler Click;
};

class ProgressBar : public QProgressBar {
 public:
  explicit ProgressBar(QWidget* parent);
  int Value() const { return value(); }
  void SetValue(int v) { setValue(v); }
};

// Interval 0 or Enabled false: no ticks. Changing the interval of a running
// timer starts its period again.
class Timer {
 public:
  Timer();
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  Handler OnTimer;
  // Runs the handler as a tick would (tests).
  void Fire() { if (OnTimer) OnTimer(); }

 private:
  void Restart();
  QTimer timer_;
  bool enabled_ = false;
  int interval_ = 0;
};

// A status bar of text panels numbered from 1.
class PanelStatusBar : public QStatusBar {
 public:
  PanelStatusBar(QWidget* parent, int panels);
  void SetPanel(int i, const std::string& text);
  std::string Panel(int i) const;
  void SetPanelTip(int i, const std::string& tip);
  std::string PanelTip(int i) const;
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  QLabel* PanelLabel(int i) const;

 private:
  std::vector<QLabel*> panels_;
};

// A picture with two images: the persistent background (`Picture`) and the
// current image (`Image`) drawn on top of it. Cls returns the current image
// to the background.
class PictureBox : public QWidget {
 public:
  explicit PictureBox(QWidget* parent);
  // Direct access to the current image counts as drawing on all of it.
  QImage& Image() {
    Touched();
    return image_;
  }
  const QImage& Image() const { return image_; }
  const QImage& Picture() const { return picture_; }
  // Keeps the current image as the new background.
  void StoreBackground();
  void Cls();
  // Shows the image: only what the live layer changed since the last
  // showing, when nothing else was drawn in between.
  void Refresh();
  int ScaleWidth() const { return image_.width(); }
  int ScaleHeight() const { return image_.height(); }
  void SetBackColor(QColor c);
  QColor BackColor() const { return back_; }
  // Foreground colour, line style and width, font size: kept between passes.
  PenState& Pen() { return pen_; }
  // A drawing pass on the current image.
  std::unique_ptr<Canvas> Draw();
  // The live layer: the picture becomes the background with what `draw`
  // draws on it, exactly as after Cls and a drawing pass. When the previous
  // pass was a live one and nothing else touched the image since, only the
  // places where the two passes drew differently are drawn again.
  void DrawLive(const std::function<void(Canvas&)>& draw);

  std::function<void(int button, double x, double y)> MouseDown, MouseMove, MouseUp;
  // After a change of size, which leaves both images empty at the new size.
  std::function<void()> Resized;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void Touched() {
    liveValid_ = false;
    unshownAll_ = true;
  }
  // Both images afresh at `size`, filled with the back colour.
  void Blank(QSize size);
  QImage picture_, image_;
  QImage scratch_;  // where the changed places of a live pass are drawn again
  QColor back_ = Qt::white;
  PenState pen_;
  bool liveValid_ = false;  // image_ is picture_ with live_ drawn on it
  std::vector<CanvasItem> live_;
  QRegion unshown_;  // what changed since the last Refresh
  bool unshownAll_ = true;
};

// A control with its caption above it.
QWidget* Labelled(const char* label, QWidget* control, QWidget* parent);

// A window: created hidden on first use, hidden (not destroyed) when closed.
// It opens wholly on the main window's screen (platform/window_placement.h):
// the first time by the placement rule, later where the user left it unless
// that is no longer wholly on that screen.
class Window : public QDialog {
 public:
  explicit Window(const std::string& caption, QWidget* parent = nullptr);
  // Shows the window not modal and brings it to the front.
  void ShowModeless();
  // Shows the window not modal and returns once the window system shows it
  // and it is painted: a notice that must be seen before work that holds
  // up the program.
  void ShowNow();
  // Shows the window modal; returns when it is closed.
  void ShowModal();
  std::string Caption() const { return Latin1(windowTitle()); }
  // The main-window button the window opens over; none: centred on the main window.
  void SetAnchor(QWidget* button) { anchor_ = button; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPointer<QWidget> anchor_;
  bool placed_ = false;
};

}  // namespace qv
