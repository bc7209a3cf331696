// The numbers of the main window's controls and menu commands. Every control carries its number
// in the "controlId" property, every menu action its command in "commandId".
#pragma once

namespace quarvix::control {

// Preview area and navigation row.
inline constexpr int kPreviewFrame = 1000;
inline constexpr int kTrackBar = 1001;
inline constexpr int kBack100 = 1002;
inline constexpr int kBack10 = 1003;
inline constexpr int kBack1 = 1004;
inline constexpr int kRefresh = 1005;
inline constexpr int kForward1 = 1006;
inline constexpr int kForward10 = 1007;
inline constexpr int kForward100 = 1008;
inline constexpr int kFrameInfo = 1045;
inline constexpr int kNavigationGroup = 1055;
inline constexpr int kPreviewHint = 1066;
inline constexpr int kPreviewHScroll = 1077;
inline constexpr int kPreviewVScroll = 1078;

// Date stamp group.
inline constexpr int kDateGroup = 1056;
inline constexpr int kDateEnable = 1046;
inline constexpr int kDateFormat = 1010;
inline constexpr int kDateX = 1022;
inline constexpr int kDateY = 1021;
inline constexpr int kDateXLabel = 1059;
inline constexpr int kDateYLabel = 1060;
inline constexpr int kDateFont = 1017;
inline constexpr int kDateDuration = 1025;
inline constexpr int kDateUp = 1018;
inline constexpr int kDateDown = 1019;
inline constexpr int kDateLeft = 1020;
inline constexpr int kDateRight = 1023;

// Time stamp group.
inline constexpr int kTimeGroup = 1058;
inline constexpr int kTimeEnable = 1036;
inline constexpr int kTimeFormat = 1011;
inline constexpr int kTimeX = 1039;
inline constexpr int kTimeY = 1038;
inline constexpr int kTimeXLabel = 1061;
inline constexpr int kTimeYLabel = 1062;
inline constexpr int kTimeFont = 1028;
inline constexpr int kTimeDuration = 1050;
inline constexpr int kTimeUp = 1040;
inline constexpr int kTimeDown = 1041;
inline constexpr int kTimeLeft = 1042;
inline constexpr int kTimeRight = 1043;

// Files group.
inline constexpr int kFilesGroup = 1064;
inline constexpr int kFilesLabel = 1070;
inline constexpr int kFileList = 1047;
inline constexpr int kAdd = 1029;
inline constexpr int kRemove = 1030;
inline constexpr int kClear = 1031;
inline constexpr int kFolderLabel = 1065;
inline constexpr int kOutputFolder = 1048;
inline constexpr int kBrowse = 1032;

// Run group.
inline constexpr int kRunGroup = 1063;
inline constexpr int kProgress = 1027;
inline constexpr int kPercent = 1035;
inline constexpr int kAutoShutdown = 1026;
inline constexpr int kStamp = 1033;
inline constexpr int kStop = 1034;
inline constexpr int kViewLog = 1037;

}  // namespace quarvix::control

namespace quarvix::command {

inline constexpr int kNew = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kSave = 57603;
inline constexpr int kSaveAs = 57604;
inline constexpr int kRecent = 57616;
inline constexpr int kPreferences = 156;
inline constexpr int kExit = 130;
inline constexpr int kActualSize = 32771;
inline constexpr int kFitToWindow = 32772;
inline constexpr int kQuickStart = 164;
inline constexpr int kContent = 133;
inline constexpr int kAbout = 134;

}  // namespace quarvix::command

namespace quarvix::help {

// Help topics by context number: 0x20000 plus a dialog's template number, or these two.
inline constexpr int kContents = 0x20066;
inline constexpr int kQuickStart = 0x200A4;
inline constexpr int kPreferences = 0x20000 + 157;

}  // namespace quarvix::help
