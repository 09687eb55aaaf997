#pragma once
// Widget tests need one QApplication for the whole test program.

#include <QApplication>

namespace qv::testing {

inline QApplication& EnsureQtApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "qv-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace qv::testing
