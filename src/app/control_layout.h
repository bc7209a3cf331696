// The main window's controls at their dialog-unit places, and the resize rules: the navigation
// row and both stamp groups move down with the window's growth, the right-hand column moves
// right, and the preview grows. The window never lays out below its initial size.
#pragma once

#include <QRect>
#include <QWidget>
#include <map>

#include "app/dialog_units.h"

namespace quarvix {

class ControlLayout {
 public:
  ControlLayout(QWidget* client, const DialogUnits& units, const QSize& clientUnits);

  // Puts `control` (a child of the client area) at the dialog-unit rectangle and tags it with
  // its number.
  template <typename W>
  W* Place(W* control, int id, const QRect& units) {
    Add(control, id, units);
    return control;
  }

  const QSize& InitialSize() const { return initial_; }

  // Applies the resize rules for a client area of `size`.
  void Resize(const QSize& size);

 private:
  void Add(QWidget* control, int id, const QRect& units);

  struct Entry {
    QWidget* widget;
    QRect initial;
  };
  QWidget* client_;
  DialogUnits units_;
  QSize initial_;
  std::map<int, Entry> controls_;
};

// Tags a widget with its control number.
void SetControlId(QObject* control, int id);

}  // namespace quarvix
