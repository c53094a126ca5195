"""scripts/macos-build.sh refuses what it can't do before it builds
anything, and says why."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "macos-build.sh")


class OptionsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.app = os.path.join(self.folder.name, "Example.app")
        self.other = os.path.join(self.folder.name, "Other.app")
        self.bare = os.path.join(self.folder.name, "Bare.app")
        for app, executable in ((self.app, "vidadove"), (self.other, "nwjs"), (self.bare, "vidadove")):
            os.makedirs(os.path.join(app, "Contents", "MacOS"))
            open(os.path.join(app, "Contents", "MacOS", executable), "w").close()
            if app != self.bare:
                open(os.path.join(app, "Contents", "Info.plist"), "w").close()

    def tearDown(self):
        self.folder.cleanup()

    def test_each_refusal_names_its_reason(self):
        missing = os.path.join(self.folder.name, "missing")
        cases = [
            (["--sign", "-"], 1, "--sign needs --into APP"),
            (["--into", missing], 1, "no bundle " + missing),
            (["--into", self.other], 1, "Contents/MacOS/vidadove, NW.js's executable, is missing"),
            (["--into", self.bare], 1, self.bare + " has no Contents/Info.plist"),
            (["--into", self.app, "--notarize", "p"], 1, "--notarize needs --sign IDENTITY"),
            (["--into", self.app, "--sign", "-", "--notarize", "p"], 1, "refuses ad-hoc signatures"),
            (["--into", self.app, "--entitlements", missing], 1, "--entitlements goes with --sign"),
            (["--into", self.app, "--sign", "-", "--entitlements", missing], 1, "no entitlements file"),
            (["--cross", "--tests"], 1, "--tests runs the unit tests on a Mac"),
            (["--into"], 1, "--into needs a value"),
            (["--bogus"], 2, "unknown option --bogus"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = subprocess.run(["bash", SCRIPT] + args, capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_help_is_the_usage(self):
        result = subprocess.run(["bash", SCRIPT, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        for option in ("--tests", "--into APP", "--sign IDENTITY", "--entitlements FILE",
                       "--notarize PROFILE", "--cross", "notarytool store-credentials"):
            self.assertIn(option, result.stderr)
        self.assertNotIn("Strict mode", result.stderr)


if __name__ == "__main__":
    unittest.main()
