/*
 * Runs a modal editor for one stamp's custom format. Each edit calls UpdatePreview, which calls
 * Expand: it checks the length, expands the format on a fixed sample in the stamp's language and
 * case, runs it through the date or time formatter for the preview, and asks FitsEveryDay whether
 * every day's text fits. The problem label holds the outcome, and Apply and accept read it back
 * through Problem, so each refreshes the preview before deciding. Only accept writes the format
 * into the referenced StampSettings.
 */
#include "dialogs/custom_format_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/control_tooltips.h"
#include "dialogs/dialog_controls.h"
#include "settings/job_description.h"
#include "stamp/custom_format_check.h"
#include "stamp/format_tables.h"
#include "stamp/stamp_text.h"

namespace quarvix {
namespace {

// 22 June 2003, 21:26:38; the weekday follows from the calendar, as on a stamp.
constexpr TimeCode kSample{
    .year = 2003, .month = 6, .day = 22, .hour = 21, .minute = 26, .second = 38};

}  // namespace

// Keeps a reference to stamp, so the caller's StampSettings must outlive the dialog; nothing is
// written to it before accept.
CustomFormatDialog::CustomFormatDialog(StampSettings& stamp, bool isDate, int language,
                                       std::function<void(int)> showHelp, QWidget* parent)
    : QDialog(parent),
      stamp_(stamp),
      isDate_(isDate),
      language_(language),
      showHelp_(std::move(showHelp)) {
  setWindowTitle(QStringLiteral("Quarvix Custom Format"));
  format_ = Tag(new QLineEdit(this), kFormatEdit);
  format_->setText(QString::fromStdString(FieldText(stamp.customFormat)));
  // At least 40 widths of the digit 0 in the edit's own font.
  format_->setMinimumWidth(format_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);
  preview_ = Tag(new QPlainTextEdit(this), kPreviewEdit);
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Three text lines plus the top and bottom frame and 8 pixels, so a format with two line breaks
  // shows whole.
  preview_->setFixedHeight(preview_->fontMetrics().lineSpacing() * 3 + 2 * preview_->frameWidth() +
                           8);
  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  QPalette palette = problem_->palette();
  palette.setColor(QPalette::WindowText, QColor(176, 0, 0));
  problem_->setPalette(palette);

  auto* buttons = OkCancelHelp(this, kTemplate, showHelp_);
  auto* apply = Tag(buttons->addButton(QDialogButtonBox::Apply), kApply);
  connect(apply, &QPushButton::clicked, this, &CustomFormatDialog::Apply);
  // Every keystroke recomputes both the preview and the problem text.
  connect(format_, &QLineEdit::textChanged, this, &CustomFormatDialog::UpdatePreview);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Format String"), this), 0, 0);
  grid->addWidget(format_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Preview"), this), 1, 0, Qt::AlignTop);
  grid->addWidget(preview_, 1, 1);
  grid->addWidget(problem_, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  // Fills the preview and the problem for the stored format before the dialog is shown.
  UpdatePreview();
  // Runs last, once every widget exists, since it only reaches the children present when it is
  // called.
  ApplyControlTooltips(this, kTemplate);
}

bool CustomFormatDialog::Expand(const QString& format, QString& text, QString& problem) const {
  text.clear();
  problem.clear();
  // The field's capacity is counted in UTF-16 units, as QString counts.
  if (format.size() > kMaxFormatLength) {
    problem = QStringLiteral("Custom format length too long.");
    return false;
  }
  // The formatters below work on this UTF-8 string, not on the QString.
  const std::string utf8 = format.toStdString();
  std::string expanded;
  // Fails when the sample's expansion is too long; the stamp's uppercase field counts as on when
  // nonzero.
  if (!FormatCustomText(utf8, kSample, language_, stamp_.uppercase != 0, expanded)) {
    problem = QStringLiteral("Custom format gives a text longer than %1 characters.")
                  .arg(kMaxFormatLength);
    return false;
  }
  // What the stamp itself would print, through the stamp's own formatter.
  FormatTables tables = FormatTables::Defaults();
  JobDescription probe;
  probe.language = language_;
  std::string stamped;
  if (isDate_) {
    // The formatter reads a language outside the list as "Default", group 3.
    const bool known = language_ >= 0 && language_ < kLanguageCount;
    // Puts the typed format at slot 0 of the date group the formatter will read for language_:
    // known languages past the last group share that group, as do unknown ones. With language_ =
    // -1, known is false and the last group gets the format.
    tables.date[known ? std::min(language_, kDateFormatGroups - 1) : kDateFormatGroups - 1][0] =
        utf8;
    // Format index 0 selects the slot just filled.
    probe.stamps[0].style.formatIndex = 0;
    probe.stamps[0].style.uppercase = stamp_.uppercase;
    stamped = FormatDateText(kSample, probe, tables);
  } else {
    // The time table has no language groups, so slot 0 alone is enough.
    tables.time[0] = utf8;
    probe.stamps[1].style.formatIndex = 0;
    probe.stamps[1].style.uppercase = stamp_.uppercase;
    stamped = FormatTimeText(kSample, 0, probe, tables);
  }
  // The stamp separates lines with carriage returns.
  text = QString::fromStdString(stamped).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Every other day too, as a project's format is checked when it is opened: month and weekday
  // names differ in length.
  TimeCode misfit;
  // The day named in the message is the one FitsEveryDay left in misfit.
  if (!FitsEveryDay(utf8, language_, &misfit)) {
    // The preview is emptied so no text shows for an unusable format.
    text.clear();
    problem = QStringLiteral(
                  "Custom format gives a text longer than %1 characters on some days, "
                  "for example on %2-%3-%4.")
                  .arg(kMaxFormatLength)
                  .arg(misfit.year)
                  .arg(misfit.month, 2, 10, QLatin1Char('0'))
                  .arg(misfit.day, 2, 10, QLatin1Char('0'));
    return false;
  }
  return true;
}

void CustomFormatDialog::UpdatePreview() {
  QString text;
  QString problem;
  // The returned flag is not needed here: an empty problem means the format can be used, and
  // Problem reads it back from the label.
  Expand(format_->text(), text, problem);
  preview_->setPlainText(text);
  problem_->setText(problem);
  problem_->setVisible(!problem.isEmpty());
}

void CustomFormatDialog::Apply() {
  UpdatePreview();
  if (!Problem().isEmpty()) QMessageBox::warning(this, QStringLiteral("Warning"), Problem());
}

QString CustomFormatDialog::PreviewText() const {
  return preview_->toPlainText();
}

QString CustomFormatDialog::Problem() const {
  return problem_->text();
}

void CustomFormatDialog::accept() {
  // Recomputed so the decision rests on the text as it stands now, not on an earlier preview.
  UpdatePreview();
  // Refused rather than cut: a cut format can end inside a conversion.
  if (!Problem().isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Warning"), Problem());
    format_->setFocus();
    return;
  }
  // SetFieldText reports false when the field does not take the text; the dialog then stays open
  // and the stamp keeps its old format.
  if (!SetFieldText(stamp_.customFormat, format_->text().toStdString())) {
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Custom format length too long."));
    return;
  }
  QDialog::accept();
}

bool EditCustomFormat(QWidget* parent, StampSettings& stamp, bool isDate, int language,
                      std::function<void(int)> showHelp) {
  CustomFormatDialog dialog(stamp, isDate, language, std::move(showHelp), parent);
  // exec blocks until the dialog closes; the dialog lives on the stack and is destroyed on return.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace quarvix
