// Conversions between UTF-8 (the program's text), UTF-16 (the settings record's fields) and
// wchar_t (UTF-32 here, what wcsftime speaks). Invalid input becomes U+FFFD; never throws.
#pragma once

#include <string>
#include <string_view>

namespace quarvix {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace quarvix
