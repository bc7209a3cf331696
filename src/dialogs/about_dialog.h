// The about box: the program's version and the versions of the libraries it runs on.
#pragma once

#include <QDialog>

namespace quarvix {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace quarvix
