// The real file dialogs, folder chooser and help window.
#pragma once

#include <QPointer>

#include "app/shell_services.h"

namespace quarvix {

class HelpWindow;

class QtShellServices : public ShellServices {
 public:
  ~QtShellServices() override;

  QStringList ChooseFilesToAdd(QWidget* parent, const QString& lastAdded) override;
  QString ChooseOutputFolder(QWidget* parent, const QString& current) override;
  QString ChooseProjectToOpen(QWidget* parent, const QString& current) override;
  QString ChooseProjectToSave(QWidget* parent, const QString& current) override;
  // Opens the program's help window at the topic.
  void ShowHelp(int context) override;

 private:
  QPointer<HelpWindow> help_;
};

}  // namespace quarvix
