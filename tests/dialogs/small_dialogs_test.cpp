// The auto-repeat button and its shared repeat state, and the About UTC notice.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QtTest/QTest>

#include "app/gui_test.h"
#include "dialogs/auto_repeat.h"
#include "dialogs/repeat_button.h"
#include "dialogs/utc_notice.h"

namespace quarvix::test {
namespace {

// Checks two small dialog pieces through their public calls. One is an AutoRepeat state used by
// RepeatButton: a held press repeats an action with growing steps until release. The other is
// UtcNotice: its check box state is written to an int32_t only on accept or through its
// preferences button, and its Explanation text depends on the zone choice.
TEST(AutoRepeatTest, AHeldButtonRepeatsWithGrowingStepsAndAReleaseRestsIt) {
  std::vector<std::pair<int, int>> actions;  // control, step at the time
  AutoRepeat* repeat = nullptr;
  // The action records the button id and the step at that moment. repeat is filled in on the next
  // line, before any action can run, because the lambda must exist before state can be built.
  AutoRepeat state([&](int id) { actions.emplace_back(id, repeat->StepX()); });
  repeat = &state;
  QWidget parent;
  RepeatButton button("^", 1018, state, &parent);
  parent.show();

  // A short click: one action of one step, and no repeat left running.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(actions, (std::vector<std::pair<int, int>>{{1018, 1}}));
  EXPECT_EQ(state.ActiveButton(), 0);

  actions.clear();
  QTest::mousePress(&button, Qt::LeftButton);
  // The real timer repeats the action while the button is held.
  ASSERT_TRUE(WaitUntil([&] { return state.Ticks() >= 1; }, 5000));
  for (int i = state.Ticks(); i < 10; ++i) state.Tick();
  QTest::mouseRelease(&button, Qt::LeftButton);
  int moved = 0;
  for (const auto& [id, step] : actions) moved += step;
  // Over the press and the ticks the steps add to 41 and the last is 10; release then puts both
  // steps back to 1 and the tick count to 0.
  EXPECT_EQ(moved, 41);
  EXPECT_EQ(actions.back().second, 10);
  EXPECT_EQ(state.StepX(), 1);
  EXPECT_EQ(state.StepY(), 1);
  EXPECT_EQ(state.Ticks(), 0);

  // The keyboard activates it once, with the current step.
  actions.clear();
  button.setFocus();
  // Space activates the button without starting a repeat: one action at step 1.
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(actions, (std::vector<std::pair<int, int>>{{1018, 1}}));
}

TEST(AboutUtcTest, OkOrThePreferencesButtonStoreTheCheckAndClosingOtherwiseNothing) {
  // off receives the check box state; it stays 0 until a notice stores it.
  int32_t off = 0;
  {
    UtcNotice notice(off, {});
    EXPECT_EQ(notice.windowTitle(), "About UTC");
    FindControl<QCheckBox>(&notice, UtcNotice::kDoNotShowAgain)->setChecked(true);
    // reject drops the check, so off stays 0.
    notice.reject();
    EXPECT_EQ(off, 0);
  }
  {
    UtcNotice notice(off, {});
    FindControl<QCheckBox>(&notice, UtcNotice::kDoNotShowAgain)->setChecked(true);
    notice.accept();
    EXPECT_EQ(off, 1);
  }
  UtcNotice notice(off, {});
  FindControl<QCheckBox>(&notice, UtcNotice::kDoNotShowAgain)->setChecked(false);
  // The preferences button closes with its own result code and stores the unchecked state, 0.
  FindControl<QAbstractButton>(&notice, UtcNotice::kPreferencesButton)->click();
  EXPECT_EQ(notice.result(), UtcNotice::kOpenPreferences);
  EXPECT_EQ(off, 0);
}

TEST(AboutUtcTest, TheNoticeExplainsTheZoneInForce) {
  const struct {
    ZoneChoice zone;
    std::vector<const char*> says;
  } kCases[] = {
      {{ZoneMode::kNone, ""}, {"Coordinated Universal Time (UTC)", "Choose a time zone"}},
      {{ZoneMode::kNamed, "Asia/Tokyo"}, {"Asia/Tokyo (UTC+09:00 now)"}},
      {{ZoneMode::kFromFile, ""}, {"own offset", "in UTC for other files"}},
      {{ZoneMode::kFromFile, "Europe/Lisbon"}, {"own offset", "Europe/Lisbon (UTC+0"}},
      {{ZoneMode::kComputer, ""}, {"this computer's time zone"}},
  };
  for (const auto& c : kCases) {
    // Each case requires every listed fragment, and no text may contain the misspelling Uniersal.
    const QString text = UtcNotice::Explanation(c.zone);
    SCOPED_TRACE(text.toStdString());
    for (const char* part : c.says) EXPECT_TRUE(text.contains(part)) << part;
    EXPECT_FALSE(text.contains("Uniersal"));
  }
}

}  // namespace
}  // namespace quarvix::test
