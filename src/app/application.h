// The application object: creates the job structures that every stamping job and the preview
// share, then opens the main window.
#pragma once

#include <QStringList>
#include <memory>

#include "app/main_window.h"

namespace quarvix {

class Application {
 public:
  // The services the window uses; the job structures are the application's own.
  explicit Application(const WindowServices& services);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Creates the job structures and shows the main window, which then takes `arguments` (files
  // to list, or a project to open). False, and no window, when the frame buffers cannot be had.
  bool InitInstance(const QStringList& arguments);
  MainWindow* Window() const { return window_.get(); }

 private:
  WindowServices services_;
  std::unique_ptr<JobState> jobState_;
  // After the job structures, so that it goes first.
  std::unique_ptr<MainWindow> window_;
};

}  // namespace quarvix
