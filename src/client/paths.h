// Windows path rules, platform-neutral: both separators accepted, the drive or \\server\share
// prefix kept, doubled separators collapsed, "." and ".." resolved.
#pragma once
#include <string>
#include <string_view>

// The path in its shortest equivalent form: C:\a\\b\.\c\..\d -> C:\a\b\d. An empty path gives ".".
std::string normal(std::string_view path);
// The two paths joined with one separator and normalised; an empty part is left out.
std::string join(std::string_view first, std::string_view second);
// True for a full path that names one place whatever the current drive and folder: a drive
// letter, a colon and a separator (C:\x), or a share (\\server\share\x).
bool absolute(std::string_view path);
// The last element: C:\x\y.exe -> y.exe, C:\x\ -> x.
std::string leaf(std::string_view path);
// The path without its last element, normalised, the drive kept: C:\x\y.exe -> C:\x, C:\y.exe -> C:\.
std::string parent_of(std::string_view path);
