// The custom format dialog and the date format list: the sample texts in the stamp language, the
// refusals of formats that do not fit, and what the list's delegate paints.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QtTest/QTest>

#include "app/gui_test.h"
#include "dialogs/custom_format_dialog.h"
#include "dialogs/date_format_delegate.h"

namespace quarvix::test {
namespace {

// Drives each dialog in a shown window through its controls, found by id with Get, and compares
// what it shows or stores with texts expected for one sample moment, 22 June 2003 at 21:26:38. The
// CustomFormatTest fixture starts each test from the date stamp of freshly reset settings. The
// delegate tests paint single rows into images through Paint and measure them with InkOf.
// Screenshots are written only when the environment names a folder. The constants are language
// indexes that are passed as they stand to the dialog and the delegate.
constexpr int kNumeric = 0, kChinese = 1, kEnglish = 2, kDefault = 3, kGerman = 12, kJapanese = 17;

// Looks a control up by its id and records a test failure, tagged with the id, when none is found;
// the pointer is returned either way.
template <typename W>
W* Get(QWidget* dialog, int id) {
  W* widget = FindControl<W>(dialog, id);
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// Saves what the widget looks like when QUARVIX_SCREENSHOTS names a folder.
void Screenshot(const QImage& image, const char* name) {
  // An unset or empty variable skips saving, so ordinary runs write no files.
  const QString folder = qEnvironmentVariable("QUARVIX_SCREENSHOTS");
  if (!folder.isEmpty())
    image.save(folder + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}
// Resizes the widget to its size hint first so the grab shows the whole layout, then saves it
// through the image overload.
void Screenshot(QWidget* widget, const char* name) {
  widget->adjustSize();
  Screenshot(widget->grab().toImage(), name);
}

class CustomFormatTest : public ::testing::Test {
 protected:
  // Each test gets the stamp of freshly reset settings, so every case starts from the same
  // uppercase flag and custom format.
  void SetUp() override {
    AppSettings settings;
    ResetSettings(settings);
    stamp = settings.dateStamp;
  }
  // Selects the whole edit so the typed keys replace its text instead of appending to it, and
  // types key by key so the dialog reacts as it would to a user.
  void SetFormat(CustomFormatDialog& dialog, const QString& format) {
    auto* edit = Get<QLineEdit>(&dialog, CustomFormatDialog::kFormatEdit);
    edit->selectAll();
    QTest::keyClicks(edit, format);
  }

  // The copy the dialogs read and write; tests change its fields before they build a dialog.
  StampSettings stamp;
};

TEST_F(CustomFormatTest, ThePreviewIsTheStampTextOfTheSample) {
  const struct {
    int language;
    bool upper;
    bool isDate;
    const char* format;
    const char* preview;
  } kCases[] = {
      // 22 June 2003 was a Sunday.
      {kEnglish, false, true, "%A %d %B %Y %H:%M:%S", "Sunday 22 June 2003 21:26:38"},
      {kEnglish, false, false, "%I:%M%p", "09:26pm"},
      {kEnglish, true, false, "%I:%M%p", "09:26PM"},
      {kNumeric, false, true, "%Y-%m-%d\\n%#I:%M:%S%p", "2003-06-22\n9:26:38pm"},
      {kGerman, false, true, "%A %#d. %B", "Sonntag 22. Juni"},
      {kGerman, true, true, "%a %#d %b", "SO 22 JUN"},
      {kJapanese, false, true, "%#x", "2003\u5e746\u670822\u65e5"},
      {kDefault, false, false, "%#H:%M:%S EST", "21:26:38 EST"},
      // Conversions the formatter does not know are shown as they are, not refused.
      {kEnglish, false, false, "%Q %", "%Q %"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    stamp.uppercase = c.upper;
    // A fresh dialog is built for each case, because the language and the date flag are given only
    // at construction.
    CustomFormatDialog dialog(stamp, c.isDate, c.language, {});
    dialog.show();
    SetFormat(dialog, QString::fromUtf8(c.format));
    // PreviewText and the preview edit must agree, and none of these formats may report a problem.
    EXPECT_EQ(dialog.PreviewText(), QString::fromUtf8(c.preview));
    EXPECT_EQ(Get<QPlainTextEdit>(&dialog, CustomFormatDialog::kPreviewEdit)->toPlainText(),
              QString::fromUtf8(c.preview));
    EXPECT_TRUE(dialog.Problem().isEmpty());
    // Only the numeric case is saved, for its two-line preview.
    if (c.language == kNumeric) Screenshot(&dialog, "custom_format_two_lines");
  }
}

TEST_F(CustomFormatTest, OpensOnTheStampsFormatAndOkStoresTheTypedOne) {
  // SetFieldText returns false when the text does not fit the field, and that would end the test
  // here.
  ASSERT_TRUE(SetFieldText(stamp.customFormat, "%H:%M"));
  std::vector<int> help;
  // DialogAnswers runs this callback on the dialog that EditCustomFormat opens. It checks the
  // opening state, presses button 9, which reaches the help callback, replaces the text, and
  // presses button 1 to accept.
  DialogAnswers answers({[&](QDialog* dialog) {
    auto* format = Get<QLineEdit>(dialog, CustomFormatDialog::kFormatEdit);
    EXPECT_EQ(format->text(), "%H:%M");
    EXPECT_EQ(Get<QPlainTextEdit>(dialog, CustomFormatDialog::kPreviewEdit)->toPlainText(),
              "21:26");
    Screenshot(dialog, "custom_format");
    Get<QPushButton>(dialog, 9)->click();
    format->setText(QStringLiteral("%#d.%#m. %H h"));
    Get<QPushButton>(dialog, 1)->click();
  }});
  // EditCustomFormat returns true when the typed format was stored.
  EXPECT_TRUE(EditCustomFormat(nullptr, stamp, false, kGerman,
                               [&](int context) { help.push_back(context); }));
  EXPECT_EQ(FieldText(stamp.customFormat), "%#d.%#m. %H h");
  // One press of button 9 gives exactly one help request with this context.
  EXPECT_EQ(help, std::vector<int>{0x200A3});

  // Button 2 leaves without storing, so the call returns false and the earlier format stays.
  DialogAnswers cancelled({[](QDialog* dialog) {
    Get<QLineEdit>(dialog, CustomFormatDialog::kFormatEdit)->setText(QStringLiteral("%Y"));
    Get<QPushButton>(dialog, 2)->click();
  }});
  EXPECT_FALSE(EditCustomFormat(nullptr, stamp, false, kGerman));
  EXPECT_EQ(FieldText(stamp.customFormat), "%#d.%#m. %H h");
}

TEST_F(CustomFormatTest, FormatsThatDoNotFitAreRefusedNotCut) {
  // "%%" gives one character, so these formats are long but their texts are short.
  const QString fits = QString(QStringLiteral("%%")).repeated(49) + QLatin1Char('x');
  const QString tooLong = QString(QStringLiteral("%%")).repeated(50);
  // Only 34 characters of format, yet 17 × 6 = 102 characters of text, which is over 99.
  const QString wideText = QString(QStringLiteral("%A")).repeated(17);  // 17 x "Sunday"
  // "Sunday June" six times fits; "Wednesday January" six times does not.
  const QString someDays = QStringLiteral("%A %B %A %B %A %B %A %B %A %B %A %B");
  // For someDays, six "Sunday June" of 11 characters plus five spaces make 71. Six "Wednesday
  // January" of 17 characters make 107, so the refusal names a date other than the sample.
  const struct {
    QString format;
    const char* problem;
  } kCases[] = {
      {tooLong, "Custom format length too long."},
      {wideText, "Custom format gives a text longer than 99 characters."},
      {someDays,
       "Custom format gives a text longer than 99 characters on some days, for example on "
       "2020-01-22."},
  };
  // A known stored format, so the test can check that no refused case overwrites it.
  ASSERT_TRUE(SetFieldText(stamp.customFormat, "%H"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.problem);
    CustomFormatDialog dialog(stamp, true, kEnglish, {});
    dialog.show();
    // setText instead of typing, so the whole format arrives at once and is judged as one text.
    Get<QLineEdit>(&dialog, CustomFormatDialog::kFormatEdit)->setText(c.format);
    // Typing shows the problem beside the preview; Apply and OK say it in a box.
    EXPECT_EQ(dialog.Problem(), c.problem);
    // A refused format shows no preview at all rather than a cut one.
    EXPECT_TRUE(dialog.PreviewText().isEmpty());
    Screenshot(&dialog, "custom_format_refused");
    // Two OK answers, one for the box that Apply raises and one for the box that button 1 raises;
    // Texts collects both messages.
    auto boxes = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::Ok});
    Get<QPushButton>(&dialog, CustomFormatDialog::kApply)->click();
    Get<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(boxes->Texts(), QStringList({c.problem, c.problem}));
    // After a refused accept the dialog stays open and the stamp keeps %H.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(FieldText(stamp.customFormat), "%H");
    // Shortened, it is taken whole.
    Get<QLineEdit>(&dialog, CustomFormatDialog::kFormatEdit)->setText(fits);
    EXPECT_TRUE(dialog.Problem().isEmpty());
    // Each %% gives one %, so 49 of them and the x make 50 characters.
    EXPECT_EQ(dialog.PreviewText(), QString(49, QLatin1Char('%')) + QLatin1Char('x'));
    Get<QPushButton>(&dialog, 1)->click();
    EXPECT_FALSE(dialog.isVisible());
    // The stored format is the full 99 characters, not shortened.
    EXPECT_EQ(QString::fromStdString(FieldText(stamp.customFormat)), fits);
    // Reset for the next case, since OK wrote fits into the stamp.
    ASSERT_TRUE(SetFieldText(stamp.customFormat, "%H"));
  }
}

// Paints one row of the list into an image the size of a list item.
struct Painted {
  // Filled with magenta before painting, so any pixel the delegate skipped can be found.
  QImage image;
  QString text;
};
// Builds an eight-row model whose texts should never be drawn. It sizes the item 220 wide and as
// tall as sizeHint gives for that row, paints, and then reads back the text the delegate reports
// as last drawn.
Painted Paint(DateFormatDelegate& delegate, int row, QStyle::State state) {
  QStringListModel model(QStringList(8, QStringLiteral("not drawn")));
  QStyleOptionViewItem option;
  option.palette = QApplication::palette();
  option.font = QApplication::font();
  option.state = state;
  option.rect = QRect(0, 0, 220, delegate.sizeHint(option, model.index(row, 0)).height());
  Painted painted{QImage(option.rect.size(), QImage::Format_RGB32), {}};
  painted.image.fill(Qt::magenta);
  QPainter painter(&painted.image);
  delegate.paint(&painter, option, model.index(row, 0));
  // Ends painting before the image is read, so all drawing is in it.
  painter.end();
  painted.text = delegate.LastDrawnText();
  return painted;
}

// Darkest grey level among the pixels, and whether any pixel kept the fill.
struct Ink {
  int darkest = 255;
  bool unpainted = false;
};
// Scans every pixel. darkest starts at 255, white's grey level, and drops to the lowest qGray
// value seen, so a value under 100 means dark text. A pixel still exactly magenta means part of
// the rect was left unpainted.
Ink InkOf(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor color = image.pixelColor(x, y);
      if (color == QColor(Qt::magenta)) ink.unpainted = true;
      ink.darkest = std::min(ink.darkest, qGray(color.rgb()));
    }
  }
  return ink;
}

TEST(DateFormatDelegateTest, DrawsEachEntrysSampleInTheStampLanguage) {
  // Row 0 is Custom in each language. Other rows give the sample moment in that row's format, so
  // the same row index yields different texts in different languages.
  const struct {
    int language;
    int row;
    const char* text;
  } kCases[] = {
      {kEnglish, 0, "Custom"},
      {kEnglish, 1, "Jun-22-2003"},
      {kEnglish, 7, "Sunday June 22, 2003"},
      {kNumeric, 0, "Custom"},
      {kNumeric, 5, "22.06.2003"},
      {kGerman, 0, "Custom"},
      {kGerman, 4, "Sonntag 22 Juni 2003"},
      {kChinese, 2, "2003\u5e746\u670822\u65e5 \u661f\u671f\u65e5"},
  };
  DateFormatDelegate delegate;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.language) + " row " + std::to_string(c.row));
    delegate.SetLanguage(c.language);
    const Painted painted = Paint(delegate, c.row, QStyle::State_Enabled);
    EXPECT_EQ(painted.text, QString::fromUtf8(c.text));
    // SampleText is static and must give the same text without any painting.
    EXPECT_EQ(DateFormatDelegate::SampleText(c.row, c.language), QString::fromUtf8(c.text));
    const Ink ink = InkOf(painted.image);
    EXPECT_FALSE(ink.unpainted);  // the whole item was cleared
    EXPECT_LT(ink.darkest, 100);  // and text was drawn on it
  }
}

TEST(DateFormatDelegateTest, DisabledItemsAreGreyAndRowsPastTheListHaveNoHeight) {
  DateFormatDelegate delegate(kEnglish);
  // State_None lacks State_Enabled, so row 3 is drawn disabled. Its darkest pixel must be grey,
  // from 120 to 199: neither black text nor untouched.
  const Ink disabled = InkOf(Paint(delegate, 3, QStyle::State_None).image);
  EXPECT_GE(disabled.darkest, 120);
  EXPECT_LT(disabled.darkest, 200);

  // Nine rows here, so row 8 exists in the model but lies past the delegate's entries and gets no
  // height.
  QStringListModel model(QStringList(9, QString()));
  QStyleOptionViewItem option;
  option.font = QApplication::font();
  EXPECT_GE(delegate.sizeHint(option, model.index(7, 0)).height(), DateFormatDelegate::kItemHeight);
  EXPECT_EQ(delegate.sizeHint(option, model.index(8, 0)).height(), 0);
  // Past the Chinese group's three entries there is nothing to show.
  EXPECT_EQ(DateFormatDelegate::SampleText(3, kChinese), "");
}

TEST(DateFormatDelegateTest, DrawsTheListOfAComboBox) {
  QComboBox combo;
  combo.addItems(QStringList(8, QStringLiteral("caption")));
  combo.setMinimumWidth(220);
  // Parented to the combo box, so Qt deletes it with the box while the raw pointer stays valid for
  // the test.
  auto* delegate = new DateFormatDelegate(kGerman, &combo);
  combo.setItemDelegate(delegate);
  combo.show();
  combo.showPopup();
  // The popup view appears later, so the test waits for it with a limit of 5000.
  ASSERT_TRUE(WaitUntil([&] { return combo.view()->isVisible(); }, 5000));
  const QImage image = combo.view()->grab().toImage();
  Screenshot(image, "date_format_list");
  EXPECT_LT(InkOf(image).darkest, 100);
  // Which row was painted last depends on the view, so either a dated sample or Custom is
  // accepted.
  EXPECT_TRUE(delegate->LastDrawnText().contains(QStringLiteral("2003")) ||
              delegate->LastDrawnText() == QStringLiteral("Custom"));
  combo.hidePopup();
}

}  // namespace
}  // namespace quarvix::test
