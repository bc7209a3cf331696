/*
 * Builds the About UTC notice. Explanation picks a text for each ZoneMode and names zones with
 * their current offset through ZoneNow; the dialog wraps that text with a check box and two
 * buttons. OK and the Preferences button both copy the check box into the caller's flag. The
 * Preferences button closes with kOpenPreferences so the caller can go on to the time-zone group,
 * and any other way of closing leaves the flag as it was.
 */
#include "dialogs/utc_notice.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>
#include <optional>
#include <vector>

#include "dialogs/control_tooltips.h"
#include "platform/time_zones.h"

namespace quarvix {
namespace {

// "Europe/Berlin (UTC+02:00 now)", or the zone alone when its offset cannot be told.
QString ZoneNow(const std::string& id) {
  // The offset is asked for the span from now to now, so in summer time the text shows the summer
  // offset in force at this moment.
  const auto now = static_cast<int64_t>(std::time(nullptr));
  std::vector<ZoneOffset> offsets;
  const QString zone = QString::fromStdString(id);
  // A failed lookup or an empty result falls back to the bare zone id, without an offset.
  if (!ZoneOffsets(id, now, now, offsets, 1) || offsets.empty()) return zone;
  return QStringLiteral("%1 (%2 now)")
      .arg(zone, QString::fromStdString(UtcOffsetText(offsets.front().offset)));
}

constexpr char kUtcNote[] =
    "Cameras and phones write the time a recording started into the file in Coordinated "
    "Universal Time (UTC).";

}  // namespace

QString UtcNotice::Explanation(const ZoneChoice& zone) {
  const QString utc = QString::fromLatin1(kUtcNote);
  switch (zone.mode) {
    case ZoneMode::kNone:
      return utc + QStringLiteral(
                       " No time zone is chosen, so the stamps show that UTC time, plus the time "
                       "adjustment of the Preferences. Choose a time zone there to show the "
                       "local time, summer time included.");
    case ZoneMode::kNamed:
      return utc + QStringLiteral(" The stamps show it in the time zone %1, summer time included.")
                       .arg(ZoneNow(zone.zone));
    case ZoneMode::kComputer: {
      const std::string computer = ComputerTimeZoneId();
      // An empty id means the computer's zone could not be determined, which selects the UTC
      // wording instead of naming a zone.
      return utc + (computer.empty()
                        ? QStringLiteral(" The stamps show it in this computer's time zone, "
                                         "which cannot be told; they show UTC until a zone is "
                                         "chosen in the Preferences.")
                        : QStringLiteral(" The stamps show it in this computer's time zone, %1, "
                                         "summer time included.")
                              .arg(ZoneNow(computer)));
    }
    case ZoneMode::kFromFile:
      return utc + QStringLiteral(
                       " The stamps show it in the recording's own offset where the file has one "
                       "(phones store it), and in %1 for other files.")
                       .arg(zone.zone.empty() ? QStringLiteral("UTC") : ZoneNow(zone.zone));
    case ZoneMode::kAutomatic: {
      // The named zone is the fallback when there is one, otherwise the computer's zone. The "this
      // computer's time zone, " prefix is added only in that second case, and UTC is shown when
      // neither is known. For example, an empty zone and a computer zone of Europe/Berlin give
      // "else this computer's time zone, " followed by ZoneNow's text for Europe/Berlin.
      const std::string fallback = zone.zone.empty() ? ComputerTimeZoneId() : zone.zone;
      // This mode replaces the shared UTC note, because here only phones are said to write UTC.
      return QStringLiteral(
                 "Phones write the time a recording started into the file in Coordinated "
                 "Universal Time (UTC); most other cameras write their own clock's time. The "
                 "stamps show each phone's clip in the local time of where it was recorded: the "
                 "phone's own offset where the file stores it, else the time zone at the "
                 "file's GPS position, else %1. Clips of cameras that write their own clock's "
                 "time are shown as recorded.")
          .arg(fallback.empty() ? QStringLiteral("UTC")
                                : (zone.zone.empty() ? QStringLiteral("this computer's time zone, ")
                                                     : QString()) +
                                      ZoneNow(fallback));
    }
  }
  // Reached only for a mode value outside the cases above.
  return utc + QStringLiteral(" The stamps show it in the time zone chosen in the Preferences.");
}

UtcNotice::UtcNotice(int32_t& noticeOff, const ZoneChoice& zone, QWidget* parent)
    : QDialog(parent), noticeOff_(noticeOff) {
  setWindowTitle(QStringLiteral("About UTC"));
  auto* group = new QGroupBox(QStringLiteral("For Your Information"), this);
  auto* text = new QLabel(
      Explanation(zone) + QStringLiteral("\n\nA camera whose clock was wrong is put right by "
                                         "the time adjustment in the Preferences."),
      group);
  text->setWordWrap(true);
  // The minimum width of about sixty average characters follows the font, so the wrapped text
  // keeps a readable line length at any text scale.
  text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 60);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(text);

  doNotShow_ = new QCheckBox(QStringLiteral("Do not display this message again."), this);
  doNotShow_->setProperty("controlId", kDoNotShowAgain);
  // Starts from the stored flag, so reopening the notice shows the earlier choice.
  doNotShow_->setChecked(noticeOff_ != 0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setProperty("controlId", 1);
  auto* preferences =
      buttons->addButton(QStringLiteral("Time Zone Preferences..."), QDialogButtonBox::ActionRole);
  preferences->setProperty("controlId", kPreferencesButton);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(preferences, &QPushButton::clicked, this, [this] {
    // The flag is copied here because done() does not pass through accept().
    noticeOff_ = doNotShow_->isChecked() ? 1 : 0;
    // exec() returns this value, 2, which differs from Accepted (1) and Rejected (0), so the
    // caller can tell this exit apart.
    done(kOpenPreferences);
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(doNotShow_);
  layout->addWidget(buttons);
  // The wrapped note takes the height its width needs, at any text scale.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ApplyControlTooltips(this, window_template::kAboutUtc);
}

void UtcNotice::accept() {
  // Escape and the close box go through reject() instead, which leaves the flag unchanged.
  noticeOff_ = doNotShow_->isChecked() ? 1 : 0;
  QDialog::accept();
}

}  // namespace quarvix
