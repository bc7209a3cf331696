#include "app/application.h"

#include <QMetaObject>

#include "session/job_objects.h"

namespace quarvix {

Application::Application(const WindowServices& services) : services_(services) {}

Application::~Application() = default;

bool Application::InitInstance(const QStringList& arguments) {
  jobState_ = NewJobState();
  if (!jobState_) return false;
  services_.jobState = jobState_.get();
  window_ = std::make_unique<MainWindow>(services_);
  window_->show();
  // Once the window is up, so that any message about them has it as owner.
  if (!arguments.isEmpty()) {
    QMetaObject::invokeMethod(
        window_.get(), [window = window_.get(), arguments] { window->OpenArguments(arguments); },
        Qt::QueuedConnection);
  }
  return true;
}

}  // namespace quarvix
