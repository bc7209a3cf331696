// The platform's file and folder choosers and the help viewer, behind an interface so that
// tests answer them.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace quarvix {

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Each returns nothing when the user cancelled.
  virtual QStringList ChooseFilesToAdd(QWidget* parent, const QString& lastAdded) = 0;
  virtual QString ChooseOutputFolder(QWidget* parent, const QString& current) = 0;
  virtual QString ChooseProjectToOpen(QWidget* parent, const QString& current) = 0;
  virtual QString ChooseProjectToSave(QWidget* parent, const QString& current) = 0;
  // Opens the help topic with this context number.
  virtual void ShowHelp(int context) = 0;
};

}  // namespace quarvix
