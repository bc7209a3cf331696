// The main window's controls at their dialog-unit places, and the resize rules: the navigation
// row and both stamp groups move down with the window's growth, the preview grows, and the
// right-hand column moves right; the file list grows with the window too, taking a share of the
// added width (the bar between the preview and the column sets it) and all of the added height.
// The window never lays out below its initial size.
#pragma once

#include <QRect>
#include <QWidget>
#include <map>

#include "app/dialog_units.h"

namespace quarvix {

class SplitHandle;

class ControlLayout {
 public:
  // The share of the added width the files column takes until the user moves the bar.
  static constexpr double kDefaultColumnShare = 0.5;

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

  // 0..1: how much of the added width goes to the files column.
  double ColumnShare() const { return share_; }
  void SetColumnShare(double share);
  SplitHandle* Handle() const { return handle_; }

 private:
  void Add(QWidget* control, int id, const QRect& units);
  void Drag(int moved, bool begin);

  struct Entry {
    QWidget* widget;
    QRect initial;
  };
  QWidget* client_;
  DialogUnits units_;
  QSize initial_;
  std::map<int, Entry> controls_;
  SplitHandle* handle_;
  QSize size_;
  double share_ = kDefaultColumnShare;
  int dragStartColumn_ = 0;
};

// Tags a widget with its control number.
void SetControlId(QObject* control, int id);

}  // namespace quarvix
