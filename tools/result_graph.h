#pragma once
// The power tests' result graph: up to two elements of points drawn against
// explicit ranges, with their names when asked. The program's and the
// library's P1dB and AM-to-PM windows use it alike.

#include <QColor>
#include <QWidget>
#include <string>
#include <vector>

#include "tools/power_core.h"

namespace qv {

class ResultGraph : public QWidget, public ResultPlot {
 public:
  explicit ResultGraph(QWidget* parent);
  void Clear() override;
  void SetCaptions(const std::string& x, const std::string& y) override;
  void SetRange(double xmin, double xmax, double ymin, double ymax) override;
  void SetElement(int element, Rgb colour, const std::string& name) override;
  void SetElement(int element, QColor colour, const std::string& name);
  void ShowNames(bool on) override;
  void Plot(int element, double x, double y) override;

  struct Element {
    QColor colour = Qt::blue;
    std::string name;
    std::vector<QPointF> points;
  };
  const std::vector<Element>& Elements() const { return elements_; }
  double XMin() const { return xmin_; }
  double XMax() const { return xmax_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string xCaption_, yCaption_;
  double xmin_ = 0, xmax_ = 1, ymin_ = 0, ymax_ = 1;
  bool showNames_ = false;
  std::vector<Element> elements_;
};

}  // namespace qv
