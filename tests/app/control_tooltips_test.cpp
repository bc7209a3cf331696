// Tooltips: in the main window and in every dialog, each control a user works with says what it
// does, from the one table, and the table names no control that its window lacks.
#include "dialogs/control_tooltips.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <set>

#include "app/all_dialogs.h"
#include "app/control_ids.h"
#include "app/window_fixture.h"

namespace quarvix::test {
namespace {

bool Operable(QWidget* widget) {
  return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
         qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
         qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractScrollArea*>(widget) ||
         qobject_cast<QProgressBar*>(widget);
}

void ExpectEveryControlSaysWhatItDoes(QWidget* window, int windowTemplate,
                                      const std::set<int>& ownTooltips = {}) {
  std::set<int> present;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    bool numbered = false;
    const int id = widget->property("controlId").toInt(&numbered);
    if (!numbered) continue;
    present.insert(id);
    if (ownTooltips.count(id)) continue;
    if (Operable(widget)) {
      EXPECT_FALSE(widget->toolTip().isEmpty())
          << "window " << windowTemplate << ", control " << id;
    }
    // Its own entry, not another control's.
    const QString entry = TooltipOf(windowTemplate, id);
    if (!entry.isEmpty()) {
      EXPECT_EQ(widget->toolTip().toStdString(), entry.toStdString())
          << "window " << windowTemplate << ", control " << id;
    }
  }
  for (const ControlTooltip& entry : ControlTooltips()) {
    if (entry.window == windowTemplate) {
      EXPECT_TRUE(present.count(entry.control))
          << "window " << windowTemplate << " has no control " << entry.control;
    }
  }
}

TEST_F(WindowTest, EveryControlOfTheMainWindowHasItsTooltip) {
  MainWindow& window = Start();
  // The frame information line shows its own whole text as its tooltip; the position fields say
  // which edges they measure from, which follows each stamp's anchor.
  ExpectEveryControlSaysWhatItDoes(
      window.centralWidget(), window_template::kMainWindow,
      {control::kFrameInfo, control::kDateX, control::kDateY, control::kTimeX, control::kTimeY});
  EXPECT_TRUE(Control(control::kStamp)->toolTip().contains("Ctrl+Enter"));
  for (int id : {control::kDateX, control::kDateY, control::kTimeX, control::kTimeY})
    EXPECT_TRUE(Control(id)->toolTip().contains("edge")) << id;
}

TEST(ControlTooltipsTest, EveryControlOfEachDialogHasItsTooltip) {
  AllDialogs dialogs;
  for (const AllDialogs::Case& c : dialogs.Cases()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QDialog> dialog = c.make();
    ExpectEveryControlSaysWhatItDoes(dialog.get(), c.windowTemplate);
  }
  // The buttons every dialog shares say the same everywhere but in the two notes.
  EXPECT_EQ(TooltipOf(window_template::kDuration, 9), TooltipOf(window_template::kPreferences, 9));
  EXPECT_NE(TooltipOf(window_template::kAbout, 1), TooltipOf(window_template::kPreferences, 1));
  EXPECT_TRUE(TooltipOf(window_template::kMainWindow, 1).isEmpty());
}

}  // namespace
}  // namespace quarvix::test
