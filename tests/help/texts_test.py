"""The check of the help's quoted texts must notice a change on either side: each case copies the
sources and the help page, changes one of them the way an edit would, and expects the check to
name the problem; the untouched copy must pass.

The manual setup's server address and the community's contact are checked the same way: each
case writes one version of the help's line and a settings header, and expects the problem or none.

    python3 -m unittest texts_test   (in this folder; SOURCE and HELP in the environment)
"""
import os
import re
import shutil
import subprocess
import sys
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
     "src/ui/layout.h", ('"Rufzeichen (freiwillig)"', '"Rufzeichen (optional)"'),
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
     "src/ui/layout.h", ('"Tavrelon \\u2013 Ersteinrichtung"', '"Tavrelon \\u2013 Einrichtung"'),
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


def rewrite(path, pattern, replacement):
    """Replaces the first match of a regular expression (multi-line) in a file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    changed, count = re.subn(pattern, replacement, text, count=1, flags=re.M)
    if count != 1:
        raise AssertionError(f"{pattern!r} is not in {path}: the case no longer fits the file")
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)


ADDRESS_LINE = r"\*\*Serveradresse\*\*([^`]*)`[^`]*`"

# (what, the help's address as written after **Serveradresse** (a replacement), the build's host,
# the text appended to the help, a piece of the expected problem or None)
ADDRESSES = [
    ("the build's host", r"**Serveradresse**\1`ts.example.org`", "ts.example.org", "", None),
    ("the same host in other letters", r"**Serveradresse**\1`ts.example.org`", "TS.Example.ORG", "", None),
    ("the address of an earlier server", r"**Serveradresse**\1`ts.old.invalid`", "ts.example.org", "",
     "gives the server address ts.old.invalid, but this build connects to ts.example.org"),
    ("a host that only begins like it", r"**Serveradresse**\1`ts.example.org.invalid`", "ts.example.org", "",
     "gives the server address ts.example.org.invalid, but"),
    ("the address without backticks", r"**Serveradresse**\1ts.example.org", "ts.example.org", "",
     "**Serveradresse** is followed by no address in backticks"),
    ("the address in the next paragraph", r"**Serveradresse**\1\n\n`ts.example.org`", "ts.example.org", "",
     "**Serveradresse** is followed by no address in backticks"),
    ("no server address named", r"Serveradresse\1`ts.example.org`", "ts.example.org", "",
     "gives no server address for the manual setup"),
    ("a second place with the earlier address", r"**Serveradresse**\1`ts.example.org`", "ts.example.org",
     "\nOder als **Serveradresse** einfach `ts.old.invalid` eintragen.\n",
     "gives the server address ts.old.invalid"),
]

CONTACT_LINE = r"^\*\*Hier fragen:\*\*.*$"
PLACEHOLDER = "**Hier fragen:** _[Platzhalter \u2013 hier tr\u00e4gt die Community ein, wo Mitglieder Hilfe bekommen.]_"

# (what, the contact line written into the help or None to drop it, text appended, expected or None)
CONTACTS = [
    ("a contact", "**Hier fragen:** im Forum unter https://forum.example.invalid", "", None),
    ("the placeholder", PLACEHOLDER, "", "a placeholder is left where members read the community's contact"),
    ("nothing after the label", "**Hier fragen:**", "", "no contact after **Hier fragen:**"),
    ("only emphasis marks", "**Hier fragen:** __", "", "no contact after **Hier fragen:**"),
    ("the line dropped", None, "", "no line starting with **Hier fragen:**"),
    ("a placeholder left elsewhere", "**Hier fragen:** im Forum", "\n_[Platzhalter \u2013 Telefon]_\n",
     "a placeholder is left"),
]


class Release(unittest.TestCase):
    """The checks for a build's server and a release: on a copy of the help, with a settings header."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="help-release-")
        self.help = os.path.join(self.root, "hilfe.md")
        self.settings = os.path.join(self.root, "settings.h")
        shutil.copy(HELP, self.help)

    def tearDown(self):
        shutil.rmtree(self.root)

    def header(self, host):
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write(f'#pragma once\n#define TAVRELON_SERVER_HOST "{host}"\n#define TAVRELON_VENDOR_HOST "x"\n')

    def expect(self, found, expected):
        if expected is None:
            self.assertEqual(found, [])
        else:
            self.assertTrue(any(expected in line for line in found),
                            f"expected a problem with {expected!r}, got {found}")

    def test_the_address_is_the_builds_server(self):
        for what, address, host, added, expected in ADDRESSES:
            with self.subTest(what):
                shutil.copy(HELP, self.help)
                rewrite(self.help, ADDRESS_LINE, address)
                append(self.help, added)
                self.header(host)
                self.expect(texts.address_problems(self.help, texts.server_host(self.settings)), expected)

    def test_the_contact_is_filled_in(self):
        for what, line, added, expected in CONTACTS:
            with self.subTest(what):
                shutil.copy(HELP, self.help)
                rewrite(self.help, CONTACT_LINE, line.replace("\\", "\\\\") if line else "")
                append(self.help, added)
                self.expect(texts.contact_problems(self.help), expected)

    def test_the_header_names_the_host(self):
        self.header("ts.example.org")
        self.assertEqual(texts.server_host(self.settings), "ts.example.org")
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write('#define TAVRELON_VENDOR_HOST "ts.example.org"\n')
        self.assertIsNone(texts.server_host(self.settings))

    def run_check(self, *options):
        return subprocess.run([sys.executable, texts.__file__, SOURCE, self.help, *options],
                              capture_output=True, text=True, encoding="utf-8")

    def test_the_command_line(self):
        """The release runs the script: --settings adds the address, --release the contact."""
        rewrite(self.help, ADDRESS_LINE, r"**Serveradresse**\1`ts.example.org`")
        rewrite(self.help, CONTACT_LINE, PLACEHOLDER)
        self.header("ts.example.org")
        # (options, exit status, a piece of the output or None, a piece that must not be there)
        for options, status, present, absent in [
            ((), 0, None, "placeholder"),
            (("--settings", self.settings), 0, None, "placeholder"),
            (("--settings", self.settings, "--release"), 1, "a placeholder is left", None),
            (("--release", "--settings", self.settings), 1, "a placeholder is left", None),
            (("--release",), None, "--release needs --settings", None),
            (("--settings",), None, "--settings needs", None),
        ]:
            with self.subTest(options):
                result = self.run_check(*options)
                output = result.stdout + result.stderr
                if status is None:
                    self.assertNotEqual(result.returncode, 0, output)
                else:
                    self.assertEqual(result.returncode, status, output)
                if present:
                    self.assertIn(present, output)
                if absent:
                    self.assertNotIn(absent, output)
        self.header("ts.other.invalid")
        result = self.run_check("--settings", self.settings)
        self.assertEqual(result.returncode, 1)
        self.assertIn("but this build connects to ts.other.invalid", result.stdout)


if __name__ == "__main__":
    unittest.main()
