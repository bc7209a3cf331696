// The main window's menu: "Project", "View" and "Help", each item tagged with its command
// number, and the recent projects in place of "Recent project".
#pragma once

#include <QObject>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace quarvix {

class MainMenu : public QObject {
  Q_OBJECT

 public:
  explicit MainMenu(QMenuBar* bar, QObject* parent = nullptr);

  QAction* Action(int command) const;
  QList<QAction*> RecentActions() const { return recentActions_; }
  void SetRecent(const std::vector<std::string>& paths);
  // While a batch runs the project commands are grey; when idle, "Save" follows `saveEnabled`.
  void SetIdle(bool idle, bool saveEnabled);
  void SetSaveEnabled(bool enabled);
  // Checks "Actual Size" for zoom 1, else "Fit to window".
  void SetZoom(int zoom);

 Q_SIGNALS:
  void Command(int command);
  void RecentChosen(const QString& path);

 private:
  QAction* Add(QMenu* menu, const char* text, int command);

  QMenu* project_;
  QAction* recentPlace_;
  std::map<int, QAction*> actions_;
  QList<QAction*> recentActions_;
  bool idle_ = true;
};

}  // namespace quarvix
