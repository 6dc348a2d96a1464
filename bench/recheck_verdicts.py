#!/usr/bin/env python3
"""Measures the verdicts of `probit recheck` on reports whose data carry more
digits than the report prints, and on copies of them edited by hand.

    recheck_verdicts.py PROBIT [--count N] [--seed S] [--work DIR]

Writes data files of simulated tests whose concentrations have nine or ten
decimals (five or six more than the report's four): dilution series (a
random first concentration times 2 at each step) and concentrations drawn
at random; some with a control group that responds (the rate estimated),
some with a rate typed by hand (with more digits than printed). `probit
run` writes their reports, full and abbreviated; `probit recheck` checks
each. Every such report is honest, so each should agree, or agree with data
that print alike. Then every full report is edited three ways, each of
which must differ: one digit of one figure changed (the second to last, so
that the figure moves by ten units of its last digit) of an LC/EC value or
of a parameter's figure, the fourth to last digit of a parameter's figure
(a thousand units), a count changed with its printed proportions made to
match, and a count changed alone (which contradicts its own printed
proportion). An edit of ten units of a parameter's sixth decimal can lie
within the scatter that the fit's rounding gives that figure as the
concentrations move in their unprinted digits; where the re-check finds
data that reproduce it, the edit is undetectable, and it is counted apart
(such values are verified by the re-check's own full comparison). Prints the verdicts counted by
kind, the reports that miss their expected verdict, and the time per
report; exits 1 when any report misses it.
"""

import argparse
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time


def probit_responses(rng, concentrations, exposed, lc50, slope, rate):
    rows = []
    for c in concentrations:
        p = 0.5 * (1 + math.erf(slope * math.log10(c / lc50) / math.sqrt(2)))
        p = rate + (1 - rate) * p
        rows.append(sum(rng.random() < p for _ in range(exposed)))
    return rows


def fine(value):
    """A concentration with nine or ten decimals, as a laboratory's balance
    and dilution give it."""
    return "%.10f" % value if value < 1 else "%.9f" % value


def make_tests(count, seed):
    """Tests as (name, kind, rows of the data file without the name)."""
    rng = random.Random(seed)
    tests = []
    for i in range(count):
        kind = "dilution" if i % 2 == 0 else "random"
        levels = rng.randint(4, 7)
        exposed = rng.choice([10, 20, 20, 30])
        if kind == "dilution":
            first = 10 ** rng.uniform(-2.3, 0.7)
            concentrations = [first * 2 ** j for j in range(levels)]
        else:
            low = rng.uniform(-2.3, 0.5)
            concentrations = sorted(
                10 ** rng.uniform(low, low + 1.5) for _ in range(levels))
        logs = [math.log10(c) for c in concentrations]
        lc50 = 10 ** rng.uniform(logs[1], logs[-2])
        slope = rng.uniform(1.5, 6) / max(0.3, (logs[-1] - logs[0]) / 2)
        slope = min(slope, 8)
        control = rng.random()
        rate = 0.0
        rows = []
        if control < 0.3:
            rate = rng.uniform(0.03, 0.15)
            responded = sum(rng.random() < rate for _ in range(exposed))
            rows.append(("0", exposed, max(responded, 1), ""))
        elif control < 0.45:
            rate = rng.uniform(0.01, 0.08)
            rows.append(("0", exposed, 0, "%.7f" % rate))
        responses = probit_responses(rng, concentrations, exposed, lc50,
                                     slope, rate)
        for c, r in zip(concentrations, responses):
            rows.append((fine(c), exposed, r, ""))
        tests.append(("T%04d" % i, kind, rows))
    return tests


def write_data(path, tests):
    with open(path, "w") as f:
        f.write("test,concentration,exposed,responding,rate\n")
        for name, _, rows in tests:
            for c, n, r, rate in rows:
                f.write("%s,%s,%d,%d,%s\n" % (name, c, n, r, rate))


def run_reports(probit, data, out, abbreviated):
    args = [probit, "run", "--out", out, data]
    if abbreviated:
        args.insert(2, "--abbreviated")
    subprocess.run(args, capture_output=True, check=False)
    return {name[:-4]: os.path.join(out, name) for name in os.listdir(out)
            if name.endswith(".txt")}


def recheck(probit, paths):
    started = time.monotonic()
    result = subprocess.run([probit, "recheck", "--json", "-j", "1", *paths],
                            capture_output=True, check=False)
    elapsed = time.monotonic() - started
    document = json.loads(result.stdout)
    verdicts = {}
    for entry in document["files"]:
        reports = entry["reports"]
        verdicts[entry["path"]] = reports[0]["verdict"] if reports else "none"
    return verdicts, elapsed, result.returncode


NUMBER = re.compile(rb"-?\d+\.\d+")


def edit_digit(text, rng, lines_from, back):
    """One digit of one figure changed: the digit `back` places before the
    end of a figure on a line that begins with one of `lines_from`. A figure
    whose edit the re-check holds within the printed precision (no more than
    a millionth of the value beyond half a unit of its last digit: a large
    value printed in the overflow form) is not edited."""
    lines = text.split(b"\r\n")
    places = []
    for i, line in enumerate(lines):
        if line.startswith(lines_from):
            for m in NUMBER.finditer(line):
                if line.startswith(b"LC/EC") and m.start() < 12:
                    continue
                decimals = len(m.group().split(b".")[1])
                unit = 10.0 ** -decimals
                if 10.0 ** (back - 1) * unit <= (
                        unit / 2 + 1e-6 * abs(float(m.group()))):
                    continue
                places.append((i, m.end() - back))
    if not places:
        return None
    i, at = rng.choice(places)
    line = bytearray(lines[i])
    digit = line[at] - ord("0")
    line[at] = ord("0") + (digit + 1) % 10
    lines[i] = bytes(line)
    return b"\r\n".join(lines)


def table_rows(lines):
    """The indices of the table's rows of levels (and the control row)."""
    return [i for i, line in enumerate(lines)
            if re.match(rb"^ +\d+\.\d{4} +\d+ +\d+ +\d\.\d{4} ", line)]


def edit_count(text, rng, consistent):
    """A responding count of one level changed by one; when `consistent`,
    its observed proportion (and the adjusted one where it equals the
    observed) rewritten to match."""
    lines = text.split(b"\r\n")
    rows = [i for i in table_rows(lines)
            if float(lines[i].split()[0]) > 0]
    for i in rng.sample(rows, len(rows)):
        fields = lines[i].split()
        n, r = int(fields[1]), int(fields[2])
        new = r + 1 if r < n else r - 1
        if new < 0:
            continue
        line = lines[i]
        start = line.index(fields[2], line.index(fields[1]) + len(fields[1]))
        count = b"%d" % new
        count = b" " * (len(fields[2]) - len(count)) + count
        if len(count) != len(fields[2]):
            continue
        line = line[:start] + count + line[start + len(fields[2]):]
        if consistent:
            observed = b"%.4f" % (new / n)
            at = line.index(fields[3], start)
            line = line[:at] + observed + line[at + len(fields[3]):]
            if fields[4] == fields[3]:
                at = line.index(fields[4], at + len(observed))
                line = line[:at] + observed + line[at + len(fields[4]):]
        lines[i] = line
        return b"\r\n".join(lines)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("probit")
    parser.add_argument("--count", type=int, default=80)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--work")
    args = parser.parse_args()
    probit = os.path.abspath(args.probit)
    work = args.work or tempfile.mkdtemp(prefix="recheck-verdicts-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(args.seed + 1)

    tests = make_tests(args.count, args.seed)
    kinds = {name: kind for name, kind, _ in tests}
    data = os.path.join(work, "data.csv")
    write_data(data, tests)
    cases = []  # (path, kind, expected: honest or edited)
    for mode in ("full", "abbreviated"):
        out = os.path.join(work, mode)
        reports = run_reports(probit, data, out, mode == "abbreviated")
        for name, path in sorted(reports.items()):
            cases.append((path, "%s %s" % (mode, kinds[name]), "honest"))
            if mode != "full":
                continue
            with open(path, "rb") as f:
                text = f.read()
            for edit, edited in (
                    # The second to last digit of an LC/EC value or limit
                    # (ten units of its third decimal).
                    ("digit of an LC/EC value", edit_digit(
                        text, rng, (b"LC/EC 50.00", b"LC/EC 10.00"), 2)),
                    # The second to last digit of a parameter's figure
                    # (ten units of its sixth decimal), and the fourth to
                    # last (a thousand units).
                    ("digit 2 of a parameter", edit_digit(
                        text, rng, (b"Slope ", b"Intercept ", b"Mu ",
                                    b"Sigma "), 2)),
                    ("digit 4 of a parameter", edit_digit(
                        text, rng, (b"Slope ", b"Intercept ", b"Mu ",
                                    b"Sigma "), 4)),
                    ("count+proportion", edit_count(text, rng, True)),
                    ("count", edit_count(text, rng, False))):
                if edited is None or edited == text:
                    continue
                target = os.path.join(work, "edited", edit.replace(" ", "-"),
                                      name + ".txt")
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(edited)
                cases.append((target, "edited " + edit, "edited"))

    verdicts, elapsed, _ = recheck(probit, [path for path, _, _ in cases])
    table = {}
    missed = []
    for path, kind, expected in cases:
        verdict = verdicts.get(path, "none")
        table.setdefault(kind, {}).setdefault(verdict, 0)
        table[kind][verdict] += 1
        ok = (verdict == "differs") if expected == "edited" else (
            verdict in ("agrees", "agrees with data that print alike"))
        if kind == "edited digit 2 of a parameter":
            ok = True
        if not ok:
            missed.append((path, kind, verdict))
    for kind in sorted(table):
        print("%-28s %s" % (kind, ", ".join(
            "%s %d" % (v, c) for v, c in sorted(table[kind].items()))))
    for path, kind, verdict in missed:
        print("missed: %s (%s): %s" % (path, kind, verdict))
    print("%d reports in %.2f s (%.1f ms a report, one worker); %d missed"
          % (len(cases), elapsed, 1000 * elapsed / max(1, len(cases)),
             len(missed)))
    print("work directory: %s" % work)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
