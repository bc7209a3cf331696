// The file list as a user meets it: name first, then folder, size, duration and the recording
// time the stamps will show, found off the window's thread; the full path in a tooltip; Ctrl+A
// and Delete.
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <fstream>

#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/file_list_box.h"
#include "app/window_fixture.h"
#include "settings/extension_block.h"

namespace quarvix::test {
namespace {

using namespace control;
namespace fs = std::filesystem;

QString Q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

TEST_F(WindowTest, TheListShowsEachFilesNameFolderSizeDurationAndRecordingTime) {
  MainWindow& window = Start();
  // 25 frames at 25 fps, recorded 2020-12-25 21:50:38 UTC.
  const fs::path clip = Clip("gui-short");
  const fs::path bad = dir / "broken.mp4";
  std::ofstream(bad) << "not a video at all";
  shell.filesToAdd = {Q(clip), Q(bad)};
  Click(kAdd);
  ASSERT_TRUE(WaitUntil([&] { return window.Files().DetailsSettled(); }));

  auto* list = Control<QTreeWidget>(kFileList);
  ASSERT_NE(list, nullptr);
  QStringList header;
  for (int column = 0; column < list->columnCount(); ++column)
    header << list->headerItem()->text(column);
  EXPECT_EQ(header, QStringList({"File", "Size", "Duration", "Recorded"}));
  // The name first, its folder under it.
  const QTreeWidgetItem* good = list->topLevelItem(0);
  const QStringList shown{good->text(0), good->data(0, FileListBox::kFolderRole).toString(),
                          good->text(1), good->text(2), good->text(3)};
  EXPECT_EQ(shown,
            QStringList({Q(clip.filename()), Q(clip.parent_path()),
                         QLocale().formattedDataSize(static_cast<qint64>(fs::file_size(clip)), 1,
                                                     QLocale::DataSizeSIFormat),
                         "0:01", "2020-12-25 21:50:38"}));
  for (int column = 0; column < list->columnCount(); ++column)
    EXPECT_EQ(good->toolTip(column), Q(clip)) << column;
  EXPECT_EQ(window.Files().FramesAt(0), 25);
  // A file that cannot be read says so, and why in its tooltip.
  const QTreeWidgetItem* unreadable = list->topLevelItem(1);
  EXPECT_EQ(unreadable->text(0), "broken.mp4");
  EXPECT_EQ(unreadable->text(3), "cannot be read");
  EXPECT_TRUE(unreadable->toolTip(0).startsWith(Q(bad) + "\n"));
  EXPECT_EQ(window.Files().FramesAt(1), 0);

  // The recording time is the stamps': it follows the zone and the time adjustment.
  AppSettings& settings = window.State().settings;
  ASSERT_TRUE(SetZoneChoice(settings, {ZoneMode::kNamed, "America/New_York"}));
  settings.adjustMinutes = 10;
  window.Files().RefreshDetails();
  ASSERT_TRUE(WaitUntil([&] { return window.Files().DetailsSettled(); }));
  EXPECT_EQ(list->topLevelItem(0)->text(3), "2020-12-25 17:00:38");

  // The name's column takes what the others leave as the list grows with the window.
  const int nameWidth = list->columnWidth(0);
  window.resize(window.size() + QSize(900, 0));
  ASSERT_TRUE(WaitUntil([&] { return list->columnWidth(0) > nameWidth; }));
  int columns = 0;
  for (int column = 0; column < list->columnCount(); ++column) columns += list->columnWidth(column);
  EXPECT_EQ(columns, list->viewport()->width());
}

TEST_F(WindowTest, CtrlASelectsEveryFileAndDeleteRemovesTheSelection) {
  MainWindow& window = Start();
  const fs::path clip = Clip("gui-short");
  shell.filesToAdd = {Q(clip), Q(clip), Q(clip), Q(clip)};
  Click(kAdd);
  auto* list = Control<QTreeWidget>(kFileList);
  list->setFocus();
  // Delete takes the selected file and selects the one that took its place.
  window.Files().Select(1);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(window.Files().Count(), 3);
  EXPECT_EQ(window.Files().CurrentRow(), 1);
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list->selectedItems().size(), 3);
  // Remove takes every selected file too.
  Click(kRemove);
  EXPECT_EQ(window.Files().Count(), 0);
  EXPECT_FALSE(window.State().projectModified);
}

}  // namespace
}  // namespace quarvix::test
