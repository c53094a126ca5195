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
        self.dashed = os.path.join(self.folder.name, "-dash.app")
        self.folder_launcher = os.path.join(self.folder.name, "Folder.app")
        self.linked_launcher = os.path.join(self.folder.name, "Linked.app")
        self.file_linked_launcher = os.path.join(self.folder.name, "FileLinked.app")
        apps = ((self.app, "vidadove"), (self.other, "nwjs"), (self.bare, "vidadove"), (self.dashed, "vidadove"),
                (self.folder_launcher, "vidadove"), (self.linked_launcher, "vidadove"),
                (self.file_linked_launcher, "vidadove"))
        for app, executable in apps:
            os.makedirs(os.path.join(app, "Contents", "MacOS"))
            open(os.path.join(app, "Contents", "MacOS", executable), "w").close()
            if app not in (self.bare, self.dashed):
                open(os.path.join(app, "Contents", "Info.plist"), "w").close()
        os.makedirs(os.path.join(self.folder_launcher, "Contents", "MacOS", "nuvradevtools"))
        # A bundle given through a link: it is changed and signed where it is.
        self.link_to_bare = os.path.join(self.folder.name, "Link to Bare.app")
        os.symlink(self.bare, self.link_to_bare)
        os.makedirs(os.path.join(self.folder.name, "elsewhere"))
        os.symlink(os.path.join(self.folder.name, "elsewhere"),
                   os.path.join(self.linked_launcher, "Contents", "MacOS", "nuvradevtools"))
        # A link to a file: the install would write through it, outside the bundle.
        open(os.path.join(self.folder.name, "elsewhere", "launcher"), "w").close()
        os.symlink(os.path.join(self.folder.name, "elsewhere", "launcher"),
                   os.path.join(self.file_linked_launcher, "Contents", "MacOS", "nuvradevtools"))

        # Contents/MacOS a link to a folder of the user's: the launcher
        # would be written there.
        self.macos_linked = os.path.join(self.folder.name, "MacOSLinked.app")
        os.makedirs(os.path.join(self.macos_linked, "Contents"))
        open(os.path.join(self.macos_linked, "Contents", "Info.plist"), "w").close()
        os.makedirs(os.path.join(self.folder.name, "users folder"))
        open(os.path.join(self.folder.name, "users folder", "vidadove"), "w").close()
        os.symlink(os.path.join(self.folder.name, "users folder"), os.path.join(self.macos_linked, "Contents", "MacOS"))

    def tearDown(self):
        self.folder.cleanup()

    def test_each_refusal_names_its_reason(self):
        missing = os.path.join(self.folder.name, "missing")
        cases = [
            (["--sign", "-"], 1, "--sign needs --into APP"),
            (["--into", missing], 1, "no bundle " + missing),
            (["--into", self.other], 1, "Contents/MacOS/vidadove, NW.js's executable, is missing"),
            (["--into", self.bare], 1, self.bare + " has no Contents/Info.plist"),
            (["--into", self.link_to_bare], 1, ": " + os.path.realpath(self.bare) + " has no Contents/Info.plist"),
            (["--into", self.app, "--notarize", "p"], 1, "--notarize needs --sign IDENTITY"),
            (["--into", self.app, "--sign", "-", "--notarize", "p"], 1, "refuses ad-hoc signatures"),
            (["--into", self.app, "--entitlements", missing], 1, "--entitlements goes with --sign"),
            (["--cross", "--tests"], 1, "--tests runs the unit tests on a Mac"),
            (["--into", self.app, "--sign", "-", "--entitlements", missing], 1,
             "--entitlements takes KIND=FILE"),
            (["--into", self.app, "--sign", "-", "--entitlements", "browser=" + missing], 1,
             "--entitlements: no kind browser"),
            (["--into", self.app, "--sign", "-", "--entitlements", "gpu=" + missing], 1,
             "no entitlements file " + missing),
            (["--into", self.app, "--sign", ""], 1, "--sign needs an identity"),
            (["--into", self.app, "--identifier", ""], 1, "--identifier needs an identifier"),
            (["--identifier", "com.example.x"], 1, "--identifier needs --into APP"),
            (["--into", self.app, "--dmg"], 1, "--dmg needs --sign IDENTITY"),
            (["--into", self.folder_launcher], 1,
             self.folder_launcher + "/Contents/MacOS/nuvradevtools is a link or a folder"),
            (["--into", self.linked_launcher], 1,
             self.linked_launcher + "/Contents/MacOS/nuvradevtools is a link or a folder"),
            (["--into", self.file_linked_launcher], 1,
             self.file_linked_launcher + "/Contents/MacOS/nuvradevtools is a link or a folder"),
            (["--into", self.macos_linked], 1, "/Contents/MacOS leads out of the bundle, to "),
            # NW.js's own identifier, or one of its nested ones, before any build.
            (["--into", self.app, "--identifier", "io.nwjs.nwjs"], 1, "--identifier io.nwjs.nwjs is NW.js's own"),
            (["--into", self.app, "--identifier", "io.nwjs.nwjs.helper"], 1, "is NW.js's own"),
            (["--into", self.app, "--name", ""], 1, "--name needs a value; it was given an empty one"),
            (["--version", "1.0"], 1, "--version needs --into APP"),
            (["--into"], 1, "--into needs a value"),
            (["--bogus"], 2, "unknown option --bogus"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                self.expect_refusal(args, status, message)

    def expect_refusal(self, args, status, message, cwd=None, env=None):
        result = subprocess.run(["bash", SCRIPT] + args, capture_output=True, text=True, timeout=30,
                                cwd=cwd, env=env)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertIn(message, result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_relative_bundle_path_is_made_absolute_whatever_it_looks_like(self):
        # A name that begins with a dash, and a CDPATH from the user's
        # profile (cd then prints the folder): the bundle is still found.
        # Refused for its missing Info.plist, by its absolute path.
        cases = [("a dash", {}), ("CDPATH exported", {"CDPATH": ".:" + self.folder.name})]
        for name, variables in cases:
            with self.subTest(name):
                self.expect_refusal(["--into", "-dash.app"], 1, self.dashed + " has no Contents/Info.plist\n",
                                    cwd=self.folder.name, env={**os.environ, **variables})

    def test_help_is_the_usage(self):
        result = subprocess.run(["bash", SCRIPT, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        for option in ("--tests", "--into APP", "--identifier ID", "--sign IDENTITY", "--entitlements KIND=FILE",
                       "--notarize PROFILE", "--dmg", "--cross", "notarytool store-credentials"):
            self.assertIn(option, result.stderr)
        # The usage and what the script prints where, no maintainer's notes.
        self.assertIn("A step that fails ends the script", result.stderr)
        for note in ("Strict mode", "bash 3.2", "maintainers"):
            self.assertNotIn(note, result.stderr)


if __name__ == "__main__":
    unittest.main()
