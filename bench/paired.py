"""Paired ratios of the bench: the median of the per-round ratios with its 95% interval.

Each input line holds one round: the assistant's time and the plain program's time in that same
round (further numbers on the line are added to the plain time, for a reference that is a sum of
parts of the same round). The ratio is taken within the round, so that a round in which the whole
machine was slow slows both sides alike and cancels out.

The interval is the distribution-free one for a median from the order statistics: with the n
ratios sorted, x(k) to x(n + 1 - k), k the largest rank with P(B <= k - 1) <= 0.025 for B
binomial(n, 1/2), so that it covers the true median with a probability of at least 95% whatever
the shape of the distribution (no resampling, no seed: the same rounds always give the same
interval). Below six rounds no such k exists, and no interval is given.

    python3 paired.py GOAL < ROUNDS
    -> n N median M low L high H half W k K coverage C verdict V assistant_ms A plain_ms P
       (W: the larger distance from the median to an end; L, H, W, K and C are "-" below six
       rounds)

Verdict: met when the interval's upper end is at or below the goal, missed when its lower end is
above it, otherwise undecided (also without an interval).
"""
import math
import sys


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def rank(n, tail=0.025):
    """The rank k of the interval's lower end for n values, or 0 when there is none."""
    k, below = 0, 0.0  # below: P(B <= k - 1) for the k tried next
    for j in range(n + 1):
        below += math.comb(n, j) / 2 ** n
        if below > tail:
            break
        k = j + 1
    return k


def interval(ratios):
    """(median, low, high, k, coverage); low, high and coverage are None below six rounds."""
    v = sorted(ratios)
    n = len(v)
    k = rank(n)
    if k == 0:
        return median(v), None, None, 0, None
    outside = sum(math.comb(n, j) for j in range(k)) / 2 ** n
    return median(v), v[k - 1], v[n - k], k, 1 - 2 * outside


def verdict(low, high, goal):
    """Judged on the ends as printed (two decimals), so that the verdict never contradicts them."""
    if low is None:
        return "undecided"
    if round(high, 2) <= goal:
        return "met"
    if round(low, 2) > goal:
        return "missed"
    return "undecided"


def main(argv):
    goal = float(argv[1])
    ours, plain, ratios = [], [], []
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        a, b = float(fields[0]), sum(float(f) for f in fields[1:])
        if a <= 0 or b <= 0:
            print(f"not a time: {line.strip()}", file=sys.stderr)
            return 1
        ours.append(a)
        plain.append(b)
        ratios.append(a / b)
    if not ratios:
        print("no rounds", file=sys.stderr)
        return 1
    m, low, high, k, coverage = interval(ratios)
    shown = lambda x, f: "-" if x is None else f % x
    half = None if low is None else max(m - low, high - m)
    print(f"n {len(ratios)} median {m:.2f} low {shown(low, '%.2f')} high {shown(high, '%.2f')} "
          f"half {shown(half, '%.2f')} "
          f"k {k or '-'} coverage {shown(coverage, '%.3f')} verdict {verdict(low, high, goal)} "
          f"assistant_ms {median(ours):.1f} plain_ms {median(plain):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
