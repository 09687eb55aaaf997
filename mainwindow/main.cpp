/*
 * Starts Qt and the default dialogs, then builds the state before the registry that refers to it,
 * loads and shows the main window and runs Qt's event loop.
 */
#include <QApplication>
#include <memory>

#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qv::InstallDefaultDialogs();
  auto state = std::make_unique<qv::State>();
  qv::ProgramForms forms(*state);
  qv::Form1& main = forms.form1();
  main.Form_Load();
  main.show();
  return app.exec();
}
