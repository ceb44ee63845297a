// The two flows behind the main window's buttons: the guided setup (setup, and run on its
// background task) and the manual selection (choose).
#pragma once
#include <string>

// The guided setup behind "TeamSpeak 3 einrichten" (window thread). True when it started the
// background task, which posts `done` when it has finished; false when it stopped before.
bool setup();
// The background task's work: find, perhaps install, find again, launch. Empty text on success.
std::string run(const std::string& nickname);
// The manual selection behind "TS3 auswählen" (window thread, modal dialogs).
void choose();
