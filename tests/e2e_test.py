#!/usr/bin/env python3
"""End-to-end tests of the built program (PROBIT_BINARY)."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BINARY = os.environ.get("PROBIT_BINARY", "probit")
END_OF_INPUT = b"probit: the input ended before the dialogue was finished\n"
# No single run may take longer; a hang is a failure, not a stuck build.
LIMIT = 20


def run(args=(), stdin=b"", env=None):
    return subprocess.run([BINARY, *args], input=stdin, capture_output=True,
                          timeout=LIMIT, env=env)


class CommandLineTest(unittest.TestCase):
    def test_help(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode()
        self.assertTrue(text.startswith("Usage: probit"))
        for needed in ("probit line", "lpt1:", "PROBIT_PRINTER", "lp"):
            self.assertIn(needed, text)

    def test_version(self):
        result = run(["--version"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"probit 1.5\n", b""))

    def test_other_arguments_are_refused(self):
        for args in (["--bogus"], ["report.txt"], ["-h"], ["--help", "x"],
                     ["--version", "--help"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"Usage: probit", result.stderr)


class InputEndTest(unittest.TestCase):
    def check_ended(self, result):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, END_OF_INPUT)

    def test_no_input_at_all(self):
        result = run(stdin=b"")
        self.check_ended(result)
        # The first prompt, and the line it started ended.
        self.assertTrue(result.stdout.endswith(b"? \n"), result.stdout)
        self.assertEqual(result.stdout.count(b"?"), 1)
        self.assertNotIn(b"\x1b", result.stdout)

    def test_closed_input(self):
        result = subprocess.run([BINARY], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=LIMIT)
        self.check_ended(result)

    def test_input_ending_mid_dialogue(self):
        # Refused answers ask again; then the input runs out, with or without
        # a last line end. The typed answers follow their prompts.
        for stdin in (b"x\r\n", b"x\n\n", b"x"):
            with self.subTest(stdin=stdin):
                result = run(stdin=stdin)
                self.check_ended(result)
                self.assertIn(b"? x\n", result.stdout)


class BreakTest(unittest.TestCase):
    """A SIGINT while the program waits for an answer is the Break key."""

    def start(self):
        process = subprocess.Popen([BINARY], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
            process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            stream.close()

    @staticmethod
    def read_until_prompt(process):
        # The prompt is written out before the program waits.
        seen = b""
        deadline = time.monotonic() + LIMIT
        while not seen.endswith(b"? ") and time.monotonic() < deadline:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        return seen

    def test_break_at_the_first_prompt(self):
        process = self.start()
        self.assertTrue(self.read_until_prompt(process).endswith(b"? "))
        # Typed characters not yet entered stay before "*Break*".
        process.stdin.write(b"ab")
        process.stdin.flush()
        time.sleep(0.2)
        process.send_signal(signal.SIGINT)
        rest, errors = process.communicate(timeout=LIMIT)
        self.assertEqual(process.returncode, 130)
        self.assertEqual(rest, b"ab*Break*\n")
        self.assertEqual(errors, b"")

    def test_terminate_while_waiting(self):
        process = self.start()
        self.read_until_prompt(process)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=LIMIT)
        self.assertEqual(process.returncode, -signal.SIGTERM)


FIRST_PROMPT = b"Do you wish abbreviated (A) or full (F) input/output? "

# The seven header lines that the opening dialogue writes to the report.
HEADER = (b" \r\n"
          + b" " * 19 + b"QAV PROBIT ANALYSIS PROGRAM\r\n"
          + b" " * 16 + b"USED FOR CALCULATING LC/EC VALUES\r\n"
          + b" " * 26 + b"Version 1.5\r\n"
          + b" \r\n" * 3)


def has_opening_dialogue():
    return FIRST_PROMPT in run(stdin=b"").stdout


class ReportTargetTest(unittest.TestCase):
    """The report targets as the opening dialogue opens them: what reaches
    a file or the printer when the program ends early, and the failures."""

    def setUp(self):
        if not has_opening_dialogue():
            self.skipTest("the opening dialogue is not in this build")
        self.dir = tempfile.mkdtemp(prefix="probit-e2e-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_end_of_input_leaves_the_header_in_the_file(self):
        with open(self.path("report.txt"), "wb") as f:
            f.write(b"an older, longer report\r\n" * 20)
        result = run(stdin=b"a\nd\n%s\nTitle\n" %
                     self.path("report.txt").encode())
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, END_OF_INPUT)
        self.assertEqual(self.read("report.txt"), HEADER)

    def test_break_leaves_the_header_in_the_file(self):
        process = subprocess.Popen([BINARY], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(BreakTest.stop, process)
        process.stdin.write(b"f\nd\n%s\nTitle\n" %
                            self.path("report.txt").encode())
        process.stdin.flush()
        # The question after the title waits for its answer.
        seen = b""
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline and not (
                b"Title ? Title\n" in seen and seen.endswith(b"? ")):
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        self.assertTrue(seen.endswith(b"? "), seen)
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=LIMIT)
        self.assertEqual(process.returncode, 130)
        self.assertEqual(self.read("report.txt"), HEADER)

    def test_printer_device_from_the_environment(self):
        env = dict(os.environ, PROBIT_PRINTER=self.path("printer"))
        result = run(stdin=b"a\np\nTitle\n", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.read("printer"), HEADER)

    def test_targets_that_cannot_be_opened(self):
        os.mkdir(self.path("empty"))
        without_spooler = dict(os.environ, PATH=self.path("empty"))
        without_spooler.pop("PROBIT_PRINTER", None)
        cases = [
            (b"", b"Bad file name or number", None),
            (self.path("missing/report.txt").encode(), b"Path not found",
             None),
            (self.dir.encode(), b"Path/File access error", None),
            (b"lpt1:", b"Device timeout", without_spooler),
        ]
        for name, message, env in cases:
            with self.subTest(name=name):
                result = run(stdin=b"a\nd\n%s\nTitle\nmore\n" % name,
                             env=env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"")
                # A line end, the message, a line end; nothing is asked
                # after it.
                self.assertTrue(result.stdout.endswith(
                    b"Title ? Title\n\n" + message + b"\n"), result.stdout)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalTest(unittest.TestCase):
    """The program on a real terminal: a tmux pane, run by a shell that
    records the terminal modes before and after it and its exit status."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="probit-e2e-")
        self.addCleanup(shutil.rmtree, self.dir)
        # A tmux server of its own, its socket in the test's directory.
        self.socket = os.path.join(self.dir, "tmux.socket")
        self.addCleanup(subprocess.run,
                        ["tmux", "-S", self.socket, "kill-server"],
                        capture_output=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args],
                              capture_output=True, check=True, timeout=LIMIT)

    def start(self, rows=40, columns=100, before=""):
        script = self.path("run.sh")
        with open(script, "w") as f:
            f.write(
                "stty -a > %(d)s/modes.before\n"
                "%(before)s"
                "sh -c 'echo $$ > %(d)s/pid; exec \"$0\"' %(binary)s\n"
                "echo $? > %(d)s/status\n"
                "stty -a > %(d)s/modes.after\n"
                "sleep 60\n" % {"d": self.dir, "binary": BINARY,
                                "before": before})
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows),
                  "sh " + script)

    def screen(self):
        return self.tmux("capture-pane", "-p").stdout.decode()

    def wait_for(self, test, what):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            screen = self.screen()
            if test(screen):
                return screen
            time.sleep(0.1)
        self.fail("%s did not show; the screen:\n%s" % (what, self.screen()))

    def wait_for_prompt(self):
        return self.wait_for(
            lambda s: any(line.rstrip().endswith("?") for line in
                          s.splitlines()) and os.path.exists(self.path("pid")),
            "a prompt")

    def status(self):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            if os.path.exists(self.path("modes.after")):
                time.sleep(0.1)
                with open(self.path("status")) as f:
                    return int(f.read())
            time.sleep(0.1)
        self.fail("the program did not end; the screen:\n" + self.screen())

    def assert_modes_restored(self):
        with open(self.path("modes.before")) as b, \
                open(self.path("modes.after")) as a:
            self.assertEqual(a.read(), b.read())

    def test_break_key(self):
        self.start()
        self.wait_for_prompt()
        self.tmux("send-keys", "-l", "xy")
        self.tmux("send-keys", "BSpace", "Left", "C-c")
        self.assertEqual(self.status(), 130)
        self.assert_modes_restored()
        screen = self.screen()
        self.assertRegex(screen, r"\? x\*Break\*")

    def test_end_of_input_key(self):
        self.start()
        self.wait_for_prompt()
        self.tmux("send-keys", "-l", "q")
        self.tmux("send-keys", "C-d")  # mid-line: nothing
        self.tmux("send-keys", "BSpace", "C-d")  # on the empty line: the end
        self.assertEqual(self.status(), 1)
        self.assert_modes_restored()
        self.assertIn("the input ended before the dialogue was finished",
                      self.screen())

    def test_terminate_signal_restores_the_terminal(self):
        self.start()
        self.wait_for_prompt()
        with open(self.path("pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
        self.assertEqual(self.status(), 128 + signal.SIGTERM)
        self.assert_modes_restored()

    def test_starts_where_the_cursor_stands(self):
        # Three lines of the shell stay above what the program writes.
        self.start(before="printf 'one\\ntwo\\nthree\\n'\n")
        screen = self.wait_for_prompt()
        lines = screen.splitlines()
        self.assertEqual(lines[:3], ["one", "two", "three"])
        self.tmux("send-keys", "C-c")
        self.assertEqual(self.status(), 130)

    def test_small_terminal(self):
        # Fewer than 25 rows and 80 columns: the prompt is still in view.
        self.start(rows=12, columns=60)
        self.wait_for_prompt()
        self.tmux("send-keys", "C-c")
        self.assertEqual(self.status(), 130)
        self.assert_modes_restored()


if __name__ == "__main__":
    unittest.main()
