// Reads the client path out of what reg.exe prints for the server link's handler, and in the same
// way out of the value the registry itself holds (client/discover.cpp). Platform-neutral (no
// <windows.h>), so the host tests check it natively against a regular-expression engine.
#pragma once
#include <string>
#include <string_view>

// Capture group 1 of the leftmost match of (?i)"([^"\r\n]+ts3client_win(?:64|32)\.exe)" in the
// output, taken byte for byte as it came (no code-page conversion, ASCII letters compared without
// regard to case); "" when there is no match. Never reads outside the output.
std::string handler_path(std::string_view output);
