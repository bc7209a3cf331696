// At the scale this run is made at (QT_SCALE_FACTOR, one CTest entry per scale), no text of the
// main window, of a dialog or of the help window is cut off: every label, button and group title
// has the room its text needs. A screenshot of each goes to
// <build>/test-tmp/screenshots/scale-<factor>/ to look at.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QtTest/QTest>

#include "app/all_dialogs.h"
#include "app/help_window.h"
#include "app/window_fixture.h"

namespace quarvix::test {
namespace {

QString Describe(const QWidget* widget, const QString& text) {
  const QVariant id = widget->property("controlId");
  return QStringLiteral("%1 %2\"%3\"")
      .arg(QString::fromLatin1(widget->metaObject()->className()),
           id.isValid() ? QStringLiteral("%1 ").arg(id.toInt()) : QString(), text);
}

// The room the text of a push button, check box or radio button has inside its frame or beside
// its indicator.
int TextRoom(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
  return button->style()->subElementRect(contents, &option, button).width();
}

// The texts of `window` that do not fit where they are shown.
QStringList CutTexts(QWidget* window) {
  QStringList cut;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->text().isEmpty() || !label->pixmap().isNull())
      continue;
    const QSize need = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                                 label->heightForWidth(label->width()))
                                         : label->sizeHint();
    if (label->width() < need.width() || label->height() < need.height())
      cut.append(Describe(label, label->text()) + QStringLiteral(" %1x%2 < %3x%4")
                                                      .arg(label->width())
                                                      .arg(label->height())
                                                      .arg(need.width())
                                                      .arg(need.height()));
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
    if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QCheckBox*>(button) &&
        !qobject_cast<QRadioButton*>(button))
      continue;
    const QFontMetrics metrics(button->font());
    const int need = metrics.size(Qt::TextShowMnemonic, button->text()).width();
    const int room = TextRoom(button);
    if (room < need || button->height() < metrics.height())
      cut.append(Describe(button, button->text()) + QStringLiteral(" %1 < %2").arg(room).arg(need));
  }
  for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
    if (!group->isVisibleTo(window) || group->title().isEmpty()) continue;
    const int need = QFontMetrics(group->font()).horizontalAdvance(group->title());
    if (group->width() < need)
      cut.append(Describe(group, group->title()) +
                 QStringLiteral(" %1 < %2").arg(group->width()).arg(need));
  }
  return cut;
}

// The scale this run is made at took effect: the window is drawn at it.
void ExpectTheScale(QWidget* window) {
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
  EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), scale);
}

void Screenshot(QWidget* window, const char* name) {
  ExpectTheScale(window);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  const QString folder = qEnvironmentVariable("QUARVIX_TEST_TMP", QDir::tempPath()) +
                         QStringLiteral("/screenshots/scale-") + scale;
  QDir().mkpath(folder);
  EXPECT_TRUE(
      window->grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png")));
}

TEST_F(WindowTest, NoTextOfTheMainWindowIsCutOff) {
  MainWindow& window = Start();
  QApplication::processEvents();
  EXPECT_EQ(CutTexts(&window).join("\n").toStdString(), "");
  Screenshot(&window, "main_window");
  // Grown, the rows and the column move and nothing is cut either.
  window.resize(window.size() * 5 / 4);
  QApplication::processEvents();
  EXPECT_EQ(CutTexts(&window).join("\n").toStdString(), "");
}

TEST(ScalingTest, NoTextOfADialogIsCutOff) {
  AllDialogs dialogs;
  for (const AllDialogs::Case& c : dialogs.Cases()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(CutTexts(dialog.get()).join("\n").toStdString(), "");
    Screenshot(dialog.get(), c.name);
    dialog->reject();
  }
}

TEST(ScalingTest, TheHelpWindowShowsItsPageWhole) {
  HelpWindow help;
  help.ShowTopic(0x200A0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
  EXPECT_EQ(CutTexts(&help).join("\n").toStdString(), "");
  Screenshot(&help, "help_window");
}

}  // namespace
}  // namespace quarvix::test
