// One of the two stamp groups, "Date Stamp" or "Time Stamp": the enable check, the format list,
// the x and y edits, "Font", "Duration" and the four position arrows. It holds the window's
// copies of the stamp's enabled flag, format and position. For a stamp anchored in a corner the
// x and y edits show and take its margins from that corner's edges, in percent.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>

#include "settings/app_settings.h"
#include "settings/extension_block.h"

class QAbstractItemDelegate;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quarvix {

class AutoRepeat;
class ControlLayout;

class StampGroup : public QObject {
  Q_OBJECT

 public:
  enum class Kind { kDate, kTime };

  StampGroup(Kind kind, ControlLayout& layout, AutoRepeat& repeat, QObject* parent = nullptr);

  // The controls take the stamp's values.
  void Show(const StampSettings& stamp);
  // The x and y edits follow the placement: pixels for an absolute one, margins in percent for
  // an anchored one.
  void ShowPlacement(const AnchorPlacement& placement);
  const AnchorPlacement& Placement() const { return placement_; }
  // The stamp takes the controls' values (an anchored stamp's pixels stay as they were).
  void Store(StampSettings& stamp) const;
  void SetFormatCaptions(const QStringList& captions);
  // The check is usable while idle, the rest only while idle with the stamp enabled.
  void SetIdle(bool idle);
  // The largest x and y a position may take.
  void SetLimit(const QSize& limit) { limit_ = limit; }
  const QSize& Limit() const { return limit_; }
  // Whether the control is one of this group's arrows.
  bool Owns(int controlId) const;
  // The list of formats draws its entries through `delegate` (the date's sample dates).
  void SetFormatDelegate(QAbstractItemDelegate* delegate);
  // Which way the arrow points: x -1 left, 1 right; y -1 up, 1 down.
  QPoint Direction(int controlId) const;
  // The arrow moves the stamp by its step (left and right by stepX, up and down by stepY),
  // within 0..limit.
  void Nudge(int controlId, int stepX, int stepY);

 Q_SIGNALS:
  // The user changed a value of this group.
  void Changed();
  void FontRequested();
  void DurationRequested();
  // "custom" was chosen in the format list.
  void CustomFormatRequested();
  // A position edit held something that is not an unsigned number.
  void NotANumber();
  // A margin edit of an anchored stamp took a new value.
  void MarginsEdited(const quarvix::AnchorPlacement& placement);
  // A margin edit held something that is not a percentage.
  void NotAMargin();

 private:
  void UpdateEnabling();
  void TakePosition(QLineEdit* edit, uint32_t& value);
  void TakeMargin(QLineEdit* edit, int32_t& margin);
  // The edits show the values in force: pixels, or an anchored stamp's margins.
  void ShowPosition();

  struct Ids {
    int group, enable, format, x, y, xLabel, yLabel, font, duration, up, down, left, right;
  };
  const Ids ids_;
  bool idle_ = true;
  QSize limit_{1900, 1060};
  uint32_t posX_ = 0;
  uint32_t posY_ = 0;
  AnchorPlacement placement_;
  QCheckBox* enable_;
  QComboBox* format_;
  QLineEdit* x_;
  QLineEdit* y_;
  QLabel* xLabel_;
  QLabel* yLabel_;
  QList<QWidget*> dependents_;
};

}  // namespace quarvix
