/*
 * Builds one table of tooltip texts keyed by window template and control number, and applies it to
 * a window's widgets. BuildTable lists fixed entries, then appends the main window's two stamp
 * groups from one shared pattern; ControlTooltips builds the table once and keeps it. TooltipOf
 * scans the table for an exact window and control match and falls back to the entries shared by
 * all dialogs. ApplyControlTooltips walks a window's widgets and asks TooltipOf about each one
 * that carries a controlId property.
 */
#include "dialogs/control_tooltips.h"

#include <QWidget>

#include "settings/app_settings.h"
#include "settings/extension_block.h"

namespace quarvix {
namespace {

using namespace window_template;

// Hundredths of a percent as the placement edits show them.
QString Percent(int32_t hundredths) {
  // Divides by 100.0 and keeps one decimal, so 1250 hundredths shows as "12.5" and 0 as "0.0".
  return QString::number(hundredths / 100.0, 'f', 1);
}

// The buttons every dialog has, under the numbers the platform gives them.
constexpr int kAnyDialog = 0;

// Fixed entries come first, in the order written, then twenty main-window entries for the two
// stamp groups; ControlTooltips calls this only once.
std::vector<ControlTooltip> BuildTable() {
  // Index 0 names the date stamp and 1 the time stamp, the same order as the rows of stamps below,
  // so stampSide[s] and stamps[s] describe one group.
  const QString stampSide[2] = {QStringLiteral("date"), QStringLiteral("time")};
  // Each entry is {window, control, text}. Control numbers repeat across windows (1039 is the
  // language list in Preferences and the capitals box in Font attributes), so only the pair
  // identifies an entry. Texts that state limits take them from the settings constants through
  // arg, so a changed limit changes the tooltip; the bit rate limits are held in tenths of a Mbps
  // and divided by 10 here.
  std::vector<ControlTooltip> table = {
      {kAnyDialog, 1, QStringLiteral("Keep what this dialog shows and close it.")},
      {kAnyDialog, 2, QStringLiteral("Close the dialog and change nothing.")},
      {kAnyDialog, 9, QStringLiteral("Open the help at this dialog's topic.")},

      // The main window: preview and navigation.
      {kMainWindow, 1000,
       QStringLiteral("The selected video's frame with both stamps as the output will have "
                      "them.")},
      {kMainWindow, 1001,
       QStringLiteral("Go to a place in the video: the preview shows the key frame at or after "
                      "where you let go (Home and End: the first and the last key frame).")},
      {kMainWindow, 1002,
       QStringLiteral("Back 100 key frames, or to the first one when fewer are left. Hold to "
                      "repeat.")},
      {kMainWindow, 1003,
       QStringLiteral("Back 10 key frames, or to the first one when fewer are left (Page Up). "
                      "Hold to repeat.")},
      {kMainWindow, 1004, QStringLiteral("Back one key frame (Left). Hold to repeat.")},
      {kMainWindow, 1005,
       QStringLiteral("Draw the frame shown again with the stamps as they are set now.")},
      {kMainWindow, 1006, QStringLiteral("Forward one key frame (Right). Hold to repeat.")},
      {kMainWindow, 1007,
       QStringLiteral("Forward 10 key frames, or to the last one when fewer are left (Page "
                      "Down). Hold to repeat.")},
      {kMainWindow, 1008,
       QStringLiteral("Forward 100 key frames, or to the last one when fewer are left. Hold to "
                      "repeat.")},
      {kMainWindow, 1045,
       QStringLiteral("The frame shown: its number, how far into the video it is, its time as "
                      "hours:minutes:seconds:frames, and the zone of the stamps.")},
      {kMainWindow, 1077, QStringLiteral("Scroll the picture shown at actual size.")},
      {kMainWindow, 1078, QStringLiteral("Scroll the picture shown at actual size.")},

      // The files group.
      {kMainWindow, 1047,
       QStringLiteral("The videos to stamp, stamped from top to bottom. Select one to see it in "
                      "the preview.")},
      {kMainWindow, 1029,
       QStringLiteral("Add MP4 or MOV videos to the list (you can also drop them onto it).")},
      {kMainWindow, 1030,
       QStringLiteral("Take the selected videos off the list; the files themselves stay.")},
      {kMainWindow, 1031, QStringLiteral("Empty the list; the files themselves stay.")},
      {kMainWindow, 1048,
       QStringLiteral("The folder the stamped videos are written to. Your originals are never "
                      "changed.")},
      {kMainWindow, 1032, QStringLiteral("Choose the output folder.")},

      // The run group.
      {kMainWindow, 1027, QStringLiteral("How far the video being stamped is.")},
      {kMainWindow, 1035, QStringLiteral("How far the video being stamped is, 0 to 100 %.")},
      {kMainWindow, 1026,
       QStringLiteral("Switch the computer off when the run has ended (the log is written "
                      "first).")},
      {kMainWindow, 1033,
       QStringLiteral("Stamp every listed video into the output folder (Ctrl+Enter).")},
      {kMainWindow, 1034,
       QStringLiteral("Stop the run: the video being stamped is abandoned and its unfinished "
                      "output removed (Esc).")},
      {kMainWindow, 1037, QStringLiteral("Show the log: what was done to each video.")},

      // Preferences.
      {kPreferences, 1039,
       QStringLiteral("The language of the month and weekday names in the stamps (%1 languages; "
                      "Numeric uses numbers only).")
           .arg(kLanguageCount)},
      {kPreferences, 1048, QStringLiteral("Years added to every recorded time, -99 to 99.")},
      {kPreferences, 1049, QStringLiteral("Months added to every recorded time, -11 to 11.")},
      {kPreferences, 1040, QStringLiteral("Days added to every recorded time, -16 to 16.")},
      {kPreferences, 1041,
       QStringLiteral("Hours added to every recorded time, -23 to 23 (cameras record UTC: -6 "
                      "gives Central Standard Time).")},
      {kPreferences, 1042, QStringLiteral("Minutes added to every recorded time, -59 to 59.")},
      {kPreferences, 1043, QStringLiteral("Seconds added to every recorded time, -59 to 59.")},
      {kPreferences, 1101, QStringLiteral("Which time zone the stamps show the recorded time in.")},
      {kPreferences, 1102,
       QStringLiteral("A zone of the tz database; type any part of its name to search "
                      "(\"berl\" finds Europe/Berlin).")},
      {kPreferences, 1079,
       QStringLiteral("The size the stamped video's picture fits into, keeping its shape; "
                      "\"native\" keeps each video's own size. Choosing one sets a suitable bit "
                      "rate.")},
      {kPreferences, 1080,
       QStringLiteral("The video bit rate, %1 to %2 Mbps: higher gives better pictures and "
                      "larger files.")
           .arg(kMinBitrateTenths / 10)
           .arg(kMaxBitrateTenths / 10)},
      {kPreferences, 1081,
       QStringLiteral("The video bit rate in Mbps, %1 to %2, to one decimal.")
           .arg(kMinBitrateTenths / 10)
           .arg(kMaxBitrateTenths / 10)},
      {kPreferences, 1120,
       QStringLiteral("Give each stamped video about the bit rate of its source, so it is "
                      "about as large; the bit rate above is used for sources that do not say "
                      "theirs.")},
      {kPreferences, 1087, QStringLiteral("Write the stamped videos without sound.")},
      {kPreferences, 1082,
       QStringLiteral("Decode on the graphics hardware named above where this machine has it; "
                      "elsewhere the video is decoded in software, and the setting is kept.")},
      {kPreferences, 1085,
       QStringLiteral("Encode on the graphics hardware named above where this machine has it; "
                      "elsewhere the video is encoded in software, and the setting is kept.")},
      {kPreferences, 1121,
       QStringLiteral("The back ends in the order they are preferred, what each found on this "
                      "machine and what it takes, and what this machine makes of the choices "
                      "above. Files run in software where the hardware cannot take them.")},
      {kPreferences, 1093, QStringLiteral("Keep only every n-th frame, for a time-lapse.")},
      {kPreferences, 1094, QStringLiteral("The speed-up factor n, 2 to 10.")},
      {kPreferences, 1044,
       QStringLiteral("Give each output file the first frame's recorded time as its creation "
                      "time.")},
      {kPreferences, 1045,
       QStringLiteral("Give each output file the last frame's recorded time as its "
                      "modification time.")},
      {kPreferences, 1075,
       QStringLiteral("Name each output by the pattern beside, not by its input's name.")},
      {kPreferences, 1076,
       QStringLiteral("The name pattern, up to 99 characters: @N the input's name, @F and @f "
                      "the first recorded date and time, @L and @l the last.")},

      // Font attributes.
      {kFontAttributes, 1074, QStringLiteral("Choose the stamp's typeface, style and size.")},
      {kFontAttributes, 1039, QStringLiteral("Write the stamp's letters a to z as capitals.")},
      {kFontAttributes, 1038,
       QStringLiteral("Draw a border around the letters, in the outline brightness.")},
      {kFontAttributes, 1001,
       QStringLiteral("How bright the letters are, from black (0 %) to white (100 %).")},
      {kFontAttributes, 1071,
       QStringLiteral("The font brightness, 0 to 100 %; type a value or use the slider.")},
      {kFontAttributes, 1002,
       QStringLiteral("How bright the outline is, from black (0 %) to white (100 %).")},
      {kFontAttributes, 1072,
       QStringLiteral("The outline brightness, 0 to 100 %; type a value or use the slider.")},
      {kFontAttributes, 1004,
       QStringLiteral("How much of the picture shows through the stamp, 0 (solid) to %1 %.")
           .arg(kMaxTransparency)},
      {kFontAttributes, 1073,
       QStringLiteral("The transparency, 0 to %1 %; type a value or use the slider.")
           .arg(kMaxTransparency)},
      {kFontAttributes, 1092, QStringLiteral("Draw the stamp upright.")},
      {kFontAttributes, 1089, QStringLiteral("Turn the stamp by 90 degrees clockwise.")},
      {kFontAttributes, 1090, QStringLiteral("Turn the stamp upside down.")},
      {kFontAttributes, 1091, QStringLiteral("Turn the stamp by 270 degrees clockwise.")},
      {kFontAttributes, 1111,
       QStringLiteral("Absolute: the stamp sits at its x and y with its point size. A corner: "
                      "it keeps to that corner of every video, sized by the picture.")},
      {kFontAttributes, 1112,
       QStringLiteral("The distance from the picture's left or right edge, %1 to %2 % of its "
                      "shorter side.")
           .arg(Percent(0), Percent(kMaxMargin))},
      {kFontAttributes, 1113,
       QStringLiteral("The distance from the picture's top or bottom edge, %1 to %2 % of its "
                      "shorter side.")
           .arg(Percent(0), Percent(kMaxMargin))},
      {kFontAttributes, 1114,
       QStringLiteral("The height of the text, %1 to %2 % of the picture's shorter side.")
           .arg(Percent(kMinTextHeight), Percent(kMaxTextHeight))},

      // Duration.
      {kDuration, 1037, QStringLiteral("Show the stamp on every frame.")},
      {kDuration, 1038,
       QStringLiteral("Show the stamp for some seconds whenever a new scene starts.")},
      {kDuration, 1029,
       QStringLiteral("Seconds the stamp shows after a new scene starts, 1 or more.")},
      {kDuration, 1035,
       QStringLiteral("Seconds the recorded clock may jump without starting a new scene, 0 or "
                      "more.")},
      {kDuration, 1039,
       QStringLiteral("Show the stamp for some seconds whenever the recorded date changes.")},
      {kDuration, 1025,
       QStringLiteral("Seconds the stamp shows after the date changes, 1 or more.")},
      {kDuration, 1040, QStringLiteral("Show the stamp for some seconds in every period.")},
      {kDuration, 1031,
       QStringLiteral("Seconds the stamp shows in each period, 1 to less than the period.")},
      {kDuration, 1032,
       QStringLiteral("The length of the period in seconds, more than the time shown.")},
      {kDuration, 1017, QStringLiteral("Fade the stamp in and out.")},
      {kDuration, 1028,
       QStringLiteral("Seconds each fade takes, 1 to half the time the stamp shows.")},
      {kDuration, 1018, QStringLiteral("Start showing the stamp later.")},
      {kDuration, 1034, QStringLiteral("Seconds the stamp starts later, 1 or more.")},

      // Custom format.
      {kCustomFormat, 1049,
       QStringLiteral("Your format, up to 99 characters: %Y %m %d %B %A %H %I %M %S %p and more; "
                      "%#d drops a leading zero, \\n starts a new line.")},
      {kCustomFormat, 1050,
       QStringLiteral("What the format gives for 22 June 2003, 21:26:38 in the stamp's "
                      "language.")},
      {kCustomFormat, 3, QStringLiteral("Show the sample for the format as typed.")},

      // Small dialogs.
      {kAboutUtc, 1, QStringLiteral("Close the note, keeping the choice below.")},
      {kAboutUtc, 1088, QStringLiteral("Do not show this note after adding videos any more.")},
      {kAboutUtc, 1089,
       QStringLiteral("Open the Preferences at the time zone the stamps are shown in.")},
      {kAbout, 1, QStringLiteral("Close this box.")},
      {kAbout, 1051, QStringLiteral("The program and its version.")},
      {kAbout, 1052, QStringLiteral("The libraries it runs on.")},
      {kAbout, 1053, QStringLiteral("The libraries it runs on.")},
      {kAbout, 1054, QStringLiteral("What the program does.")},
  };

  // The two stamp groups have the same controls.
  struct StampIds {
    // Field order matches the columns of the two initializer rows below: enable, format, x, y,
    // font, duration, then the four arrow buttons.
    int enable, format, x, y, font, duration, up, down, left, right;
  };
  // Row 0 holds the date group's control numbers and row 1 the time group's; the date stamp's
  // format list is 1010, the time stamp's 1011.
  const StampIds stamps[2] = {{1046, 1010, 1022, 1021, 1017, 1025, 1018, 1019, 1020, 1023},
                              {1036, 1011, 1039, 1038, 1028, 1050, 1040, 1041, 1042, 1043}};
  // Each pass appends ten entries: six for the group's controls and four for its arrow buttons.
  for (int s = 0; s < 2; ++s) {
    const StampIds& ids = stamps[s];
    const QString& stamp = stampSide[s];
    // Captures the table by reference, so each call appends to it; every entry added here belongs
    // to the main window.
    const auto add = [&table](int id, const QString& text) {
      table.push_back({kMainWindow, id, text});
    };
    add(ids.enable, QStringLiteral("Draw the %1 stamp into the videos.").arg(stamp));
    // Only the format text differs beyond the stamp's name: the date list shows each format on a
    // sample date in the stamp language, which the time list's text does not mention.
    add(ids.format,
        s == 0 ? QStringLiteral("The date stamp's format, each shown on a sample date in the stamp "
                                "language; Custom takes your own.")
               : QStringLiteral("The time stamp's format; Custom takes your own."));
    add(ids.x, QStringLiteral("The %1 stamp's distance from the picture's left edge, in pixels "
                              "of the output, 0 to its width less 20.")
                   .arg(stamp));
    add(ids.y, QStringLiteral("The %1 stamp's distance from the picture's top edge, in pixels of "
                              "the output, 0 to its height less 20.")
                   .arg(stamp));
    add(ids.font, QStringLiteral("The %1 stamp's font, outline, brightness, transparency, turn "
                                 "and placement.")
                      .arg(stamp));
    add(ids.duration, QStringLiteral("When the %1 stamp shows: always, after a new scene or "
                                     "date, or periodically, with fades and a delay.")
                          .arg(stamp));
    // ways and arrows run in the same order, so pass s = 1 with i = 2 gives control 1042 the text
    // "Move the time stamp left by a pixel; held, it speeds up to 10 pixels a step."
    const char* ways[4] = {"up", "down", "left", "right"};
    const int arrows[4] = {ids.up, ids.down, ids.left, ids.right};
    for (int i = 0; i < 4; ++i)
      add(arrows[i], QStringLiteral("Move the %1 stamp %2 by a pixel; held, it speeds up to 10 "
                                    "pixels a step.")
                         .arg(stamp, QLatin1String(ways[i])));
  }
  return table;
}

}  // namespace

const std::vector<ControlTooltip>& ControlTooltips() {
  // A function-local static is initialized once, on the first call, and the language makes that
  // initialization thread-safe; every later call returns the same vector, which lives until the
  // program ends.
  static const std::vector<ControlTooltip> table = BuildTable();
  return table;
}

QString TooltipOf(int windowTemplate, int control) {
  QString common;
  // Linear scan in table order; the first entry whose window and control both match is returned at
  // once.
  for (const ControlTooltip& entry : ControlTooltips()) {
    if (entry.control != control) continue;
    if (entry.window == windowTemplate) return entry.text;
    // Entries under kAnyDialog are only remembered as a fallback and never used for the main
    // window, so the main window's control 1 gets no tooltip. For Preferences and control 1 no
    // Preferences entry matches, so the shared "Keep what this dialog shows and close it." comes
    // back; for kAbout and control 1 the shared text is remembered first, then the later "Close
    // this box." entry returns at once.
    if (entry.window == kAnyDialog && windowTemplate != kMainWindow) common = entry.text;
  }
  // Empty when neither an exact entry nor, outside the main window, a shared one exists; a
  // template missing from the table still gets the shared texts.
  return common;
}

void ApplyControlTooltips(QWidget* window, int windowTemplate) {
  // findChildren returns all descendants, not only direct children, so controls inside group boxes
  // are reached too.
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const QVariant id = widget->property("controlId");
    // A widget without a controlId property yields an invalid QVariant and is skipped. Since a set
    // tooltip is never replaced, calling this again on the same window leaves every earlier
    // tooltip as it was.
    if (!id.isValid() || !widget->toolTip().isEmpty()) continue;
    // The stored control number is matched against the table together with the window's template.
    const QString text = TooltipOf(windowTemplate, id.toInt());
    // An empty result leaves the widget untouched.
    if (!text.isEmpty()) widget->setToolTip(text);
  }
}

}  // namespace quarvix
