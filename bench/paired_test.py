"""The bench's paired ratios: the interval's ranks against the published table of the
distribution-free interval for a median, the pairing within a round, the verdict at its edges,
and whether the intervals of several runs overlap (overlap.py).

    python3 -m unittest paired_test   (in this folder)
"""
import os
import subprocess
import sys
import unittest

import paired

HERE = os.path.dirname(os.path.abspath(__file__))


def run(goal, text):
    done = subprocess.run([sys.executable, os.path.join(HERE, "paired.py"), str(goal)], input=text,
                          capture_output=True, text=True)
    fields = done.stdout.split()
    return done.returncode, dict(zip(fields[::2], fields[1::2])), done.stderr


class Ranks(unittest.TestCase):
    def test_ranks_match_the_table_of_the_order_statistic_interval(self):
        # (n, k): the interval is x(k) .. x(n + 1 - k); values of the usual printed table for
        # 95% (n = 6 is the smallest n with one; 9 and 10 share k = 2).
        for n, k in [(5, 0), (6, 1), (7, 1), (8, 1), (9, 2), (10, 2), (11, 2), (12, 3), (15, 4),
                     (20, 6), (25, 8), (30, 10), (40, 14), (50, 18), (100, 40)]:
            with self.subTest(n=n):
                self.assertEqual(paired.rank(n), k)

    def test_coverage_is_at_least_95_percent_and_the_next_rank_would_fall_below(self):
        for n in range(6, 80):
            with self.subTest(n=n):
                _, _, _, k, coverage = paired.interval(list(range(n)))
                self.assertGreaterEqual(coverage, 0.95)
                tighter = 1 - 2 * sum(paired.math.comb(n, j) for j in range(k + 1)) / 2 ** n
                self.assertLess(tighter, 0.95)

    def test_interval_takes_the_ranked_values_not_their_positions_in_the_input(self):
        ratios = [1.9, 0.1, 1.0, 1.2, 0.8, 1.1, 0.9, 1.05, 0.95]  # n = 9: x(2) .. x(8)
        m, low, high, k, coverage = paired.interval(ratios)
        self.assertEqual((m, low, high, k), (1.0, 0.8, 1.2, 2))
        self.assertAlmostEqual(coverage, 1 - 2 * 10 / 512)


class Pairing(unittest.TestCase):
    def test_ratio_is_taken_within_each_round(self):
        # Slow rounds slow both sides: the per-round ratios have the median 1.05, while the ratio
        # of the two sides' medians would be 1.10 (110 against 100 ms).
        rounds = "".join(f"{a} {b}\n" for a, b in
                         [(100, 100), (110, 100), (95, 100), (300, 300), (310, 290), (105, 100), (320, 300)])
        status, out, _ = run(1.10, rounds)
        self.assertEqual(status, 0)
        self.assertEqual((out["n"], out["low"], out["median"], out["high"], out["k"]),
                         ("7", "0.95", "1.05", "1.10", "1"))
        self.assertEqual((out["assistant_ms"], out["plain_ms"]), ("110.0", "100.0"))
        self.assertEqual(out["verdict"], "met")

    def test_further_numbers_are_added_to_the_plain_side_of_the_same_round(self):
        # after the download: the assistant's span against plain hashing plus the plain start
        rounds = "".join(f"{a} {h} {s}\n" for a, h, s in
                         [(110, 90, 10), (210, 180, 20), (99, 90, 10), (104, 80, 20), (315, 280, 20), (108, 90, 10)])
        status, out, _ = run(1.10, rounds)
        self.assertEqual(status, 0)
        self.assertEqual((out["low"], out["median"], out["high"]), ("0.99", "1.05", "1.10"))
        self.assertEqual(out["plain_ms"], "100.0")

    def test_refuses_what_is_not_a_time(self):
        for text in ["", "100 0\n", "0 100\n", "-1 100\n", "100\n"]:
            with self.subTest(text=text):
                status, _, _ = run(1.10, text)
                self.assertNotEqual(status, 0)


class Verdict(unittest.TestCase):
    def test_verdict_at_the_goal_and_around_it(self):
        for ratios, goal, expected in [
            ([1.00, 1.02, 1.04, 1.06, 1.08, 1.10], 1.10, "met"),         # upper end on the goal
            ([1.00, 1.02, 1.04, 1.06, 1.08, 1.11], 1.10, "undecided"),   # upper end just above
            ([1.11, 1.12, 1.13, 1.14, 1.15, 1.16], 1.10, "missed"),      # lower end above
            ([1.10, 1.12, 1.13, 1.14, 1.15, 1.16], 1.10, "undecided"),   # lower end on the goal
            ([1.00, 1.00, 1.00, 1.00, 1.00], 1.10, "undecided"),         # five rounds: no interval
            ([0.90, 0.95, 1.00, 1.05, 1.10, 1.15, 1.20], 1.05, "undecided"),
        ]:
            with self.subTest(ratios=ratios, goal=goal):
                _, low, high, _, _ = paired.interval(ratios)
                self.assertEqual(paired.verdict(low, high, goal), expected)

    def test_too_few_rounds_are_printed_without_an_interval(self):
        status, out, _ = run(1.10, "100 100\n" * 5)
        self.assertEqual(status, 0)
        self.assertEqual((out["low"], out["high"], out["k"], out["verdict"]), ("-", "-", "-", "undecided"))


class Overlap(unittest.TestCase):
    HEADER = "| run | a (≤ 1.10) | b (≤ 1.10) | c (≤ 1.05) |\n|---|---:|---:|---:|\n"
    # Two runs whose intervals overlap in every column, and the stretches they share.
    RUN_1 = "| run 1 | 1.04 [0.99, 1.09] | 0.90 [0.85, 0.95] | 1.00 [0.98, 1.03] |\n"
    RUN_2 = "| run 2 | 1.05 [1.00, 1.09] | 0.93 [0.88, 0.99] | 1.01 [0.97, 1.02] |\n"
    SHARED = ["1.00 – 1.09", "0.88 – 0.95", "0.98 – 1.02"]

    def overlap(self, rows):
        done = subprocess.run([sys.executable, os.path.join(HERE, "overlap.py")],
                              input=self.HEADER + rows, capture_output=True, text=True)
        return done.returncode, [c.strip() for c in done.stdout.strip().strip("|").split("|")][1:]

    def test_the_runs_overlap_column_by_column(self):
        for what, rows, expected in [
            # a: 1.01 is the largest lower end, 1.08 the smallest upper end; b: 1.15 above 1.10;
            # c: both ends 1.03, which still overlaps.
            ("one column apart",
             "| run 1, load 0.5 | 1.04 [0.99, 1.09] | 1.20 [1.15, 1.25] | 1.00 [0.98, 1.03] |\n"
             "| run 2, load 0.6 | 1.06 [1.01, 1.12] | 1.05 [1.00, 1.10] | 1.03 [1.03, 1.04] |\n"
             "| run 3, load 0.4 | 1.02 [0.97, 1.08] | 1.06 [1.02, 1.11] | 1.01 [0.99, 1.03] |\n",
             (1, ["1.01 – 1.08", "no: 1.15 above 1.10", "1.03 – 1.03"])),
            # A run without an interval is no overlap.
            ("a run without an interval",
             "| run 1 | 1.04 [0.99, 1.09] | failed | 1.00 [0.98, 1.03] |\n"
             "| run 2 | 1.05 [1.00, 1.09] | 1.05 [1.00, 1.10] | 1.01 [no interval: 5 rounds] |\n",
             (1, ["1.00 – 1.09", "no interval in every run", "no interval in every run"])),
            # In a whole output of the bench only the spread rows count: a row of the figure table
            # carries an interval in one cell, and the goal table's rows are no runs either.
            ("a whole output of the bench",
             "| the same | 389.0 ms | 373.3 ms (the plain program) | **0.70 [0.60, 0.80]** |\n" + self.RUN_1 +
             "| hashing | ≤ 1.05 | 1.01 [0.97, 1.04] | met |\n" + self.RUN_2,
             (0, self.SHARED)),
            ("overlapping runs pass", self.RUN_1 + self.RUN_2, (0, self.SHARED)),
        ]:
            with self.subTest(what):
                self.assertEqual(self.overlap(rows), expected)


if __name__ == "__main__":
    unittest.main()
