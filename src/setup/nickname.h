// The Funkname (nickname) formed from the three fields and the server link that starts the
// client: pure text processing, platform-neutral. The flows that use them are in setup/flows.h.
#pragma once
#include <string>
#include <string_view>

// The text with every run of white space turned into one blank and none at the ends.
std::string clean(std::string_view text);

// The most code points a Funkname has.
constexpr std::size_t nickname_limit = 30;

// "Name Rufzeichen - Ort", cut to at most nickname_limit code points, without white space at the
// ends.
std::string nickname(std::string_view name, std::string_view call_sign,
                     std::string_view location);

// SCHEME://HOST?addbookmark=BOOKMARK&nickname=NICK with the scheme, server_host and bookmark of
// client/contract.h and the Funkname nick percent-encoded, so that the link holds no blank, tab,
// quote or backslash and stays one command-line argument.
std::string link(std::string_view nick);
