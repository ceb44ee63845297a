"""Keeps the members' help page and the assistant's own texts from drifting apart.

The help page quotes every text a member can meet in a box or on the status line when something
goes wrong, each in a fenced block marked `text`. This check reads the string literals of the
C++ sources (adjacent literals joined, escapes decoded, a `+ expression +` in a chain of literals
taken as a slot that the running program fills) and answers two questions:

  1. Is every quoted block a text the program can show? It must be one literal chain exactly,
     each slot filled with a number, a Windows path, a placeholder in angle brackets such as
     <Meldung von Windows>, or again such a text (the "fork/exec PATH: message" of a failed
     start inside "Download fehlgeschlagen: ... .").
  2. Is every text of the program quoted somewhere? Every literal chain with a letter and a
     blank or a non-ASCII character, and every operation named in a failure("op", ...) call,
     must appear in some block, unless it is one of the texts below that tell of no failure
     (labels, captions, the questions and the boxes of success), which must still exist.

The help also tells members how to set up TeamSpeak 3 by hand, with the voice server's address
after **Serveradresse**. Given the build's generated settings header, the check answers a third:

  3. Is that address the server this build connects to (TAVRELON_SERVER_HOST)? A build for
     another server with the help left as it was would send members who follow it elsewhere.

The help also states figures in words: the installer's size ("etwa 113 MB"), the download
tool's time limits ("30 Sekunden" to connect, "acht Minuten" for the whole download), the
slowest line that fits the whole download into its time ("rund 2 Mbit/s") and the size limit
("200 MiB"). Each is worked out afresh from where the build takes it, never typed in here: the
installer's size from the settings header (TAVRELON_INSTALLER_SIZE), the size limit from
`installer_limit` in src/client/download.h, the two time limits from the arguments that
src/client/download.cpp gives the tool ("--connect-timeout", "--max-time"). The check answers:

  4. Does every such figure in the help say what the build does? Each figure in the help is
     found by its unit, and written as FIGURES below says: a number before "MB" is the
     installer's size, before "MiB" the size limit, before "Mbit/s" the slowest line, and a
     number or number word before "Sekunden" or "Minuten" must be one of the two time limits.
     The size limit and the time limits are checked always, the size and the line with
     --settings.

A release asks one more (--release):

  5. Is the community's contact after **Hier fragen:** filled in? While it is still the
     placeholder "[Platzhalter …]", members who need help are told nowhere to ask.

    python3 texts.py SOURCE_FOLDER HELP_FILE [--settings SETTINGS_H] [--release]
    (exit status 1 and one line per problem)
"""
import os
import re
import sys

# Texts a member meets on the way to success, not after a failure; `{}` marks a slot.
NO_FAILURE = [
    "Tavrelon \u2013 Ersteinrichtung",
    "Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.",
    "Dein Name (z. B. Alex)",
    "Rufzeichen (freiwillig)",
    "Wohnort oder Locator (z. B. Berlin oder JO62)",
    "TeamSpeak 3 einrichten",
    "TS3 ausw\u00e4hlen",
    "Keine Anmeldung auf der Webseite n\u00f6tig.",
    "TeamSpeak 3 Client",
    "Dein Funkname lautet:\n{}\n\nSo in TeamSpeak 3 \u00fcbernehmen?",
    "Funkname: {}\nJetzt in TeamSpeak 3 \u00fcbernehmen?",
    "TeamSpeak 3 wurde gestartet.\nBitte best\u00e4tige dort das Lesezeichen Tavrelon, falls gefragt.\n\n"
    "Danach brauchst du diesen Assistenten nicht mehr.\nSprachansagen: Optionen > Meldungen > Sounds "
    "deactivated.\nBitte 3 Sekunden Sprechpause einhalten.",
    "Bitte best\u00e4tige den Favoriten in TeamSpeak 3, falls gefragt. Danach nur noch TeamSpeak 3 verwenden.",
]

SLOT = object()  # a `+ expression +` between literals

TOKEN = re.compile(
    r"""(?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
      | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
      | (?P<preprocessor>^[ \t]*\#[^\n]*)
      | (?P<name>[A-Za-z_][A-Za-z_0-9]*)
      | (?P<number>\d[\w.']*)
      | (?P<punct>::|->|[^\s\w])
      | (?P<space>\s+)""",
    re.S | re.M | re.X)


def decode(literal):
    """The text of one narrow C++ string literal (quotes included) with its escapes resolved."""
    body = literal[1:-1]
    out, i = [], 0
    simple = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in "uU":
            n = 4 if e == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + n], 16)))
            i += 2 + n
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in simple:
            out.append(simple[e])
            i += 2
        else:
            raise ValueError(f"unknown escape \\{e} in {literal}")
    return "".join(out)


def tokens(source):
    """The tokens of a C++ source without comments, white space, preprocessor lines and the
    arguments of static_assert (messages for the compiler, never for a member)."""
    out = [(m.lastgroup, m.group(0)) for m in TOKEN.finditer(source)
           if m.lastgroup not in ("comment", "space", "preprocessor")]
    kept, i = [], 0
    while i < len(out):
        if out[i] == ("name", "static_assert"):
            depth, i = 0, i + 1
            while i < len(out):
                depth += {"(": 1, ")": -1}.get(out[i][1], 0)
                i += 1
                if depth == 0:
                    break
            continue
        kept.append(out[i])
        i += 1
    return kept


def operand_end(toks, i):
    """Index after the operand that starts at i: names joined by ::, . or ->, each perhaps
    followed by a balanced argument list."""
    while i < len(toks):
        if toks[i][0] in ("name", "number"):
            i += 1
        elif toks[i][1] == "(":
            depth = 0
            while i < len(toks):
                depth += {"(": 1, ")": -1}.get(toks[i][1], 0)
                i += 1
                if depth == 0:
                    break
        else:
            return i
        if i < len(toks) and toks[i][1] in ("::", ".", "->"):
            i += 1
        elif not (i < len(toks) and toks[i][1] == "("):
            return i
    return i


def narrow_string(tok):
    return tok[0] == "string" and tok[1].startswith('"')


def chains(source):
    """Every chain of string literals in one source: a list of texts and SLOTs."""
    toks = tokens(source)
    found, i = [], 0
    while i < len(toks):
        if not narrow_string(toks[i]):
            i += 1
            continue
        parts = [SLOT] if i > 0 and toks[i - 1][1] == "+" else []
        text = ""
        while True:
            while i < len(toks) and narrow_string(toks[i]):
                text += decode(toks[i][1])
                i += 1
            if not (i + 1 < len(toks) and toks[i][1] == "+"):
                break
            if narrow_string(toks[i + 1]):
                i += 1
                continue
            end = operand_end(toks, i + 1)
            if end == i + 1:
                break
            parts += [text, SLOT]
            text, i = "", end
        if text or parts[-1:] != [SLOT]:
            parts.append(text)
        found.append([p for p in parts if p != ""])
    return found


def operations(source):
    """The operations that failure("op", path, code) names: texts "op PATH: message"."""
    toks = tokens(source)
    return [decode(toks[i + 2][1]) for i in range(len(toks) - 2)
            if toks[i] == ("name", "failure") and toks[i + 1][1] == "(" and toks[i + 2][0] == "string"]


def is_text(parts):
    joined = "".join(p for p in parts if p is not SLOT)
    return re.search(r"[^\W\d_]", joined) is not None and (" " in joined or any(ord(c) > 127 for c in joined))


def display(parts):
    return "".join("{}" if p is SLOT else p for p in parts)


def pattern(parts):
    """The chain as a regular expression: literal pieces exact, printf's %u / %d / %x as the
    numbers they print, each slot one or more characters."""
    out = []
    for p in parts:
        if p is SLOT:
            out.append("(.+)")
            continue
        pieces = re.split(r"(%[udx])", p)
        for piece in pieces:
            out.append({"%u": r"\d+", "%d": r"-?\d+", "%x": "[0-9a-f]+"}.get(piece, re.escape(piece)))
    return re.compile("".join(out))


def source_texts(folder):
    """The program's texts: (display form, pattern, where) for every text chain and operation."""
    texts = []
    for root, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                source = f.read()
            for parts in chains(source):
                if is_text(parts):
                    texts.append((display(parts), pattern(parts), path))
            for op in operations(source):
                texts.append((op + " {}: {}", re.compile(re.escape(op) + " (.+): (.+)"), path))
    return texts


def quotes(help_file):
    """The contents of the help's fenced blocks marked `text`, line breaks kept."""
    with open(help_file, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found, block = [], None
    for line in lines:
        if block is None:
            if line.strip() == "```text":
                block = []
        elif line.strip() == "```":
            found.append("\n".join(block))
            block = None
        else:
            block.append(line)
    return found


FILLED = re.compile(r"<[^<>\n]+>|\d+|0x[0-9a-f]+|[A-Za-z]:\\[^:<>\"|?*\n]*")


def explained(text, patterns, depth=0):
    """Whether the text is one of the program's texts, its slots filled as the module says."""
    if depth > 0 and FILLED.fullmatch(text):
        return True
    if depth > 3:
        return False
    for p in patterns:
        m = p.fullmatch(text)
        if m and all(explained(g, patterns, depth + 1) for g in m.groups()):
            return True
    return False


def check(folder, help_file):
    """The problems found, one line each; empty when help and program agree."""
    texts = source_texts(folder)
    blocks = quotes(help_file)
    problems = []
    if not blocks:
        problems.append(f"{help_file}: no ```text blocks")
    patterns = [p for _, p, _ in texts]
    for block in blocks:
        if not explained(block, patterns):
            problems.append(f"{help_file}: quotes a text the program does not show: {block!r}")
    shown = {d for d, _, _ in texts}
    for d, p, where in texts:
        if d in NO_FAILURE:
            continue
        if not any(p.search(block) for block in blocks):
            problems.append(f"{where}: text not quoted in {help_file}: {d!r}")
    for d in NO_FAILURE:
        if d not in shown:
            problems.append(f"a text listed as no failure is gone from the program: {d!r}")
    return problems


def server_host(settings_file):
    """TAVRELON_SERVER_HOST as the generated settings header defines it, None when it does not."""
    with open(settings_file, encoding="utf-8") as f:
        m = re.search(r'^#define TAVRELON_SERVER_HOST "([^"\n]*)"$', f.read(), re.M)
    return m.group(1) if m else None


# **Serveradresse** and the `code span` that follows it before the paragraph (a blank line) or the
# next bold label ends: "Als **Serveradresse** … eintragen: `ts.example.org`, … Als **Nickname** …".
ADDRESS = re.compile(r"\*\*Serveradresse\*\*(?P<gap>(?:(?!\n[ \t]*\n|\*\*)[^`])*)(?:`(?P<address>[^`\n]*)`)?")


def address_problems(help_file, host):
    """The manual setup's server address against the host the build connects to."""
    with open(help_file, encoding="utf-8") as f:
        text = f.read()
    found = list(ADDRESS.finditer(text))
    if not found:
        return [f"{help_file}: gives no server address for the manual setup "
                f"(the address in backticks after **Serveradresse**)"]
    problems = []
    for m in found:
        line = text.count("\n", 0, m.start()) + 1
        address = m.group("address")
        if address is None:
            problems.append(f"{help_file}:{line}: **Serveradresse** is followed by no address in backticks")
        elif address.lower() != host.lower():
            problems.append(f"{help_file}:{line}: the manual setup gives the server address {address}, "
                            f"but this build connects to {host} (TAVRELON_SERVER_HOST)")
    return problems


CONTACT = "**Hier fragen:**"
PLACEHOLDER = "[Platzhalter"


def contact_problems(help_file):
    """The community's contact: a line that starts with **Hier fragen:** and goes on with it, and
    no placeholder "[Platzhalter …]" left anywhere in the help."""
    with open(help_file, encoding="utf-8") as f:
        lines = f.read().split("\n")
    problems, contacts = [], 0
    for number, line in enumerate(lines, 1):
        if line.startswith(CONTACT):
            contacts += 1
            if not line[len(CONTACT):].strip(" _*"):
                problems.append(f"{help_file}:{number}: no contact after {CONTACT}: write where members get help")
        if PLACEHOLDER in line:
            problems.append(f"{help_file}:{number}: a placeholder is left where members read the "
                            f"community's contact, fill it in: {line.strip()}")
    if contacts == 0:
        problems.append(f"{help_file}: no line starting with {CONTACT} and the community's contact "
                        f"(section \u201eHilfe aus der Community\u201c)")
    return problems


# FIGURES: how the help writes each figure, so that a maintainer can predict the check's answer.
#   the installer's size   bytes / 1,000,000, rounded to the nearest whole number (a half up):
#                          123456789 -> "123 MB", 123500000 -> "124 MB"
#   the size limit         bytes / 1,048,576 (MiB), rounded the same way: 314572800 -> "300 MiB"
#   the slowest line       the installer's bits over the whole download's time, in Mbit/s of
#                          1,000,000 bit/s, rounded up, so that a line of that speed does fit:
#                          123456789 * 8 / 480 s = 2.06 -> "3 Mbit/s"
#   a time limit           a whole number of minutes as minutes, up to twelve in words ("eine
#                          Minute", "acht Minuten"), beyond in digits ("15 Minuten"); any other
#                          number of seconds as seconds in digits ("30 Sekunden", "90 Sekunden")
NUMBER_WORDS = ["null", "eine", "zwei", "drei", "vier", "f\u00fcnf", "sechs", "sieben", "acht", "neun",
                "zehn", "elf", "zw\u00f6lf"]


def megabytes(size):
    return f"{(size + 500_000) // 1_000_000} MB"


def mebibytes(size):
    return f"{(size + 2 ** 19) // 2 ** 20} MiB"


def line_speed(size, seconds):
    return f"{-(-size * 8 // (seconds * 1_000_000))} Mbit/s"


def duration(seconds):
    if seconds % 60 == 0 and seconds > 0:
        minutes = seconds // 60
        number = NUMBER_WORDS[minutes] if minutes < len(NUMBER_WORDS) else str(minutes)
        return f"{number} {'Minute' if minutes == 1 else 'Minuten'}"
    return f"{seconds} {'Sekunde' if seconds == 1 else 'Sekunden'}"


def installer_size(settings_file):
    """TAVRELON_INSTALLER_SIZE as the generated settings header defines it, None when it does not."""
    with open(settings_file, encoding="utf-8") as f:
        m = re.search(r"^#define TAVRELON_INSTALLER_SIZE (\d+)ULL$", f.read(), re.M)
    return int(m.group(1)) if m else None


def size_limit(folder):
    """installer_limit of src/client/download.h (the folder is the sources' src/), None without it."""
    path = os.path.join(folder, "client", "download.h")
    with open(path, encoding="utf-8") as f:
        m = re.search(r"\binstaller_limit = (\d+);", f.read())
    return int(m.group(1)) if m else None


def tool_option(folder, option):
    """The number that src/client/download.cpp gives the download tool after OPTION (a literal
    "--max-time", "480" among its arguments), None when no such pair is there."""
    with open(os.path.join(folder, "client", "download.cpp"), encoding="utf-8") as f:
        toks = tokens(f.read())
    for i in range(len(toks) - 2):
        if narrow_string(toks[i]) and decode(toks[i][1]) == option and toks[i + 1][1] == "," \
                and narrow_string(toks[i + 2]) and decode(toks[i + 2][1]).isdigit():
            return int(decode(toks[i + 2][1]))
    return None


NUMBER = r"(\d+(?:,\d+)?)"
# What the help writes before each unit; a number word counts only for a time.
STATED = {
    "size": re.compile(NUMBER + r"\s+MB\b"),
    "limit": re.compile(NUMBER + r"\s+MiB\b"),
    "line": re.compile(NUMBER + r"\s+Mbit/s"),
    "time": re.compile(r"\b(\d+|" + "|".join(NUMBER_WORDS[1:]) + r")\s+(Sekunden?|Minuten?)\b", re.I),
}


def figures(folder, settings_file=None):
    """The figures as the help must write them: {kind: (text, where it comes from)} for "size",
    "limit", "line", and "time" as a list of the two limits; and the problems of reading them."""
    found, problems = {}, []
    download = os.path.join(folder, "client", "download.cpp")
    limit = size_limit(folder)
    if limit is None:
        problems.append(f"{os.path.join(folder, 'client', 'download.h')}: no installer_limit = NUMBER; "
                        f"the help's size limit cannot be checked")
    else:
        found["limit"] = (mebibytes(limit), f"installer_limit {limit} bytes, src/client/download.h")
    times = {}
    for option, what in (("--connect-timeout", "to connect"), ("--max-time", "for the whole download")):
        seconds = tool_option(folder, option)
        if seconds is None:
            problems.append(f"{download}: gives the download tool no {option} with a number; "
                            f"the help's times cannot be checked")
        else:
            times[option] = seconds
            found.setdefault("time", []).append((duration(seconds), f"{what}, {option} {seconds}"))
    if len(times) < 2:
        found.pop("time", None)  # with one limit unread, a time in the help could be that one
    if settings_file is not None:
        size = installer_size(settings_file)
        if size is None:
            problems.append(f"{settings_file}: defines no TAVRELON_INSTALLER_SIZE")
        else:
            found["size"] = (megabytes(size), f"TAVRELON_INSTALLER_SIZE {size} bytes")
            if "--max-time" in times:
                found["line"] = (line_speed(size, times["--max-time"]),
                                 f"{size} bytes in {times['--max-time']} s, --max-time")
    return found, problems


def figure_problems(help_file, found):
    """Every figure of the help that is not what the build does: file:line, what the help says,
    what it must say and where that comes from."""
    with open(help_file, encoding="utf-8") as f:
        text = f.read()
    names = {"size": "the installer's size", "limit": "the size limit", "line": "the slowest line"}
    problems = []
    for kind, stated in STATED.items():
        if kind not in found:
            continue
        for m in stated.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            said = re.sub(r"\s+", " ", m.group(0))
            if kind == "time":
                if any(said.lower() == expected.lower() for expected, _ in found["time"]):
                    continue
                choices = " or ".join(f'"{expected}" ({source})' for expected, source in found["time"])
                problems.append(f'{help_file}:{line}: the time "{said}" is none of the download tool\'s '
                                f"time limits: expected {choices} (src/client/download.cpp)")
            elif said != found[kind][0]:
                problems.append(f'{help_file}:{line}: {names[kind]} is "{said}", expected '
                                f'"{found[kind][0]}" ({found[kind][1]})')
    return problems


def main():
    arguments, settings, release = sys.argv[1:], None, False
    if "--release" in arguments:
        arguments.remove("--release")
        release = True
    if "--settings" in arguments:
        at = arguments.index("--settings")
        settings = arguments[at + 1] if at + 1 < len(arguments) else None
        del arguments[at:at + 2]
        if settings is None:
            sys.exit("--settings needs the generated settings header")
    if len(arguments) != 2 or (release and settings is None):
        sys.exit("usage: texts.py SOURCE_FOLDER HELP_FILE [--settings SETTINGS_H] [--release]\n"
                 "(--release needs --settings)")
    folder, help_file = arguments
    problems = check(folder, help_file)
    found, unread = figures(folder, settings)
    problems += unread + figure_problems(help_file, found)
    if settings is not None:
        host = server_host(settings)
        if host is None:
            problems.append(f"{settings}: defines no TAVRELON_SERVER_HOST")
        else:
            problems += address_problems(help_file, host)
    if release:
        problems += contact_problems(help_file)
    for line in problems:
        print(line)
    texts, blocks = source_texts(folder), quotes(help_file)
    print(f"{len(texts)} program texts, {len(blocks)} quoted blocks, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
