// The help window: each Help command opens it at its topic, links between the pages are followed
// inside it, it can be used while a dialog that asked for it is open and stays when that dialog
// closes, and every link of every page leads to a page and an anchor that exist.
#include "app/help_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest/QTest>

#include "app/control_ids.h"
#include "app/gui_test.h"
#include "app/qt_shell_services.h"

namespace quarvix::test {
namespace {

QString PageOf(const QTextBrowser* browser) {
  return QFileInfo(browser->source().toLocalFile()).fileName();
}

// The text of the first line in view.
QString TopLine(QTextBrowser* browser) {
  return browser->cursorForPosition(QPoint(4, 4)).block().text();
}

QToolButton* ToolButton(HelpWindow& window, const QString& text) {
  for (QToolButton* button : window.findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

TEST(HelpWindowTest, OpensAtTheTopicOfEachContextNumber) {
  ASSERT_FALSE(HelpWindow::HelpFolder().isEmpty());
  HelpWindow window;
  window.resize(640, 300);
  const struct {
    int context;
    const char* page;
    const char* heading;
  } kTopics[] = {
      {help::kContents, "index.html", "Quarvix Help"},
      {help::kQuickStart, "quick-start.html", "Quick start"},
      {0x2009D, "preferences.html", "Preferences"},
      {0x200A0, "stamp-dialogs.html", "Font"},
      {0x200A1, "stamp-dialogs.html", "Duration"},
      {0x200A3, "stamp-dialogs.html", "Custom formats"},
      // A number without a page of its own shows the contents.
      {0x20000 + 181, "index.html", "Quarvix Help"},
  };
  for (const auto& topic : kTopics) {
    SCOPED_TRACE(topic.context);
    window.ShowTopic(topic.context);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_EQ(PageOf(window.Browser()), topic.page);
    // At the top of the view, or in view with the page scrolled to its end.
    QScrollBar* bar = window.Browser()->verticalScrollBar();
    if (bar->value() < bar->maximum()) {
      EXPECT_EQ(TopLine(window.Browser()).toStdString(), topic.heading);
    } else {
      const QTextCursor heading = window.Browser()->document()->find(QLatin1String(topic.heading));
      EXPECT_TRUE(window.Browser()->viewport()->rect().contains(
          window.Browser()->cursorRect(heading).center()));
    }
    EXPECT_TRUE(window.windowTitle().endsWith(" - Quarvix Help"))
        << window.windowTitle().toStdString();
  }
  // The custom formats are at the page's end: scrolled, not at its top.
  EXPECT_GT(window.Browser()->verticalScrollBar()->value(), 0);
}

TEST(HelpWindowTest, LinksAreFollowedInsideTheWindowAndBackReturns) {
  HelpWindow window;
  window.resize(640, 480);
  window.ShowTopic(help::kContents);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTextBrowser* browser = window.Browser();
  QToolButton* back = ToolButton(window, "Back");
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->isEnabled());

  // A click on the link "Duration" of the contents.
  const QTextCursor link = browser->document()->find(QStringLiteral("Duration"));
  ASSERT_FALSE(link.isNull());
  QTextCursor inside = link;
  inside.setPosition(link.selectionStart() + 2);
  const QPoint at = browser->cursorRect(inside).center();
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(WaitUntil([&] { return PageOf(browser) == "stamp-dialogs.html"; }, 5000));
  EXPECT_EQ(browser->source().fragment(), "0x200A1");
  EXPECT_EQ(TopLine(browser).toStdString(), "Duration");

  ASSERT_TRUE(back->isEnabled());
  back->click();
  EXPECT_EQ(PageOf(browser), "index.html");
  ToolButton(window, "Quick Start")->click();
  EXPECT_EQ(PageOf(browser), "quick-start.html");
}

TEST(HelpWindowTest, ADialogsHelpCanBeReadWhileItIsOpenAndStaysAfterIt) {
  QtShellServices shell;
  QDialog dialog;
  HelpWindow* help = nullptr;
  bool usable = false;
  DialogAnswers answers({[&](QDialog* open) {
    shell.ShowHelp(0x2009D);
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<HelpWindow*>(widget)) help = window;
    // Windows of the modal dialog itself take input; all others are blocked.
    usable = help != nullptr && help->parentWidget() == open && help->isVisible();
    open->accept();
  }});
  dialog.exec();
  ASSERT_TRUE(answers.AllAnswered());
  EXPECT_TRUE(usable);
  ASSERT_NE(help, nullptr);
  // The dialog is gone; the help stays, on its own.
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->parentWidget(), nullptr);
  EXPECT_EQ(PageOf(help->Browser()), "preferences.html");
  // The same window serves the next request.
  shell.ShowHelp(help::kQuickStart);
  EXPECT_EQ(PageOf(help->Browser()), "quick-start.html");
}

TEST(HelpPagesTest, EveryLinkLeadsToAPageAndAnchorThatExist) {
  const QDir folder(HelpWindow::HelpFolder());
  const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  const QRegularExpression id(QStringLiteral("id=\"([^\"]*)\""));
  const auto read = [&folder](const QString& name) {
    QFile file(folder.filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  int links = 0;
  for (const QString& page : folder.entryList({QStringLiteral("*.html")})) {
    const QString text = read(page);
    for (const auto& match : href.globalMatch(text)) {
      const QString target = match.captured(1);
      SCOPED_TRACE((page + " -> " + target).toStdString());
      // Pages that need no network: no outside address, nothing above the help folder.
      EXPECT_FALSE(target.contains(QLatin1String("://")));
      EXPECT_FALSE(target.contains(QLatin1String("..")));
      const QString file = target.section(QLatin1Char('#'), 0, 0);
      const QString anchor = target.section(QLatin1Char('#'), 1);
      const QString linked = read(file.isEmpty() ? page : file);
      ASSERT_FALSE(linked.isEmpty());
      if (!anchor.isEmpty()) {
        bool found = false;
        for (const auto& ids : id.globalMatch(linked)) found = found || ids.captured(1) == anchor;
        EXPECT_TRUE(found);
      }
      ++links;
    }
  }
  EXPECT_GT(links, 10);
}

}  // namespace
}  // namespace quarvix::test
