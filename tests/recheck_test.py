#!/usr/bin/env python3
"""`probit recheck` run for real on archived reports (PROBIT_BINARY).

The reports are those the scripted sessions wrote (tests/sessions/), reports
the program writes here through its dialogue to the printer and to files,
and copies of them edited or damaged on purpose.
"""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_support  # noqa: E402
from e2e_test import BINARY, LIMIT, SESSIONS  # noqa: E402

if os.sep in BINARY:
    BINARY = os.path.abspath(BINARY)

# Every report file of the scripted sessions.
SESSION_REPORTS = sorted(
    path for path in glob.glob(os.path.join(SESSIONS, "*", "*.txt"))
    if os.path.basename(path) not in ("input.txt", "transcript.txt"))

LONG_TITLE = "Printer archive: a title long enough that the printer wraps it " \
             "after its eightieth character"

# Answers for three analyses in one run: to the printer a full report with
# a control group and a long title; to files an abbreviated one with a rate
# typed by hand, and a singular fit whose refit is declined.
PRINTER_SESSION = "\n".join([
    "f", "p", '"' + LONG_TITLE + '"',
    "1", "10", "5", "1", "1", "10", "2", "2", "10", "4", "5", "10",
    "8", "8", "10", "16", "10", "10", "n", "n", "y",
    "a", "d", "second.txt", "Typed rate abbreviated",
    "0", "5", "1", "1", "10", "2", "2", "10", "4", "5", "10",
    "8", "8", "10", "16", "10", "10", "n", "y", "0.025", "y",
    "f", "d", "third.txt", "Declined",
    "3", "10", "4", "1", "0", "10", "3", "3", "10", "10", "5", "10",
    "30", "10", "10", "n", "n", "n", "n",
]) + "\n"


def recheck(*args):
    return subprocess.run([BINARY, "recheck", *args], capture_output=True,
                          timeout=LIMIT)


# A row of the table of a report: the concentration, exposed, responding
# and the observed proportion, then the adjusted (and predicted) ones.
LEVEL_ROW = re.compile(rb"^ +\d+\.\d{4} +\d+ +\d+ +\d\.\d{4} ")
# The control group's row: exposed and responding.
CONTROL_ROW = re.compile(rb"^ +Control +(\d+) +(\d+) ")


def changed_count(report):
    """The report with the responding count of its first level with partial
    responses one higher, and that level's observed proportion (and, where
    it equals the observed one, the adjusted) rewritten to match."""
    lines = report.split(b"\r\n")
    for i, line in enumerate(lines):
        fields = line.split()
        if not LEVEL_ROW.match(line):
            continue
        exposed, responding = int(fields[1]), int(fields[2])
        if not 0 < responding < exposed:
            continue
        proportion = b"%.4f" % ((responding + 1) / exposed)
        head, tail = line.split(fields[3], 1)
        head = head[:head.rindex(fields[2])] + b"%*d" % (
            len(fields[2]), responding + 1) + head[head.rindex(fields[2]) +
                                                   len(fields[2]):]
        if fields[4] == fields[3]:
            tail = tail.replace(fields[4], proportion, 1)
        lines[i] = head + proportion + tail
        return b"\r\n".join(lines)
    raise AssertionError("no level with partial responses")


class RecheckTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def write(self, name, data):
        path = os.path.join(self.work.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_session_reports_agree(self):
        self.assertGreaterEqual(len(SESSION_REPORTS), 9)
        result = recheck(*SESSION_REPORTS)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertEqual(result.stderr, b"")
        self.assertIn("Archive: %d files, %d reports: %d agree, 0 agree with "
                      "data that print alike, 0 differ"
                      % (len(SESSION_REPORTS), len(SESSION_REPORTS),
                         len(SESSION_REPORTS)), out)
        self.assertIn("Every figure agrees.", out)
        # The printed report's title, joined again after the 80th column.
        self.assertIn("on the printer: a title of one hundred characters "
                      "that the printer wraps at col. 80", out)

    def test_archive_of_printed_and_filed_reports(self):
        printer = os.path.join(self.work.name, "printer.txt")
        env = dict(os.environ, PROBIT_PRINTER=printer)
        session = subprocess.run([BINARY], input=PRINTER_SESSION.encode(),
                                 capture_output=True, timeout=LIMIT, env=env,
                                 cwd=self.work.name)
        self.assertEqual(session.returncode, 0, session.stdout.decode())
        printed = b""
        for name in ("printer.txt", "second.txt", "third.txt"):
            with open(os.path.join(self.work.name, name), "rb") as f:
                printed += f.read()
        self.assertIn(LONG_TITLE[:80].encode() + b"\r\n", printed)
        archive = self.write("archive.txt", printed)
        result = recheck("--json", archive)
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        found = json.loads(result.stdout)
        reports = found["files"][0]["reports"]
        self.assertEqual([r["outcome"] for r in reports],
                         ["compared", "compared", "notice"])
        self.assertEqual(reports[0]["title"], LONG_TITLE)
        self.assertEqual(reports[0]["target"], "printer")
        self.assertTrue(reports[0]["controlGroup"])
        self.assertEqual(reports[1]["mode"], "abbreviated")
        self.assertEqual(reports[1]["typedRate"], "0.025")
        self.assertTrue(found["summary"]["agrees"])
        # The same archive with LF line ends.
        lf = self.write("lf.txt", printed.replace(b"\r\n", b"\n"))
        self.assertEqual(recheck(lf).returncode, 0)

    def test_a_changed_figure_is_found_and_named(self):
        with open(os.path.join(SESSIONS, "two-analyses", "second.txt"),
                  "rb") as f:
            report = f.read()
        edited = self.write("edited.txt", report.replace(
            b"LC/EC 50.00         5.518", b"LC/EC 50.00         5.581"))
        result = recheck(edited)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1, out)
        self.assertIn("DIFFERS", out)
        self.assertIn("different: LC/EC 50.00 (line 56): report 5.581, "
                      "recomputed 5.518", out)
        found = json.loads(recheck("--json", edited).stdout)
        figures = found["files"][0]["reports"][0]["figures"]
        different = [f for f in figures if f["verdict"] != "identical"]
        self.assertEqual(different, [{
            "name": "LC/EC 50.00", "class": "point estimates",
            "verdict": "different", "reported": "5.581",
            "recomputed": "5.518", "line": 56}])
        counts = found["summary"]["counts"]
        self.assertEqual(counts["point estimates"]["different"], 1)
        self.assertEqual(counts["all"]["different"], 1)
        self.assertEqual(counts["all"]["identical"], len(figures) - 1)

    def test_a_report_of_the_reference_variance_is_a_known_difference(self):
        # The session's report as it was before the intercept's variance took
        # in the covariance of slope and rate: a smaller standard error and
        # narrower limits for the intercept.
        with open(os.path.join(SESSIONS, "correction", "corrected.txt"),
                  "rb") as f:
            report = f.read()
        mended = b"2.574497    1.016659    (    0.581845,     4.567148)"
        self.assertIn(mended, report)
        old = self.write("old.txt", report.replace(
            mended, b"2.574497    0.965796    (    0.681536,     4.467457)"))
        result = recheck(old)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("112 figures: 109 identical, 0 within printed precision,"
                      " 3 known differences, 0 different", out)
        self.assertIn("known difference: intercept std. err. (line 32): "
                      "report 0.965796, recomputed 1.016659", out)

    def test_damaged_and_foreign_files_are_named_and_the_others_checked(self):
        with open(os.path.join(SESSIONS, "full-report", "report.txt"),
                  "rb") as f:
            report = f.read()
        good = self.write("good.txt", report)
        cut = self.write("cut.txt", report[:report.index(b"Mu        =")])
        foreign = self.write("data.csv",
                             b"test,concentration,exposed,responding\n"
                             b"t1,1,10,0\n")
        binary = self.write("image.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR")
        missing = os.path.join(self.work.name, "missing.txt")
        result = recheck(cut, foreign, good, binary, missing)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1, out)
        self.assertIn("cut.txt, report at line 1\n  CANNOT BE READ (line 26): "
                      "the report ends where", out)
        self.assertIn("data.csv, report at line 1\n  CANNOT BE READ (line 1): "
                      "not a report of this program", out)
        self.assertIn("image.png, report at line 1\n  CANNOT BE READ (line 1):"
                      " not a report of this program: the file holds binary",
                      out)
        self.assertIn("missing.txt\n  CANNOT BE READ: No such file", out)
        self.assertIn("good.txt, report at line 1: \"Doubling series, no "
                      "control\"\n  full report, 5 levels, no control group\n"
                      "  agrees: 106 figures: 106 identical", out)
        self.assertIn("Archive: 5 files, 4 reports: 1 agree, 0 agree with "
                      "data that print alike, 0 differ, 4 cannot be read", out)
        self.assertIn("Not every figure agrees.", out)

    def run_csv(self, text, *options):
        """Reports of `probit run` for a data file's text, by test name."""
        out = os.path.join(self.work.name, "out-%d" % len(os.listdir(
            self.work.name)))
        data = self.write(os.path.basename(out) + ".csv", text)
        result = subprocess.run([BINARY, "run", *options, "--out", out, data],
                                capture_output=True, timeout=LIMIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        return {name[:-4]: os.path.join(out, name) for name in os.listdir(out)
                if name.endswith(".txt")}

    # Two tests whose concentrations have more decimals than the report's
    # four.
    FINE = (b"test,concentration,exposed,responding\n"
            b"A,0.012345,10,1\nA,0.024681,10,3\nA,0.049377,10,6\n"
            b"A,0.098765,10,9\n"
            b"B,1.23456,20,2\nB,2.46913,20,7\nB,4.93827,20,13\n"
            b"B,9.87654,20,18\n")

    def test_reports_of_many_files_are_told_in_order_on_any_workers(self):
        # A file for each report, as `probit run` writes them, and a file of
        # several reports among them: every worker count tells the same, in
        # the order of the files and of the reports within each.
        reports = self.run_csv(self.FINE)
        with open(reports["A"], "rb") as a, open(reports["B"], "rb") as b:
            both = self.write("both.txt", a.read() + b.read())
        paths = [reports["B"], both, os.path.join(self.work.name, "none.txt"),
                 reports["A"]]
        told = [recheck("-j", jobs, *paths) for jobs in ("1", "2", "7")]
        for result in told:
            self.assertEqual(result.returncode, 1)  # one file is missing
            self.assertEqual(result.stdout, told[0].stdout)
        out = told[0].stdout.decode()
        self.assertLess(out.index(reports["B"]), out.index(both))
        self.assertLess(out.index(both), out.index("none.txt"))
        self.assertLess(out.index("none.txt"), out.rindex(reports["A"]))
        self.assertIn("Archive: 4 files, 4 reports: 0 agree, 4 agree with "
                      "data that print alike, 0 differ, 1 cannot be read", out)

    def test_digits_not_printed_agree_with_data_that_print_alike(self):
        reports = self.run_csv(self.FINE)
        result = recheck(reports["A"], reports["B"])
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("Archive: 2 files, 2 reports: 0 agree, 2 agree with "
                      "data that print alike, 0 differ, 0 cannot be read", out)
        self.assertIn("Every report agrees, 2 with data that print alike.",
                      out)
        # The values given reproduce the report: typed in again (here read
        # from a data file), they give the same report, each figure the same
        # or, at the edge between two printed digits, as far from it as the
        # rounding of a single-precision value allows (a unit of the last
        # digit and a millionth of the value).
        for test, path in sorted(reports.items()):
            with self.subTest(test=test):
                self.assert_values_reproduce(out, test, path)

    def assert_values_reproduce(self, out, test, path, *options):
        """The values the re-check gives for the report at `path`, typed in
        again (a data file run with `options`), give the report."""
        block = out[out.index(path):]
        block = block[:block.index("\n\n")]
        self.assertIn("\n  agrees with data that print alike; as "
                      "printed, ", block)
        line = [x for x in block.splitlines() if x.startswith(
            "  data that print alike and agree with every printed "
            "figure: ")]
        self.assertEqual(len(line), 1, block)
        values = {}
        rate = b""
        for item in line[0].split(": ", 1)[1].split(", "):
            name, value = item.rsplit(" ", 1)
            if name == "the rate typed by hand":
                rate = value.encode()
                continue
            level = int(name.split()[1].rstrip("'s"))
            values[level] = value
        with open(path, "rb") as f:
            report = f.read()
        lines = report.split(b"\r\n")
        rows = [b"%s,0,%s,%s" % (test.encode(), *CONTROL_ROW.match(row).groups())
                for row in lines if CONTROL_ROW.match(row)]
        levels = [row.split() for row in lines if LEVEL_ROW.match(row)]
        self.assertLessEqual(max(values), len(levels))
        for level, fields in enumerate(levels, start=1):
            if level in values:
                self.assertEqual(float(fields[0]),
                                 round(float(values[level]), 4), fields)
            rows.append(b"%s,%s,%s,%s" % (
                test.encode(), values.get(level, fields[0].decode()).encode(),
                fields[1], fields[2]))
        # The rate typed by hand, when the values give one, on every row.
        rows = [row + b"," + rate for row in rows]
        again = self.run_csv(b"test,concentration,exposed,responding,rate"
                             b"\n" + b"\n".join(rows) + b"\n", *options)
        with open(again[test], "rb") as f:
            self.assert_alike(f.read(), report)

    def assert_alike(self, got, expected):
        """The same lines, but for numbers at most a unit of their last
        digit and a millionth of their value apart."""
        got_lines = got.decode("latin-1").split("\r\n")
        want_lines = expected.decode("latin-1").split("\r\n")
        self.assertEqual(len(got_lines), len(want_lines))
        moved = 0
        for g, w in zip(got_lines, want_lines):
            if g == w:
                continue
            g_fields, w_fields = g.split(), w.split()
            self.assertEqual(len(g_fields), len(w_fields), (g, w))
            for a, b in zip(g_fields, w_fields):
                if a == b:
                    continue
                a, b = a.strip("(),"), b.strip("(),")
                decimals = len(b.split(".")[1]) if "." in b else 0
                self.assertEqual(len(a.split(".")[-1]), decimals, (g, w))
                self.assertLessEqual(abs(float(a) - float(b)),
                                     10 ** -decimals + 1e-6 * abs(float(b))
                                     + 1e-12, (g, w))
                moved += 1
        # Most figures agree to the digit.
        self.assertLess(moved, 20)

    # Tests whose reports the search for data that print alike once missed,
    # with the mode of their reports: figures that only the fit's rounding
    # moves (the chi-square of an abbreviated report; the sixth decimals of
    # a full report's parameters, which the rounding of the fit in single
    # precision scatters over tens of units as the concentrations move in
    # their unprinted digits), with and without a control group. Every
    # report is honest by construction: its data print as it prints them.
    # The last five (F to J, one with a rate typed with seven decimals) the
    # search by least squares and draws about its point missed even with
    # ten times its budget: their figures print alike only in a thin region
    # of the concentrations.
    ONCE_MISSED = (
        ("abbreviated", b"A,0.3976371679,20,5\nA,0.7952743359,20,9\n"
         b"A,1.590548672,20,15\nA,3.181097344,20,19\nA,6.362194687,20,20\n"
         b"B,0.1821272757,20,0\nB,0.3642545513,20,2\nB,0.7285091026,20,16\n"
         b"B,1.457018205,20,20\n"),
        ("full", b"C,0.0091253509,20,0\nC,0.0182507018,20,0\n"
         b"C,0.0365014036,20,0\nC,0.0730028071,20,0\nC,0.1460056142,20,1\n"
         b"C,0.2920112285,20,14\nC,0.5840224569,20,20\n"
         b"D,2.036952954,20,1\nD,4.073905908,20,8\nD,8.147811817,20,19\n"
         b"D,16.295623633,20,20\nD,32.591247266,20,20\n"
         b"D,65.182494532,20,20\nD,130.364989065,20,20\n"
         b"E,0,10,1\nE,0.0091579539,10,0\nE,0.0183159079,10,1\n"
         b"E,0.0366318157,10,1\nE,0.0732636315,10,2\nE,0.1465272629,10,7\n"
         b"E,0.2930545259,10,5\nE,0.5861090517,10,9\n"),
        ("full", b"F,0,30,3,\nF,1.057184361,30,6,\nF,2.339006638,30,4,\n"
         b"F,2.429264117,30,9,\nF,5.443799825,30,26,\n"
         b"F,5.878022084,30,27,\nF,7.395791401,30,30,\n"
         b"F,16.612184010,30,30,\n"
         b"G,0.0201524510,20,6,\nG,0.0229811603,20,12,\n"
         b"G,0.0985558115,20,20,\nG,0.1154632973,20,20,\n"
         b"G,0.1922513717,20,20,\nG,0.3150949138,20,20,\n"
         b"G,0.3278297868,20,20,\n"
         b"H,0.0100760165,10,0,\nH,0.0118432523,10,0,\n"
         b"H,0.0119204472,10,0,\nH,0.0754306404,10,2,\n"
         b"H,0.1222458638,10,4,\nH,0.1530445726,10,5,\n"
         b"H,0.2113881435,10,6,\n"
         b"I,0,10,1,\nI,0.0064824093,10,0,\nI,0.0129648186,10,3,\n"
         b"I,0.0259296372,10,4,\nI,0.0518592744,10,10,\n"
         b"J,0,10,0,0.0511294\nJ,0.2976770802,10,3,\n"
         b"J,0.5953541603,10,1,\nJ,1.190708321,10,1,\n"
         b"J,2.381416641,10,9,\nJ,4.762833283,10,10,\n"
         b"J,9.525666565,10,10,\n"),
    )

    def test_reports_the_search_once_missed_agree_and_edited_ones_differ(self):
        for mode, rows in self.ONCE_MISSED:
            options = ("--abbreviated",) if mode == "abbreviated" else ()
            header = b"test,concentration,exposed,responding"
            if rows.split(b"\n")[0].count(b",") == 4:
                header += b",rate"
            reports = self.run_csv(header + b"\n" + rows, *options)
            paths = [reports[test] for test in sorted(reports)]
            result = recheck(*paths)
            out = result.stdout.decode()
            with self.subTest(mode=mode):
                self.assertEqual(result.returncode, 0, out)
                self.assertIn("0 agree, %d agree with data that print alike, "
                              "0 differ" % len(paths), out)
            for test, path in sorted(reports.items()):
                with self.subTest(mode=mode, test=test):
                    self.assert_values_reproduce(out, test, path, *options)
                    # One count changed by hand, its proportions made to
                    # match: other data, which no concentration that
                    # prints alike makes into this report.
                    with open(path, "rb") as f:
                        report = f.read()
                    edited = self.write(test + "-edited.txt",
                                        changed_count(report))
                    result = recheck(edited)
                    self.assertEqual(result.returncode, 1,
                                     result.stdout.decode())
                    self.assertIn(b"\n  DIFFERS: ", result.stdout)
                    # And the search says that it is so, not that it gave
                    # up: the figures' trends in the concentrations reach
                    # their printed digits nowhere within the intervals.
                    self.assertIn(b"\n  limit: no data within the printed "
                                  b"intervals print the figures that differ",
                                  result.stdout)

    def test_a_count_that_contradicts_its_proportion_is_the_first_finding(self):
        reports = self.run_csv(self.FINE.replace(b"A,0.024681,10,3",
                                                 b"A,0.024681,10,3"))
        with open(reports["B"], "rb") as f:
            report = f.read()
        # 7 of 20 beside its proportion 0.3500: the count made 6 by hand.
        row = [r for r in report.split(b"\r\n") if r.startswith(b"    2.4691")]
        self.assertEqual(len(row), 1)
        edited = report.replace(row[0], row[0].replace(b"   7  ", b"   6  "))
        self.assertNotEqual(edited, report)
        path = self.write("edited.txt", edited)
        result = recheck(path)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1, out)
        lines = out.splitlines()
        self.assertEqual(
            lines[2], "  contradiction: level 2 (line 16): 6 of 20 is "
            "0.3000, but the report prints 0.3500 beside it: the count "
            "contradicts its own printed proportion")
        self.assertEqual(out.count("contradicts"), 1)
        self.assertTrue(lines[3].startswith("  DIFFERS: "), lines[3])
        self.assertIn("0 agree with data that print alike, 1 differ", out)

    def test_usage(self):
        help_text = recheck("--help")
        self.assertEqual(help_text.returncode, 0)
        self.assertTrue(help_text.stdout.startswith(b"Usage: probit recheck"))
        for args in ([], ["--bogus", "x.txt"], ["--json"]):
            with self.subTest(args=args):
                result = recheck(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"Usage: probit recheck", result.stderr)


if __name__ == "__main__":
    test_support.main()
