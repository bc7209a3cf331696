#include "engine/output_folder_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quarvix {

// Returns an empty string when the folder exists and can be written into; otherwise it returns a
// sentence for the user saying why not.
std::string OutputFolderProblem(const std::filesystem::path& folder) {
  if (folder.empty()) return "Please select a valid output folder.";
  std::error_code ec;
  // The error_code overload does not throw; other failures come back as type none, with the reason
  // in ec.
  const std::filesystem::file_status status = std::filesystem::status(folder, ec);
  if (std::filesystem::is_directory(status)) {
    // Creating files in a directory needs both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      return "Cannot write into output folder <" + folder.string() + ">: " + std::strerror(errno);
    return {};
  }
  if (status.type() == std::filesystem::file_type::not_found)
    return "Output folder does not exist.";
  if (status.type() == std::filesystem::file_type::none)
    return "Cannot reach the output folder <" + folder.string() + ">: " + ec.message() + ".";
  return "The output folder <" + folder.string() +
         "> is not a folder. Please select a valid output folder.";
}

}  // namespace quarvix
