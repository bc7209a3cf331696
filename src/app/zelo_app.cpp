#include "app/zelo_app.h"

#include <QMetaObject>

#include "session/job_objects.h"

namespace quarvix {

CZeloApp::CZeloApp(const WindowServices& services) : services_(services) {}

CZeloApp::~CZeloApp() = default;

bool CZeloApp::InitInstance(const QStringList& arguments) {
  jobState_ = NewJobState();
  if (!jobState_) return false;
  services_.jobState = jobState_.get();
  window_ = std::make_unique<CZeloDlg>(services_);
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
