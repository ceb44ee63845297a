// The two flows behind the main window's buttons: the guided setup (setup, and run on its
// background task) and the manual selection (choose), and the status text they share.
#pragma once
#include <string>

// The guided setup behind "TeamSpeak 3 einrichten" (window thread). True when it started the
// background task, which posts `done` when it has finished; false when it stopped before.
bool setup();
// The background task's work for the Funkname nick: find, perhaps install, find again, launch.
// Empty text on success, else the message for the member.
std::string run(const std::string& nick);
// The manual selection behind "TS3 auswählen" (window thread, modal dialogs).
void choose();

// The status line once either flow has started the client.
constexpr const char* opened = "TeamSpeak 3 ge\u00f6ffnet \u2013 Favorit dort best\u00e4tigen.";
