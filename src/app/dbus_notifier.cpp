#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

#include "app/desktop_notifier.h"

namespace quarvix {

void DbusNotifier::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  const QString service = QStringLiteral("org.freedesktop.Notifications");
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
  // server's default).
  call << QStringLiteral("Quarvix") << 0u << QStringLiteral("quarvix") << summary << body
       << QStringList() << QVariantMap() << -1;
  // Not waited for: without a notification service the bus answers with an error nobody reads.
  bus.asyncCall(call);
}

}  // namespace quarvix
