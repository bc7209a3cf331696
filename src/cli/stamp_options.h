// The settings options that `stamp` and `preview` share: each sets one field of the settings
// record, checked against the same ranges the settings dialogs enforce.
#pragma once

#include <string>
#include <vector>

namespace quarvix {
struct AppSettings;
}

namespace quarvix::cli {

// The options' help text, for the commands' usage.
extern const char* const kStampOptionsHelp;

// When args[i] is one of the settings options: applies it (moving i past its value) and gives
// true; `error` is set for a bad value. False for any other argument.
bool ParseStampOption(const std::vector<std::string>& args, size_t& i, AppSettings& settings,
                      std::string& error);

// Checks what depends on several options (the date format list's length follows the language).
bool CheckStampOptions(const AppSettings& settings, std::string& error);

}  // namespace quarvix::cli
