/*
 * Runs one QApplication for the whole gtest program, registered as a global environment, plus a
 * guard that every 500 ms fails and rejects modal dialogs nobody answered. DialogAnswers polls the
 * top-level widgets on a 5 ms timer and hands each newly visible dialog the next queued answer, in
 * order. Each dialog it handles is marked with a dynamic property, which CloseVisibleBoxes also
 * sets, so no dialog is answered twice. A QTimer also fires inside a dialog's own exec() loop, so
 * answers reach modal dialogs. A DialogAnswers must be built after SetUp has made the application
 * and before the action that opens its dialogs.
 */
#include "app/gui_test.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>
#include <QtTest/QTest>

namespace quarvix::test {
namespace {

// Property set on every dialog that has been handled; Poll skips dialogs that carry it, including
// ones that were already open when a DialogAnswers was built.
constexpr char kAnswered[] = "answeredByTest";
// Property holding the epoch milliseconds at which the guard first saw a modal dialog.
constexpr char kFirstSeen[] = "firstSeenByTest";

// A dialog that no test answers would leave its test waiting in the dialog's event loop until
// CTest's timeout: after a while it fails the test and is closed.
class StrayDialogGuard : public QObject {
 public:
  StrayDialogGuard() {
    connect(&timer_, &QTimer::timeout, this, [] {
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || !dialog->isModal() || !dialog->isVisible()) continue;
        const QVariant seen = dialog->property(kFirstSeen);
        if (!seen.isValid()) {
          // The first sighting only records the time. A dialog fails on a later tick once more
          // than 15000 ms have passed, so with 500 ms ticks it is closed after about 15 to 15.5 s.
          dialog->setProperty(kFirstSeen, now);
        } else if (now - seen.toLongLong() > 15000) {
          auto* box = qobject_cast<QMessageBox*>(dialog);
          ADD_FAILURE() << "nobody answered \""
                        << (box ? box->text() : dialog->windowTitle()).toStdString() << "\"";
          // done() ends the dialog's exec() loop, so the stuck test resumes and reports the
          // failure.
          dialog->done(QDialog::Rejected);
        }
      }
    });
    timer_.start(500);
  }

 private:
  QTimer timer_;
};

// One QApplication for the whole test program, on the offscreen platform unless one is set.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its lifetime; static storage keeps them
    // valid after SetUp returns.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
    // Without this, closing one test's last window would quit the application that later tests
    // share.
    QApplication::setQuitOnLastWindowClosed(false);
    guard_ = new StrayDialogGuard;
  }
  void TearDown() override {
    // The guard and its timer go before the application they run in.
    delete guard_;
    delete application_;
  }

 private:
  QApplication* application_ = nullptr;
  StrayDialogGuard* guard_ = nullptr;
};

// Registering during static initialisation makes gtest call SetUp before the first test; gtest
// owns the environment object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

DialogAnswers::DialogAnswers(std::vector<Answer> answers, bool boxesOnly)
    : answers_(std::move(answers)), boxesOnly_(boxesOnly) {
  // Dialogs already open are not the ones to answer.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(widget) && widget->isVisible()) widget->setProperty(kAnswered, true);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start(5);
}

DialogAnswers::~DialogAnswers() = default;

std::unique_ptr<DialogAnswers> DialogAnswers::Boxes(
    std::vector<QMessageBox::StandardButton> buttons) {
  std::vector<Answer> answers;
  for (QMessageBox::StandardButton button : buttons) {
    answers.push_back([button](QDialog* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      if (box == nullptr || box->button(button) == nullptr) {
        ADD_FAILURE() << "no such button on \""
                      << (box ? box->text() : dialog->windowTitle()).toStdString() << "\"";
        dialog->reject();
        return;
      }
      box->button(button)->click();
    });
  }
  return std::make_unique<DialogAnswers>(std::move(answers), true);
}

void DialogAnswers::Poll() {
  // Once every answer is used the polling stops; any further dialogs are left to the guard.
  if (next_ == answers_.size()) return timer_.stop();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog == nullptr || !dialog->isVisible() || dialog->property(kAnswered).toBool()) continue;
    if (boxesOnly_ && qobject_cast<QMessageBox*>(dialog) == nullptr) continue;
    // The log window is a dialog too, but nothing to answer.
    if (dialog->windowTitle() == QLatin1String("Quarvix Log")) continue;
    // The mark is set before the answer runs. An answer may open another dialog whose exec() runs
    // Poll again; the mark and the earlier increment of next_ make that nested Poll take the next
    // dialog and the next answer.
    dialog->setProperty(kAnswered, true);
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
      texts_.append(box->text());
    else
      texts_.append(dialog->windowTitle());
    answers_[next_++](dialog);
    return;
  }
}

QStringList CloseVisibleBoxes() {
  QStringList texts;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr || !box->isVisible()) continue;
    texts.append(box->text());
    box->setProperty(kAnswered, true);
    box->done(QMessageBox::Ok);
  }
  return texts;
}

}  // namespace quarvix::test
