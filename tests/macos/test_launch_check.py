"""tests/macos/launch_check.sh holds each of its requirements: checked on
logs laid out here, every line it needs missing once is a failure that
names it; and the opener it runs (scripts/open-bundle.sh) fails a first
stage that ends with a status other than 0."""

import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(HERE, "launch_check.sh")
OPEN = os.path.join(ROOT, "scripts", "open-bundle.sh")
NS_INIT = os.path.join(ROOT, "build", "tools", "ns_init")
LOGS = "Library/Application Support/NUVRA-Vidadove/NUVRAappLog"
DOCUMENT = "/Users/someone/a document.json"

# What a whole launch leaves, each line with what the check calls it.
LAUNCHER_LOG = (
    ("open-file line", "应用打开文件: " + DOCUMENT),
    ("daemon stage's start", "7 : 启动守护进程成功, pid:  12"),
    ("document handed over", "Open File: " + DOCUMENT),
    ("application's start", "12 : 启动NW.js进程成功, pid:  13  vidadoveVersion: 1.2.3"),
    ("kill of the helper left behind", "Kill Process nuvradevtools Helper success with pid 15"),
    ("final line without an error", "守护进程(pid:12 发现子进程(13)退出, 共运行了1秒: <nil>"),
)
STDOUT_LOG = (
    ("document in the application's arguments", "  [4] --opened-file=" + DOCUMENT),
    ("document in the application's environment", "  NUVRAVIDADOVE_OPEN_FILE=" + DOCUMENT),
    ("daemon stage renamed in the process list", "its parent's command: nuvradevtools Daemon"),
)


class LaunchCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.home = self.folder.name
        os.makedirs(os.path.join(self.home, LOGS))

    def tearDown(self):
        self.folder.cleanup()

    def lay_out(self, launcher_lines, stdout_lines):
        for name, lines in (("launcher.log", launcher_lines), ("stdout.log", stdout_lines)):
            with open(os.path.join(self.home, LOGS, name), "w") as file:
                file.write("".join(f"[NUVRAVIDADOVE]2027/01/03 12:00:00 x.cc:1: {line}\n" for line in lines))

    def check(self):
        return subprocess.run(["bash", CHECK, "--logs-only", "/Applications/X.app", DOCUMENT], capture_output=True,
                              text=True, timeout=30, env={**os.environ, "HOME": self.home})

    def test_every_line_it_needs_is_a_requirement(self):
        launcher = [line for _, line in LAUNCHER_LOG]
        stdout = [line for _, line in STDOUT_LOG]
        self.lay_out(launcher, stdout)
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("launch check: OK", result.stdout)
        for log, table in (("launcher.log", LAUNCHER_LOG), ("stdout.log", STDOUT_LOG)):
            for index, (what, _) in enumerate(table):
                with self.subTest(what):
                    lines = [line for _, line in table]
                    del lines[index]
                    self.lay_out(lines if log == "launcher.log" else launcher,
                                 lines if log == "stdout.log" else stdout)
                    result = self.check()
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(f"launch check: no {what}", result.stderr)

    @unittest.skipUnless(os.path.exists(NS_INIT) and hasattr(os, "geteuid") and os.geteuid() == 0
                         and shutil.which("unshare"), "needs the build's ns_init, unshare and root (Linux)")
    def test_a_first_stage_that_fails_fails_the_opening(self):
        app = os.path.join(self.folder.name, "X.app")
        os.makedirs(os.path.join(app, "Contents", "MacOS"))
        launcher = os.path.join(app, "Contents", "MacOS", "nuvradevtools")
        with open(launcher, "w") as file:
            file.write("#!/bin/sh\nexit 3\n")
        os.chmod(launcher, 0o755)
        # Run by a relative path with a profile's CDPATH exported: cd must
        # not print where it went.
        result = subprocess.run(["bash", os.path.relpath(CHECK, ROOT), app, DOCUMENT, NS_INIT], capture_output=True,
                                text=True, timeout=60, cwd=ROOT,
                                env={**os.environ, "HOME": self.home, "CDPATH": ".:" + self.folder.name})
        self.assertEqual(result.returncode, 1)
        self.assertIn("open-bundle: the first stage ended with status 3", result.stderr)
        self.assertIn("launch check: the launch did not finish", result.stderr)
        # The opener given the bundle by a relative path, the same way.
        opened = subprocess.run(["bash", OPEN, "X.app", os.path.join(self.home, LOGS, "launcher.log"), NS_INIT,
                                 DOCUMENT], capture_output=True, text=True, timeout=60, cwd=self.folder.name,
                                env={**os.environ, "HOME": self.home, "CDPATH": ".:" + self.folder.name})
        self.assertEqual(opened.returncode, 1)
        self.assertIn("open-bundle: the first stage ended with status 3", opened.stderr)


if __name__ == "__main__":
    unittest.main()
