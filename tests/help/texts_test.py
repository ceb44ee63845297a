"""The check of the help's quoted texts must notice a change on either side: each case copies the
sources and the help page, changes one of them the way an edit would, and expects the check to
name the problem; the untouched copy must pass.

The manual setup's server address and the community's contact are checked the same way: each
case writes one version of the help's line and a settings header, and expects the problem or none.
The figures the help states in words are checked on a short help page of their own, against a copy
of the sources whose limits each case sets and a settings header with the case's installer size.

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
        # An installer size as the help states it ("113 MB": 113,000,000 bytes), so that the help's
        # figures fit and only the address and the contact are at stake here.
        with open(HELP, encoding="utf-8") as f:
            size = int(re.search(r"(\d+)\s+MB\b", f.read()).group(1)) * 1_000_000
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write(f'#pragma once\n#define TAVRELON_SERVER_HOST "{host}"\n#define TAVRELON_VENDOR_HOST "x"\n'
                    f'#define TAVRELON_INSTALLER_SIZE {size}ULL\n')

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


# A help page with each figure in the help's own phrasing: the size broken across two lines, two
# times on one line, a number word at the start of a sentence.
FIGURES_HELP = """# Hilfe

Der Installer ist etwa
  113 MB gro\u00df.

Es hat 30 Sekunden Zeit, um die Verbindung aufzubauen, und acht Minuten f\u00fcr den ganzen Download;
gr\u00f6\u00dfer als 200 MiB darf die Datei nicht sein.

F\u00fcr die etwa 113 MB in acht Minuten braucht es rund
  2 Mbit/s. Acht Minuten sind die Grenze.
"""

# The limits every case starts from, written into the copy of the sources where the product
# defines them: (file, the definition as a pattern, the definition with a value, the definition in
# a form the check cannot read).
LIMITS = {
    "limit": ("client/download.h", r"\binstaller_limit = \d+;", "installer_limit = {};",
              "installer_limit{{209715200}};"),
    "--connect-timeout": ("client/download.cpp", r'"--connect-timeout", "\d+"', '"--connect-timeout", "{}"',
                          '"--connect-timeout", seconds'),
    "--max-time": ("client/download.cpp", r'"--max-time", "\d+"', '"--max-time", "{}"', '"--max-time", seconds'),
}
BASE = {"limit": 209_715_200, "--connect-timeout": 30, "--max-time": 480}
BASE_SIZE = 113_041_880
SIZE_4 = 'the installer\'s size is "113 MB", expected'

# (what, the limits changed, the installer's size, the help's texts replaced (everywhere), and
# the problems expected: (the help's line or None, a piece of the problem))
FIGURES = [
    ("the figures as the build has them", {}, BASE_SIZE, [], []),
    ("a new installer's size, the help unchanged", {}, 150_000_000, [],
     [(4, SIZE_4 + ' "150 MB" (TAVRELON_INSTALLER_SIZE 150000000 bytes)'), (9, SIZE_4 + ' "150 MB"'),
      (10, 'the slowest line is "2 Mbit/s", expected "3 Mbit/s"')]),
    ("a new size, a figure broken between number and unit", {}, 150_000_000,
     [("rund\n  2 Mbit/s", "rund 2\n  Mbit/s")],
     [(4, SIZE_4 + ' "150 MB"'), (9, SIZE_4 + ' "150 MB"'), (9, 'the slowest line is "2 Mbit/s", expected "3 Mbit/s"')]),
    ("a size just under half a MB more", {}, 113_499_999, [], []),
    ("a size of half a MB more rounds up", {}, 113_500_000, [],
     [(4, SIZE_4 + ' "114 MB"'), (9, SIZE_4 + ' "114 MB"')]),
    ("a line of exactly whole Mbit/s", {}, 120_000_000, [("113 MB", "120 MB")], []),
    ("one byte more needs the next Mbit/s", {}, 120_000_001, [("113 MB", "120 MB")],
     [(10, 'the slowest line is "2 Mbit/s", expected "3 Mbit/s"')]),
    ("a new size limit", {"limit": 314_572_800}, BASE_SIZE, [],
     [(7, 'the size limit is "200 MiB", expected "300 MiB" (installer_limit 314572800 bytes')]),
    ("a size limit half a MiB over rounds up", {"limit": 209_715_200 + 2 ** 19}, BASE_SIZE, [],
     [(7, 'the size limit is "200 MiB", expected "201 MiB"')]),
    ("a size limit just under half a MiB over", {"limit": 209_715_200 + 2 ** 19 - 1}, BASE_SIZE, [], []),
    ("a longer time for the whole download", {"--max-time": 600}, BASE_SIZE, [],
     [(6, 'the time "acht Minuten" is none of the download tool\'s time limits: expected "30 Sekunden" '
          '(to connect, --connect-timeout 30) or "zehn Minuten" (for the whole download, --max-time 600)'),
      (9, 'the time "acht Minuten"'), (10, 'the time "Acht Minuten"')]),
    ("a whole download of no whole minutes, and a faster line for it", {"--max-time": 450}, BASE_SIZE, [],
     [(6, 'or "450 Sekunden"'), (9, 'or "450 Sekunden"'), (10, 'or "450 Sekunden"'),
      (10, 'the slowest line is "2 Mbit/s", expected "3 Mbit/s"')]),
    ("a shorter time to connect", {"--connect-timeout": 20}, BASE_SIZE, [],
     [(6, 'the time "30 Sekunden" is none of the download tool\'s time limits: expected "20 Sekunden"')]),
    ("one minute to connect, in words", {"--connect-timeout": 60}, BASE_SIZE, [("30 Sekunden", "eine Minute")], []),
    ("a whole download beyond twelve minutes, in digits", {"--max-time": 900}, BASE_SIZE,
     [("acht Minuten", "15 Minuten"), ("Acht Minuten", "15 Minuten")], []),
    ("the size limit mistyped in the help", {}, BASE_SIZE, [("200 MiB", "20 MiB")],
     [(7, 'the size limit is "20 MiB", expected "200 MiB"')]),
    ("a time mistyped in the help", {}, BASE_SIZE, [("30 Sekunden", "3 Sekunden")],
     [(6, 'the time "3 Sekunden" is none')]),
    ("the size with a decimal comma", {}, BASE_SIZE, [("  113 MB", "  113,0 MB")],
     [(4, 'the installer\'s size is "113,0 MB", expected "113 MB"')]),
    ("the size limit no longer where the check reads it", {"limit": None}, BASE_SIZE, [],
     [(None, "download.h: no installer_limit = NUMBER; the help's size limit cannot be checked")]),
    ("the whole download's time not a number", {"--max-time": None}, BASE_SIZE, [],
     [(None, "download.cpp: gives the download tool no --max-time with a number")]),
    ("no installer size in the settings header", {}, None, [],
     [(None, "settings.h: defines no TAVRELON_INSTALLER_SIZE")]),
]


class Figures(unittest.TestCase):
    """The figures in words against a copy of the sources and a settings header."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="help-figures-")
        self.source = os.path.join(self.root, "src")
        self.help = os.path.join(self.root, "hilfe.md")
        self.settings = os.path.join(self.root, "settings.h")

    def tearDown(self):
        shutil.rmtree(self.root)

    def prepare(self, limits, size, replaced):
        shutil.rmtree(self.source, ignore_errors=True)
        shutil.copytree(SOURCE, self.source)
        for name, value in {**BASE, **limits}.items():
            relative, definition, written, unread = LIMITS[name]
            rewrite(os.path.join(self.source, relative), definition,
                    unread.format() if value is None else written.format(value))
        text = FIGURES_HELP
        for old, new in replaced:
            self.assertIn(old, text)
            text = text.replace(old, new)
        with open(self.help, "w", encoding="utf-8") as f:
            f.write(text)
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write('#pragma once\n#define TAVRELON_SERVER_HOST "ts.example.org"\n')
            if size is not None:
                f.write(f"#define TAVRELON_INSTALLER_SIZE {size}ULL\n")

    def test_each_figure_is_what_the_build_does(self):
        for what, limits, size, replaced, expected in FIGURES:
            with self.subTest(what):
                self.prepare(limits, size, replaced)
                found, unread = texts.figures(self.source, self.settings)
                problems = unread + texts.figure_problems(self.help, found)
                left = list(problems)
                for line, piece in expected:
                    where = f"{self.help}:{line}: " if line else ""
                    match = next((p for p in left if p.startswith(where) and piece in p), None)
                    self.assertIsNotNone(match, f"expected {where}…{piece!r}, got {problems}")
                    left.remove(match)
                self.assertEqual(left, [], "problems beyond the expected ones")

    def test_the_command_line_names_each_line(self):
        """As the release and help.texts run it: a new size in the settings only, each line named."""
        self.prepare({}, 150_000_000, [])
        result = subprocess.run([sys.executable, texts.__file__, self.source, self.help, "--settings", self.settings],
                                capture_output=True, text=True, encoding="utf-8")
        named = [line.split(": ")[0] for line in result.stdout.splitlines() if "expected" in line]
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(sorted(named), [f"{self.help}:{n}" for n in (10, 4, 9)], result.stdout)


if __name__ == "__main__":
    unittest.main()
