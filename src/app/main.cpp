// quarvix: the desktop window. Files given on the command line join the list; a .zelo project
// given there opens.
#include <QApplication>
#include <csignal>
#include <cstdio>

#include "app/app_icon.h"
#include "app/application.h"
#include "app/desktop_notifier.h"
#include "app/qt_shell_services.h"
#include "platform/memory_tuning.h"
#include "platform/power_off.h"
#include "session/hardware_probes.h"

int main(int argc, char** argv) {
  // As in quarvix-cli: frame-sized blocks go back to the system when freed, and a file-size
  // limit or a closed pipe is a write error with its message, not the end of the window.
  quarvix::KeepLargeBlocksOutOfTheHeap();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Norvane"));
  QApplication::setApplicationName(QStringLiteral("Quarvix"));
  QApplication::setWindowIcon(quarvix::AppIcon());
  // The installed desktop entry: its name and icon for the window on Wayland.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.norvane.Quarvix"));
  quarvix::QtShellServices shell;
  quarvix::SystemPowerOff powerOff;
  quarvix::DbusNotifier notifier;
  quarvix::WindowServices services;
  services.powerOff = &powerOff;
  services.shell = &shell;
  services.notifier = &notifier;
  // The drivers are asked while the window opens, so Preferences and the first run find the
  // answers ready; a driver that hangs only costs the probe's time limit.
  services.probes = quarvix::StartHardwareProbes();
  quarvix::Application app(services);
  if (!app.InitInstance(QApplication::arguments().mid(1))) {
    std::fputs("quarvix: not enough memory for the frame buffers\n", stderr);
    return 1;
  }
  return QApplication::exec();
}
