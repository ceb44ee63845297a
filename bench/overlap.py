"""Whether the intervals of several runs of the bench overlap, goal by goal.

Reads spread rows as bench/run.sh prints them (Markdown: `| run | 1.04 [0.99, 1.09] | ... |`, one
row a run; other lines, the bench's other tables included, are skipped) and prints one more row for the same table: for each column,
the largest lower end and the smallest upper end of the runs, "1.01 – 1.07" when the first is at
or below the second (the runs' intervals share that stretch), else "no: 1.12 above 1.08". A
column in which a run has no interval (failed, or fewer than six rounds) says so.

    python3 overlap.py < ROWS   (exit status 1 when some column does not overlap)
"""
import re
import sys

INTERVAL = re.compile(r"^\s*\*{0,2}(\d+\.\d+) \[(\d+\.\d+), (\d+\.\d+)\]\*{0,2}\s*$")


def cells(line):
    """The cells of a Markdown table row after the first, or None for any other line."""
    line = line.strip()
    if not line.startswith("|") or not line.endswith("|") or set(line) <= set("|-: "):
        return None
    return [c.strip() for c in line[1:-1].split("|")][1:]


def overlap(rows):
    """One cell per column; and whether every column overlaps."""
    columns = list(zip(*rows))
    out, every = [], True
    for column in columns:
        ends = [INTERVAL.match(c) for c in column]
        if not all(ends):
            out.append("no interval in every run")
            every = False
            continue
        low = max(float(m.group(2)) for m in ends)
        high = min(float(m.group(3)) for m in ends)
        if low <= high:
            out.append(f"{low:.2f} – {high:.2f}")
        else:
            out.append(f"no: {low:.2f} above {high:.2f}")
            every = False
    return out, every


def main():
    rows = []
    for line in sys.stdin:
        c = cells(line)
        # A spread row has nothing but goal cells after its first; the other tables of the
        # bench's output have intervals in some cells only.
        if c and all(INTERVAL.match(x) or x == "failed" or "[no interval" in x for x in c):
            rows.append(c)
    if len({len(r) for r in rows}) != 1:
        print("no spread rows, or rows of different lengths", file=sys.stderr)
        return 1
    out, every = overlap(rows)
    print(f"| **the {len(rows)} runs overlap** (largest lower end – smallest upper end) | " + " | ".join(out) + " |")
    return 0 if every else 1


if __name__ == "__main__":
    sys.exit(main())
