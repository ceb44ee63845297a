// The setup workflow: the Funkname (nickname) formed from the three fields, the server link that
// starts the client, and the two flows behind the window's buttons.
#pragma once
#include <string>
#include <string_view>

// The text with every run of white space turned into one blank and none at the ends.
std::string clean(std::string_view text);

// "Name Rufzeichen - Ort", cut to at most 30 code points, without white space at the ends.
std::string nickname(std::string_view name, std::string_view call, std::string_view location);

// ts3server://HOST?addbookmark=Tavrelon&nickname=..., the nickname percent-encoded so that the
// link holds no blank, tab, quote or backslash and stays one command-line argument.
std::string link(std::string_view nickname);

// The guided setup behind "TeamSpeak 3 einrichten" (window thread). True when it started the
// background task, which posts `done` when it has finished; false when it stopped before.
bool setup();
// The background task's work: find, perhaps install, find again, launch. Empty text on success.
std::string run(const std::string& nickname);
// The manual selection behind "TS3 auswählen" (window thread, modal dialogs).
void choose();
