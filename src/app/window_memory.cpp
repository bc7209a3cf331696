/*
 * Keeps the window's geometry, column share and preview zoom in an INI-format QSettings file. Load
 * accepts only values that make sense and otherwise keeps the "not stored" defaults. Save writes
 * only the values that are set.
 */
#include "app/window_memory.h"

#include <QSettings>

#include "platform/app_folders.h"

namespace quarvix {

QString WindowMemory::Path() {
  return QString::fromStdString(AppFilePath("window.ini").string());
}

WindowMemory WindowMemory::Load() {
  const QSettings file(Path(), QSettings::IniFormat);
  WindowMemory memory;
  memory.geometry = file.value(QStringLiteral("window/geometry")).toByteArray();
  bool ok = false;
  const double share = file.value(QStringLiteral("window/columnShare")).toDouble(&ok);
  // A missing, unreadable or out-of-range share leaves the default of -1.
  if (ok && share >= 0 && share <= 1) memory.columnShare = share;
  const int zoom = file.value(QStringLiteral("preview/zoom")).toInt(&ok);
  // Only 1 and 2 are accepted. Anything else leaves 0, meaning "not stored".
  if (ok && (zoom == 1 || zoom == 2)) memory.zoom = zoom;
  return memory;
}

bool WindowMemory::Save() const {
  QSettings file(Path(), QSettings::IniFormat);
  file.setValue(QStringLiteral("window/geometry"), geometry);
  // Values that are not set are left out, so a value stored in the file earlier stays there.
  if (columnShare >= 0) file.setValue(QStringLiteral("window/columnShare"), columnShare);
  if (zoom != 0) file.setValue(QStringLiteral("preview/zoom"), zoom);
  // The data is synced before the status is read, so that write errors show up in the result.
  file.sync();
  return file.status() == QSettings::NoError;
}

}  // namespace quarvix
