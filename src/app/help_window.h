// The help pages in a window of the program's own: every Help command and button opens it at its
// topic (by context number), links between the pages stay inside it, and no web browser is
// needed. The pages are installed beside the program (share/quarvix/help); a program run from
// its build tree reads them from the source tree.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace quarvix {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the page of the topic with this context number, scrolled to it, and brings the window
  // up. An unknown number shows the contents. While a dialog runs modally the window belongs to
  // it, so that it can be scrolled and its links followed; it stays open when the dialog closes.
  void ShowTopic(int context);

  // The folder with the help pages: the installed one beside the program, else the source
  // tree's; empty when neither holds them.
  static QString HelpFolder();
  // The page of a context number in `folder`, with the context number as its anchor.
  static QUrl TopicUrl(int context, const QString& folder = HelpFolder());

  QTextBrowser* Browser() const { return browser_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes `owner` (a modal dialog, or none) the window's parent, keeping its place on the
  // screen and whether it shows.
  void MoveTo(QWidget* owner);

  QTextBrowser* browser_;
  QToolButton* back_;
  QToolButton* forward_;
  QPointer<QWidget> owner_;
};

}  // namespace quarvix
