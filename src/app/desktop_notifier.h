// A note on the desktop when a batch has ended, for a user who has turned to other work.
#pragma once

#include <QString>

namespace quarvix {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shows a note, or nothing where the desktop has no notification service; never waits.
  virtual void Notify(const QString& summary, const QString& body) = 0;
};

// The freedesktop.org notification service on the session bus (org.freedesktop.Notifications).
class DbusNotifier : public DesktopNotifier {
 public:
  void Notify(const QString& summary, const QString& body) override;
};

}  // namespace quarvix
