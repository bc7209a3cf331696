// How a log file holds a line, the same in the window's Zelo.log and the command line's --log.
#pragma once

#include <string>

#include "platform/log.h"

namespace quarvix {

// The level's name, a colon and a space, then the line without its trailing line breaks
// ("warning: media: ..."), so a saved log still tells errors from notes.
std::string LogFileLine(const LogEntry& entry);

}  // namespace quarvix
