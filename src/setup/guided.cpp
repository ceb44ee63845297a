// The guided setup behind "TeamSpeak 3 einrichten": checks and confirms on the window thread,
// then finds, perhaps installs, and starts the client on one background thread so that the window
// keeps answering during a long download. The task speaks to the member only through message
// boxes and the status line (and, from the download on, the taskbar button), and posts `done`
// after the last box is closed.
#include <thread>

#include "client/contract.h"
#include "setup/flows.h"
#include "setup/nickname.h"
#include "ui/calls.h"
#include "ui/taskbar.h"
#include "ui/unicode.h"
#include "ui/window.h"

namespace {

const char* const unfinished = "Nicht abgeschlossen. Du kannst es erneut versuchen.";

// Shows the outcome of run: a warning and the unfinished status, or the success status and the
// closing information. Once the download has begun, a failure's box has the taskbar button red
// beside it, cleared when the box is closed; after success the button is cleared before the
// closing box. A taskbar that has stopped answering is no longer told anything (ui/taskbar.h), so
// the box then comes at once.
void report(const std::string& nick) {
    std::string message;
    try {
        message = run(nick);
    } catch (...) {
        message = "Interner Fehler. Bitte erneut versuchen.";
    }
    if (!message.empty()) {
        show(bar::error);
        box(message, warning);
        finish();
        text(status, unfinished);
    } else {
        finish();
        text(status, opened);
        box("TeamSpeak 3 wurde gestartet.\n"
            "Bitte best\u00e4tige dort das Lesezeichen Tavrelon, falls gefragt.\n\n"
            "Danach brauchst du diesen Assistenten nicht mehr.\n"
            "Sprachansagen: Optionen > Meldungen > Sounds deactivated.\n"
            "Bitte 3 Sekunden Sprechpause einhalten.",
            information);
    }
}

void task(const std::string& nick) {
    // Whatever fails while reporting (even memory for a text), the window must not stay busy
    // and unclosable: `done` is posted on every way out.
    try {
        report(nick);
    } catch (...) {
    }
    // The taskbar's thread is told to end before the flow does, however report left, and has
    // ended by then unless it hangs in a call to the taskbar: such a thread is left behind.
    finish();
    // Only now: the window counts as busy until the member has read the outcome.
    call("user32.dll", "PostMessageW", window, done, 0, 0);
}

}  // namespace

bool setup() {
    std::string name = get(fields[0]), call_sign = get(fields[1]), location = get(fields[2]);
    if (points(name) < 2 || location.empty()) {
        box("Bitte Namen und Wohnort oder Locator eingeben.", warning);
        return false;
    }
    std::string nick = nickname(name, call_sign, location);
    if (box("Dein Funkname lautet:\n" + nick + "\n\nSo in TeamSpeak 3 \u00fcbernehmen?", question) != IDYES)
        return false;

    // `busy`, set by the window procedure at the click, lasts from here until the background
    // task posts `done`.
    call("user32.dll", "EnableWindow", button, 0);
    text(status, "TeamSpeak 3 wird gesucht \u2026");
    try {
        std::thread(task, nick).detach();
    } catch (...) {
        // No thread could be started: back to idle, as after any failure.
        call("user32.dll", "EnableWindow", button, 1);
        text(status, unfinished);
        return false;
    }
    return true;
}

std::string run(const std::string& nick) {
    std::string path = find();
    if (path.empty()) {
        if (box("TeamSpeak 3 wurde nicht an den \u00fcblichen Orten gefunden.\n\n"
                "Soll TeamSpeak 3 (64 Bit) jetzt vom offiziellen Anbieter heruntergeladen und "
                "installiert werden?\nTeamSpeak 6 wird nicht gestartet.",
                question) != IDYES)
            return "Installation abgelehnt. Falls TS3 an einem anderen Ort installiert ist, kannst "
                   "du die EXE \u00fcber die Schaltfl\u00e4che 'TS3 ausw\u00e4hlen' angeben.";
        text(status, "TeamSpeak 3 wird heruntergeladen und installiert \u2026");
        if (std::string error = install(); !error.empty()) return error;
        path = find();
        if (path.empty())
            return "TeamSpeak 3 konnte nach der Installation nicht eindeutig gefunden werden. "
                   "Bitte 'TS3 ausw\u00e4hlen' verwenden.";
    }
    return launch(path, nick);
}
