/*
 * Shows the bundled HTML help pages in a separate top-level window with back, forward, contents
 * and quick-start buttons. ShowTopic maps a help context to a page and an anchor, finds the page
 * folder, and first reparents the window to the active modal dialog, watching that dialog so that
 * the window leaves it again when it hides. Without pages it shows where it looked instead.
 */
#include "app/help_window.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "dialogs/custom_format_dialog.h"
#include "dialogs/duration_dialog.h"
#include "dialogs/font_dialog.h"
#include "dialogs/preferences_dialog.h"

namespace quarvix {
namespace {

// A dialog's topic is 0x20000 plus its template number.
constexpr int kDialogTopics = 0x20000;

struct Topic {
  int context;
  const char* page;
};
// Several dialogs share a page; each gets its own anchor from its context number.
constexpr Topic kTopics[] = {
    {help::kContents, "index.html"},
    {help::kQuickStart, "quick-start.html"},
    {kDialogTopics + PreferencesDialog::kTemplate, "preferences.html"},
    {kDialogTopics + FontDialog::kTemplate, "stamp-dialogs.html"},
    {kDialogTopics + DurationDialog::kTemplate, "stamp-dialogs.html"},
    {kDialogTopics + CustomFormatDialog::kTemplate, "stamp-dialogs.html"},
};

// The anchor is the context in uppercase hexadecimal: 131178 gives 0x2006A.
QString Anchor(int context) {
  return QStringLiteral("0x") + QString::number(context, 16).toUpper();
}

// A folder counts only when it holds index.html, and comes back absolute; otherwise empty.
QString PagesIn(const QString& folder) {
  const QFileInfo index(folder + QStringLiteral("/index.html"));
  return index.isFile() ? index.absolutePath() : QString();
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Quarvix Help"));
  // Closing the main window ends the program even while the help is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(true);
  const auto button = [this](const QString& text, const QKeySequence& keys) {
    auto* tool = new QToolButton(this);
    tool->setText(text);
    tool->setToolTip(keys.isEmpty()
                         ? text
                         : text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                               QStringLiteral(")"));
    tool->setAutoRaise(true);
    return tool;
  };
  back_ = button(QStringLiteral("Back"), QKeySequence::Back);
  forward_ = button(QStringLiteral("Forward"), QKeySequence::Forward);
  auto* contents = button(QStringLiteral("Contents"), {});
  auto* quickStart = button(QStringLiteral("Quick Start"), {});
  // The browser's history drives these two buttons, which stay disabled until it has somewhere to
  // go.
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  connect(contents, &QToolButton::clicked, this, [this] { ShowTopic(help::kContents); });
  connect(quickStart, &QToolButton::clicked, this, [this] { ShowTopic(help::kQuickStart); });
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Quarvix Help")
                                   : title + QStringLiteral(" - Quarvix Help"));
  });
  // Escape closes the help window, as the title bar's close does.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);

  auto* bar = new QHBoxLayout;
  for (QToolButton* tool : {back_, forward_, contents, quickStart}) bar->addWidget(tool);
  bar->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addWidget(browser_, 1);

  // About 90 characters by 36 lines, as the screen allows.
  const QFontMetrics metrics(browser_->font());
  // Width and height follow the browser's font, then are capped at nine tenths of the available
  // screen area in each direction.
  QSize size(metrics.averageCharWidth() * 90, metrics.lineSpacing() * 36);
  if (const QScreen* screen = this->screen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(size);
}

// The folder beside the executable is preferred over the build-time folder.
QString HelpWindow::HelpFolder() {
  const QString installed =
      PagesIn(QCoreApplication::applicationDirPath() + QStringLiteral("/" QUARVIX_HELP_FROM_BIN));
  if (!installed.isEmpty()) return installed;
  return PagesIn(QStringLiteral(QUARVIX_HELP_DIR));
}

QUrl HelpWindow::TopicUrl(int context, const QString& folder) {
  // An unknown context falls back to the first entry, the contents page, with that entry's anchor.
  const Topic* topic = &kTopics[0];
  for (const Topic& known : kTopics)
    if (known.context == context) topic = &known;
  QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + QLatin1String(topic->page));
  url.setFragment(Anchor(topic->context));
  return url;
}

void HelpWindow::ShowTopic(int context) {
  // Parented to the active modal dialog, the window stays usable while that dialog blocks the
  // rest; with no modal dialog it becomes parentless.
  MoveTo(QApplication::activeModalWidget());
  // Shown first, so that the page is laid out at the window's width when it scrolls.
  show();
  raise();
  activateWindow();
  const QString folder = HelpFolder();
  // Both folders looked in are named, HTML-escaped, so the user can see where pages are expected.
  if (folder.isEmpty()) {
    browser_->setHtml(
        QStringLiteral("<h1>Help</h1><p>The help pages are not installed. Quarvix looks for them "
                       "in <code>%1</code> and in <code>%2</code>.</p>")
            .arg(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/" QUARVIX_HELP_FROM_BIN))
                     .toHtmlEscaped(),
                 QStringLiteral(QUARVIX_HELP_DIR).toHtmlEscaped()));
    return;
  }
  const QUrl url = TopicUrl(context, folder);
  browser_->setSource(url);
  // The same page again only scrolls, and only when told to.
  browser_->scrollToAnchor(url.fragment());
}

void HelpWindow::MoveTo(QWidget* owner) {
  if (owner == this) return;
  // Only one owner is watched at a time: the old filter comes off before the new one goes on.
  if (owner_ != nullptr) owner_->removeEventFilter(this);
  owner_ = owner;
  if (owner_ != nullptr) owner_->installEventFilter(this);
  if (parentWidget() == owner) return;
  // Read before setParent so that a window that was open reopens at the same spot; a hidden one
  // stays hidden.
  const bool shown = isVisible();
  const QPoint place = pos();
  // A new parent hides the window and forgets its place.
  setParent(owner, Qt::Window);
  if (shown) {
    move(place);
    show();
  }
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
  // The dialog is ending: the window leaves it before it goes, and stays open.
  if (watched == owner_ && event->type() == QEvent::Hide) MoveTo(nullptr);
  // The event is never consumed: the dialog still hides as usual.
  return QWidget::eventFilter(watched, event);
}

}  // namespace quarvix
