/*
 * Reads the recent projects from the user's settings when constructed, and writes the whole list
 * back on each Add; the ordering and the removal of duplicates are left to AddRecentProject.
 */
#include "app/recent_list.h"

#include <QSettings>

#include "settings/recent_projects.h"

namespace quarvix {
namespace {

constexpr char kGroup[] = "Recent File List";

// Keys are numbered from one: index 0 is "File1".
QString Key(size_t index) {
  return QStringLiteral("File%1").arg(index + 1);
}

}  // namespace

RecentList::RecentList() {
  QSettings profile(QStringLiteral("Norvane"), QStringLiteral("Quarvix"));
  profile.beginGroup(QLatin1String(kGroup));
  std::vector<std::string> stored;
  for (size_t i = 0; i < kRecentProjectCount; ++i) {
    const QString path = profile.value(Key(i)).toString();
    if (!path.isEmpty()) stored.push_back(path.toStdString());
  }
  // Added oldest first, so the most recent ends up first and duplicates go.
  for (auto it = stored.rbegin(); it != stored.rend(); ++it) AddRecentProject(entries_, *it);
}

void RecentList::Add(const std::string& path) {
  AddRecentProject(entries_, path);
  QSettings profile(QStringLiteral("Norvane"), QStringLiteral("Quarvix"));
  profile.beginGroup(QLatin1String(kGroup));
  for (size_t i = 0; i < kRecentProjectCount; ++i) {
    if (i < entries_.size())
      profile.setValue(Key(i), QString::fromStdString(entries_[i]));
    else
      profile.remove(Key(i));
  }
}

}  // namespace quarvix
