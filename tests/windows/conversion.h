// The product's UTF-8 texts as the wide strings of the Windows calls and back, for the tests,
// through the product's own conversion.
#pragma once
#include <string>

#include "ui/unicode.h"

inline std::wstring ws(const std::string& text) { return utf16(text); }

inline std::string us(const std::wstring& text) { return utf8(text); }
