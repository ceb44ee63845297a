// The ids of the main window's controls and the number of its fields, alone so that a program
// that copies the window (the bench's plain window programs) can take them without the window's
// process-wide values, which would clash with its own; the window's other values are in
// ui/layout.h. ui/window.h and ui/layout.h include it; the end-to-end driver finds the controls
// by the ids.
#pragma once

// The three input fields (name, call sign, location) and the two buttons ("TeamSpeak 3
// einrichten", "TS3 auswählen").
constexpr int name_id = 10, call_sign_id = 11, location_id = 12, setup_id = 100, choose_id = 101;
// The number of input fields, and their ids from the top down.
constexpr int field_count = 3;
constexpr int field_ids[field_count] = {name_id, call_sign_id, location_id};
