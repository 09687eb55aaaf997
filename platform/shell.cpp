/*
 * Opens a file in the desktop's default viewer, or, once a handler is set, passes the path to that
 * handler instead and opens nothing.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace qv {

namespace {
// A function-local static, so it exists at first use; while it stays empty, ShellOpen goes to the
// desktop.
std::function<void(const std::filesystem::path&)>& Handler() {
  static std::function<void(const std::filesystem::path&)> h;
  return h;
}
}  // namespace

void SetShellOpenHandler(std::function<void(const std::filesystem::path&)> handler) {
  Handler() = std::move(handler);
}

void ShellOpen(const std::filesystem::path& file) {
  if (Handler()) {
    Handler()(file);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace qv
