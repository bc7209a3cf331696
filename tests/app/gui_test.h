// What every widget test needs: a QApplication on the offscreen platform, a way to find controls
// by number, and answers to the dialogs and message boxes that the code under test opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace quarvix::test {

// The child of `parent` whose "controlId" is `id`, or nullptr.
template <typename W = QWidget>
W* FindControl(QWidget* parent, int id) {
  for (W* widget : parent->findChildren<W*>())
    if (widget->property("controlId").toInt() == id) return widget;
  return nullptr;
}

// Waits (processing events) until `done` holds; false after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Answers the dialogs of type W that open from now on, one answer each, in order. Works for
// modal dialogs run with exec() (it answers from inside their event loop) and for open ones.
class DialogAnswers : public QObject {
 public:
  using Answer = std::function<void(QDialog*)>;
  explicit DialogAnswers(std::vector<Answer> answers, bool boxesOnly = false);
  ~DialogAnswers() override;

  // Message boxes: the button to press; their texts are recorded.
  static std::unique_ptr<DialogAnswers> Boxes(std::vector<QMessageBox::StandardButton> buttons);

  const QStringList& Texts() const { return texts_; }
  bool AllAnswered() const { return next_ == answers_.size(); }

 private:
  void Poll();

  std::vector<Answer> answers_;
  bool boxesOnly_;
  size_t next_ = 0;
  QStringList texts_;
  QTimer timer_;
};

// The texts of the message boxes now visible, and closes them.
QStringList CloseVisibleBoxes();

}  // namespace quarvix::test
