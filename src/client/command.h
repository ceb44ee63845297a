// Command lines and exit statuses of started programs, platform-neutral so that the host tests
// check them natively and the Windows tests hold them against CommandLineToArgvW.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One argument written by the Windows argument convention (the one CommandLineToArgvW undoes):
// quoted only when it holds a blank or a tab or is empty; a quote gets a backslash, and the
// backslashes before a quote or before the closing quote are doubled.
std::string quote(const std::string& argument);
// The program and its arguments, each quoted as above, separated by one blank.
std::string line(const std::string& program, const std::vector<std::string>& arguments);
// "exit status 22"; codes of 65536 and more in lower-case hex: "exit status 0xc0000005".
std::string exit_status(std::uint32_t code);
