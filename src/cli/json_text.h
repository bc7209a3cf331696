// JSON text for the machine-readable output.
#pragma once

#include <string>
#include <string_view>

namespace quarvix::cli {

// `text` as a JSON string, quotes included. Quotes, backslashes and control characters are
// escaped; UTF-8 passes through. A path need not be UTF-8 on Linux: a byte that is no part of a
// valid sequence becomes U+FFFD, so the output stays valid JSON whatever the name holds.
std::string JsonString(std::string_view text);

}  // namespace quarvix::cli
