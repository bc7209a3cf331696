// The real file dialogs, folder chooser and help viewer.
#pragma once

#include <QUrl>

#include "app/shell_services.h"

namespace quarvix {

class QtShellServices : public ShellServices {
 public:
  QStringList ChooseFilesToAdd(QWidget* parent, const QString& lastAdded) override;
  QString ChooseOutputFolder(QWidget* parent, const QString& current) override;
  QString ChooseProjectToOpen(QWidget* parent, const QString& current) override;
  QString ChooseProjectToSave(QWidget* parent, const QString& current) override;
  void ShowHelp(int context) override;

  // The help page and anchor of a context number.
  static QUrl HelpUrl(int context);
};

}  // namespace quarvix
