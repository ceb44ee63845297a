// The main window as the member sees it: its class, caption and size, and the texts and places
// of its ten controls. Apart from the window's process-wide values, as ui/ids.h is (which it
// takes the number of fields from), so that a program that copies the window (the bench's plain
// window programs) takes these values instead of writing them again, without those values, which
// would clash with its own. setup_windows.cpp builds the window from them. Platform-neutral (no
// <windows.h>); the texts are UTF-8.
#pragma once
#include "ui/ids.h"

// The window class and the caption; the end-to-end driver finds the window by its class.
constexpr const char* window_class = "TavrelonTS3Setup";
constexpr const char* window_caption = "Tavrelon \u2013 Ersteinrichtung";
// The window's outer size in pixels, fixed: its frame has no sizing border.
constexpr int window_width = 530, window_height = 365;

// Where a control sits in the window's client area, in pixels.
struct place {
    int x, y, width, height;
};

// The headline above the fields.
constexpr const char* headline = "Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.";
constexpr place headline_place = {20, 16, 480, 25};

// The three input fields (name, call sign, location), each below its label, one pair every 60
// pixels from the top down; a field takes at most field_limit UTF-16 units.
constexpr const char* labels[field_count] = {"Dein Name (z. B. Alex)", "Rufzeichen (freiwillig)",
                                   "Wohnort oder Locator (z. B. Berlin oder JO62)"};
constexpr place label_place(int i) { return {20, 50 + 60 * i, 480, 23}; }
constexpr place field_place(int i) { return {20, 72 + 60 * i, 470, 28}; }
constexpr int field_limit = 64;

// The two buttons: the guided setup and the manual selection.
constexpr const char* setup_caption = "TeamSpeak 3 einrichten";
constexpr place setup_place = {20, 235, 300, 40};
constexpr const char* choose_caption = "TS3 ausw\u00e4hlen";
constexpr place choose_place = {330, 235, 160, 40};

// The status line at the bottom and its text until a flow changes it.
constexpr const char* first_status = "Keine Anmeldung auf der Webseite n\u00f6tig.";
constexpr place status_place = {20, 285, 470, 36};
