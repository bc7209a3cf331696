/*
 * Builds the three menus of the bar and keeps each action by its command number, so the window
 * reaches it through Action and the Set methods. A triggered item emits Command with its number.
 * Recent projects are inserted as numbered actions before the placeholder and emit RecentChosen
 * with their path. SetIdle and SetRecent share idle_, so recent entries built during a run start
 * out grey.
 */
#include "app/main_menu.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "app/control_ids.h"

namespace quarvix {

using namespace command;

MainMenu::MainMenu(QMenuBar* bar, QObject* parent) : QObject(parent) {
  project_ = bar->addMenu(QStringLiteral("&Project"));
  Add(project_, "&New", kNew)->setShortcut(QKeySequence::New);
  Add(project_, "&Open ...", kOpen)->setShortcut(QKeySequence::Open);
  Add(project_, "&Save", kSave)->setShortcut(QKeySequence::Save);
  Add(project_, "Save &as ...", kSaveAs);
  project_->addSeparator();
  recentPlace_ = Add(project_, "Recent project", kRecent);
  recentPlace_->setEnabled(false);
  project_->addSeparator();
  Add(project_, "&Preferences ...", kPreferences);
  project_->addSeparator();
  Add(project_, "E&xit", kExit);

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  // Both zoom items sit in one exclusive group, so checking one unchecks the other.
  auto* zoom = new QActionGroup(this);
  for (QAction* action :
       {Add(view, "&Actual Size", kActualSize), Add(view, "&Fit to window", kFitToWindow)}) {
    action->setCheckable(true);
    zoom->addAction(action);
  }

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  Add(help, "&Quick Start", kQuickStart);
  Add(help, "&Content", kContent)->setShortcut(QKeySequence::HelpContents);
  help->addSeparator();
  Add(help, "&About", kAbout);
}

QAction* MainMenu::Add(QMenu* menu, const char* text, int command) {
  QAction* action = menu->addAction(QString::fromLatin1(text));
  action->setProperty("commandId", command);
  actions_[command] = action;
  // The placeholder emits nothing, since each real recent entry connects its own RecentChosen.
  if (command != kRecent)
    connect(action, &QAction::triggered, this, [this, command] { Q_EMIT Command(command); });
  return action;
}

QAction* MainMenu::Action(int command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

void MainMenu::SetRecent(const std::vector<std::string>& paths) {
  // Old entries are deleted before the new ones are built, so each call replaces the list instead
  // of adding to it.
  qDeleteAll(recentActions_);
  recentActions_.clear();
  int number = 1;
  for (const std::string& path : paths) {
    const QString text = QString::fromStdString(path);
    // An ampersand in the path is doubled so that it shows instead of marking a mnemonic; the
    // first entry gets "&1", which makes 1 its key.
    auto* action = new QAction(
        QStringLiteral("&%1 %2").arg(number).arg(QString(text).replace("&", "&&")), project_);
    // Entries are numbered upward from kRecent: the third path gets kRecent + 2.
    action->setProperty("commandId", kRecent + number - 1);
    action->setEnabled(idle_);
    connect(action, &QAction::triggered, this, [this, text] { Q_EMIT RecentChosen(text); });
    project_->insertAction(recentPlace_, action);
    recentActions_.append(action);
    ++number;
  }
  // The placeholder shows, greyed, only while the list is empty.
  recentPlace_->setVisible(recentActions_.isEmpty());
}

void MainMenu::SetIdle(bool idle, bool saveEnabled) {
  idle_ = idle;
  for (int command : {kNew, kOpen, kSaveAs, kPreferences}) actions_[command]->setEnabled(idle);
  actions_[kSave]->setEnabled(idle && saveEnabled);
  for (QAction* action : recentActions_) action->setEnabled(idle);
}

void MainMenu::SetSaveEnabled(bool enabled) {
  actions_[kSave]->setEnabled(enabled);
}

void MainMenu::SetZoom(int zoom) {
  actions_[zoom == 1 ? kActualSize : kFitToWindow]->setChecked(true);
}

}  // namespace quarvix
