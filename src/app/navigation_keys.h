// The main window's keys: Left and Right step the preview by one key frame, Page Up and Page Down
// by ten, Home and End go to the first and the last key frame; Ctrl+Enter stamps; Esc asks
// whether to stop a run, and closes the window when none is going. Each key does what its
// control does, and nothing while that control is unusable. A text field that uses a key itself
// (the cursor keys in the x and y boxes) keeps it.
#pragma once

#include <QObject>

namespace quarvix {

class MainWindow;

class NavigationKeys : public QObject {
  Q_OBJECT

 public:
  // The keys act on `window`, which owns them.
  explicit NavigationKeys(MainWindow& window);

  static constexpr const char* kStopQuestion =
      "Stop the run? The video being stamped is abandoned and its unfinished output removed.";

 private:
  // Performs what the control with this number does when it is clicked, if it is enabled.
  void Click(int controlId);
  // Moves the track bar to its start or its end, as dragging it there would.
  void TrackBarToEnd(bool last);
  void Escape();

  MainWindow& window_;
};

}  // namespace quarvix
