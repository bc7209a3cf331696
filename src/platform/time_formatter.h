// Date and time formatting in the Windows runtime's wcsftime dialect (named runtime locales, the
// '#' flag), built on glibc's wcsftime and ICU. Each call selects its locale for the calling
// thread only, so the preview and a batch can format at the same time.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace quarvix {

// The longest text an expansion may give, as the stamp's 100-character buffers allow.
inline constexpr size_t kMaxFormattedLength = 99;

// Expands `format` (UTF-8) for the calendar fields of `time` under the runtime locale name
// `runtimeLocale` ("english", "chs", "german", "C", ...; an unknown name or nullptr formats in
// "C"). On a numeric conversion '#' drops leading zeros; "%#x" is the locale's long date and
// "%#c" that date followed by a space and "%X"; elsewhere '#' is ignored. The day of week comes
// from `time.tm_wday`. False, with `out` empty, when the text exceeds kMaxFormattedLength
// characters.
bool FormatTime(std::string_view format, const std::tm& time, const char* runtimeLocale,
                std::string& out);

// The system locale a runtime locale name stands for ("german" -> "de_DE.UTF-8", "C" -> "C");
// nullptr for a name it does not know.
const char* SystemLocaleName(const char* runtimeLocale);

}  // namespace quarvix
