/*
 * Checks how CUDA error codes and NVENC status codes become two strings: words for a user, with no
 * digits and no status name, and a text for a developer, which holds the code's number. It also
 * checks the failed-call helpers. Each helper writes one debug line in the "nvidia" module and
 * returns the same words as the words function.
 */
#include "nvidia/nvidia_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quarvix {
namespace {

// The cast to unsigned char keeps std::isdigit defined for bytes above 127.
bool HasDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A user reads the words, so they carry no status name or number; a developer reads the text,
// so it names the status and gives its number, known or not.
TEST(NvidiaStatus, EveryCodeHasWordsWithoutNumbersAndATextWithItsNumber) {
  // Any int may arrive here. Each one must give non-empty words and a text that contains its
  // decimal number.
  const std::vector<int> cuda = {0,   1,   2,   3,   100, 101, 201, 205, 300,
                                 301, 600, 700, 719, 801, 803, 999, 4242};
  for (int code : cuda) {
    SCOPED_TRACE(code);
    const std::string words = CudaErrorWords(code);
    EXPECT_FALSE(words.empty());
    EXPECT_FALSE(HasDigit(words)) << words;
    EXPECT_EQ(words.find("CUDA"), std::string::npos) << words;
    EXPECT_NE(CudaErrorText(code).find(std::to_string(code)), std::string::npos);
  }
  EXPECT_EQ(CudaErrorText(kCudaErrorNoDevice), "CUDA_ERROR_NO_DEVICE (100)");
  // The loop starts at -1 and runs one past NV_ENC_ERR_RESOURCE_NOT_MAPPED, so it covers values
  // beyond both ends of the named range.
  for (int code = -1; code <= NV_ENC_ERR_RESOURCE_NOT_MAPPED + 1; ++code) {
    SCOPED_TRACE(code);
    const std::string words = NvencStatusWords(code);
    EXPECT_FALSE(words.empty());
    EXPECT_FALSE(HasDigit(words)) << words;
    EXPECT_EQ(words.find("NV_ENC"), std::string::npos) << words;
    EXPECT_NE(NvencStatusText(code).find(std::to_string(code)), std::string::npos);
  }
  // The text has the form "NAME (number)", as in the CUDA check at 96.
  EXPECT_EQ(NvencStatusText(NV_ENC_ERR_OUT_OF_MEMORY), "NV_ENC_ERR_OUT_OF_MEMORY (10)");
}

TEST(NvidiaStatus, AFailedCallGoesOnADebugLineAndGivesTheWords) {
  std::vector<LogEntry> entries;
  // The log's callback collects every entry, so the test can read each entry's level, module and
  // line.
  const Log log([&](const LogEntry& entry) { entries.push_back(entry); });
  EXPECT_EQ(CudaCallFailed(log, "cuInit", kCudaErrorNoDevice), CudaErrorWords(kCudaErrorNoDevice));
  EXPECT_EQ(
      NvencCallFailed(log, "nvEncEncodePicture", NV_ENC_ERR_DEVICE_NOT_EXIST, " at picture 3"),
      NvencStatusWords(NV_ENC_ERR_DEVICE_NOT_EXIST));
  ASSERT_EQ(entries.size(), 2u);
  for (const LogEntry& entry : entries) {
    EXPECT_EQ(entry.level, LogLevel::kDebug);
    EXPECT_EQ(entry.module, "nvidia");
  }
  // The CUDA line says "failed with", the NVENC line says "returned", and both start with "nvidia:
  // ".
  EXPECT_EQ(entries[0].line, "nvidia: cuInit failed with CUDA_ERROR_NO_DEVICE (100)");
  EXPECT_EQ(entries[1].line,
            "nvidia: nvEncEncodePicture returned NV_ENC_ERR_DEVICE_NOT_EXIST (5) at picture 3");
}

}  // namespace
}  // namespace quarvix
