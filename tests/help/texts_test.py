"""The check of the help's quoted texts must notice a change on either side: each case copies the
sources and the help page, changes one of them the way an edit would, and expects the check to
name the problem; the untouched copy must pass.

    python3 -m unittest texts_test   (in this folder; SOURCE and HELP in the environment)
"""
import os
import shutil
import tempfile
import unittest

import texts

SOURCE = os.environ.get("SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", "src"))
HELP = os.environ.get("HELP", os.path.join(os.path.dirname(__file__), "..", "..", "docs", "hilfe.md"))


def edit(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        raise AssertionError(f"{old!r} is not in {path}: the case no longer fits the file")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def append(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


# (what changes, file relative to the copy, the edit, a piece of the expected problem line)
CASES = [
    ("a failure text in the program",
     "src/client/download.cpp", ("Installergr\\u00f6\\u00dfe", "Installer-Gr\\u00f6\\u00dfe"),
     "text not quoted in"),
    ("the printed form of the tool's exit status",
     "src/client/command.cpp", ('"exit status %u"', '"Exitstatus %u"'),
     "does not show: 'Download fehlgeschlagen: exit status 6."),
    ("a new warning without help",
     "src/setup/manual.cpp", None, "'Neue Meldung ohne Hilfe.'"),
    ("a new failing operation without help",
     "src/client/download.cpp", None, "'rename {}: {}'"),
    ("a text listed as no failure",
     "src/setup_windows.cpp", ('"Rufzeichen (freiwillig)"', '"Rufzeichen (optional)"'),
     "gone from the program: 'Rufzeichen (freiwillig)'"),
    ("a word in a quoted block",
     "hilfe.md", ("Pr\u00fcfsumme stimmt nicht; Installation", "Pr\u00fcfsumme stimmt nicht, Installation"),
     "does not show: 'Pr\u00fcfsumme stimmt nicht, Installation abgebrochen'"),
    ("the en dash of the box title",
     "hilfe.md", ("```text\nTavrelon \u2013 TeamSpeak 3\n```", "```text\nTavrelon - TeamSpeak 3\n```"),
     "does not show: 'Tavrelon - TeamSpeak 3'"),
    ("a line break of the download offer",
     "hilfe.md", ("installiert werden?\nTeamSpeak 6", "installiert werden? TeamSpeak 6"),
     "text not quoted in"),
    ("a slot filled with words",
     "hilfe.md", ("exit status 7. Bitte", "exit status sieben. Bitte"),
     "does not show: 'Download fehlgeschlagen: exit status sieben."),
    ("a quoted block dropped",
     "hilfe.md", ("```text\nInstallationsstatus unbekannt\n```", ""),
     "'Installationsstatus unbekannt'"),
    ("the window's title, which the help names as the sign of a start without administrator rights",
     "src/setup_windows.cpp", ('"Tavrelon \\u2013 Ersteinrichtung"', '"Tavrelon \\u2013 Einrichtung"'),
     "does not show: 'Tavrelon \u2013 Ersteinrichtung'"),
    ("a block quoting a text the program never shows",
     "hilfe.md", None, "does not show: 'Verbindung zum Server abgelehnt.'"),
]

ADDED = {
    "a new warning without help": 'void extra() { box("Neue Meldung ohne Hilfe.", warning); }\n',
    "a new failing operation without help": 'void extra() { failure("rename", "", 0); }\n',
    "a block quoting a text the program never shows": "\n```text\nVerbindung zum Server abgelehnt.\n```\n",
}


class Drift(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="help-texts-")
        shutil.copytree(SOURCE, os.path.join(self.root, "src"))
        shutil.copy(HELP, os.path.join(self.root, "hilfe.md"))

    def tearDown(self):
        shutil.rmtree(self.root)

    def problems(self):
        return texts.check(os.path.join(self.root, "src"), os.path.join(self.root, "hilfe.md"))

    def test_the_untouched_copy_passes(self):
        self.assertEqual(self.problems(), [])

    def test_every_change_on_either_side_is_named(self):
        for what, relative, change, expected in CASES:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                path = os.path.join(self.root, relative)
                if change:
                    edit(path, *change)
                else:
                    append(path, ADDED[what])
                found = self.problems()
                self.assertTrue(any(expected in line for line in found),
                                f"expected a problem with {expected!r}, got {found}")


if __name__ == "__main__":
    unittest.main()
