// How much the FFmpeg libraries print on their own (to stderr).
#pragma once

namespace quarvix {

// Only their errors: encoder statistics and stream notes are not for the user.
void QuietMediaLibraries();

}  // namespace quarvix
