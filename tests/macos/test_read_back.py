"""tests/macos/read_back.py, run against the stand-ins for Apple's tools on
a made-up bundle signed piece by piece as scripts/macos-build.sh signs it:
it passes the bundle as signed, and names each fault it is there to find."""

import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_INS = os.path.join(HERE, "stand-ins")
ENTITLEMENTS = os.path.join(HERE, "..", "..", "scripts", "entitlements")
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
sys.path.insert(0, HERE)
import macos_bundle  # noqa: E402
import make_nwjs_bundle  # noqa: E402

IDENTIFIER = "io.nwjs.nwjs"  # the made-up bundle's, which every nested one's begins with


class ReadBackTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def make_signed(self, name):
        """A made-up bundle in a folder `name` of its own, signed inside out
        as the Mac script signs it, and its signed disk image."""
        here = os.path.join(self.folder.name, name)
        self.env = {**os.environ, "PATH": STAND_INS + os.pathsep + os.environ["PATH"],
                    "STAND_IN_STATE": os.path.join(here, "state")}
        self.app = os.path.join(here, "Example.app")
        make_nwjs_bundle.make(self.app, "stand-in")
        # The launcher is the bundle's executable, as the install makes it.
        info_path = os.path.join(self.app, "Contents", "Info.plist")
        with open(info_path, "rb") as file:
            info = plistlib.load(file)
        with open(info_path, "wb") as file:
            plistlib.dump(dict(info, CFBundleExecutable="nuvradevtools"), file)
        shutil.copy(os.path.join(self.app, "Contents", "MacOS", "vidadove"),
                    os.path.join(self.app, "Contents", "MacOS", "nuvradevtools"))
        os.makedirs(os.path.join(self.app, "Contents", "Frameworks"), exist_ok=True)
        shutil.copy(os.path.join(self.app, "Contents", "MacOS", "vidadove"),
                    os.path.join(self.app, "Contents", "Frameworks", macos_bundle.MODULE))
        for kind, path in macos_bundle.signing_plan(self.app):
            self.sign(kind, path)
        self.image = os.path.join(here, "Example.dmg")
        staging = os.path.join(here, "staging")
        self.tool("ditto", self.app, os.path.join(staging, "Example.app"))
        os.symlink("/Applications", os.path.join(staging, "Applications"))
        self.tool("hdiutil", "create", "-volname", "Example", "-srcfolder", staging, "-fs", "HFS+", "-ov",
                  "-format", "UDZO", self.image)
        self.tool("codesign", "--force", "-s", "-", self.image)

    def tool(self, *command):
        subprocess.run(command, env=self.env, check=True, capture_output=True, timeout=60)

    def sign(self, kind, path, *options):
        entitled = [] if kind == "none" else ["--entitlements", os.path.join(ENTITLEMENTS, kind + ".plist")]
        self.tool("codesign", "--force", *options, *entitled, "-s", "-", path)

    def read_back(self):
        return subprocess.run([sys.executable, os.path.join(HERE, "read_back.py"), self.app, self.image, IDENTIFIER],
                              env=self.env, capture_output=True, text=True, timeout=120)

    def test_the_bundle_as_signed_passes(self):
        self.make_signed("as signed")
        result = self.read_back()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("read back: OK", result.stdout)

    def test_each_fault_is_named(self):
        helpers = os.path.join(make_nwjs_bundle.FRAMEWORK, "Versions", make_nwjs_bundle.FRAMEWORK_VERSION, "Helpers")
        gpu = os.path.join(helpers, "nwjs Helper (GPU).app")
        vidadove = os.path.join("Contents", "MacOS", "vidadove")

        def append(relative):
            with open(os.path.join(self.app, relative), "ab") as file:
                file.write(b"changed")

        # What to do to the signed bundle, and the fault's piece and text.
        cases = [
            ("a piece signed with another kind's entitlements", lambda: self.sign("renderer", self.at(gpu)),
             gpu, ": entitlements"),
            ("an ad-hoc piece with the hardened runtime",
             lambda: self.sign("nwjs", self.at(vidadove), "--options", "runtime"), vidadove,
             ": not an ad-hoc signature without the hardened runtime"),
            ("a piece changed after the bundle was signed", lambda: append(vidadove), "", " does not verify"),
        ]
        for number, (name, spoil, piece, fault) in enumerate(cases):
            with self.subTest(name):
                self.make_signed(str(number))
                spoil()
                result = self.read_back()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"read back: {self.at(piece).rstrip(os.sep)}{fault}", result.stdout)

    def at(self, relative):
        return os.path.join(self.app, relative)


if __name__ == "__main__":
    unittest.main()
