"""scripts/macos-slice-check.sh against stand-ins for lipo and otool,
which only a Mac has: the release is refused unless both slices are there,
each for the minimum system, linking only what every Mac has."""

import os
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(__file__), "..", "..", "scripts")
CHECK = os.path.join(SCRIPTS, "macos-slice-check.sh")
COMMON = os.path.join(SCRIPTS, "common.sh")
ROOT = os.path.abspath(os.path.join(SCRIPTS, ".."))

# Stand-ins that print what the test put in the environment.
LIPO = '#!/bin/sh\necho "$STAND_IN_ARCHS"\n'
OTOOL = '''#!/bin/sh
case $3 in
  -l) echo "Load command 9"; echo "      cmd LC_BUILD_VERSION"; echo "    minos $STAND_IN_MINOS" ;;
  -L) echo "$4:"; printf '\\t%s (compatibility version 1.0.0)\\n' $STAND_IN_LIBRARIES ;;
esac
'''


class SliceCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.tools = os.path.join(self.folder.name, "tools")
        os.makedirs(self.tools)
        for name, text in (("lipo", LIPO), ("otool", OTOOL)):
            path = os.path.join(self.tools, name)
            with open(path, "w") as file:
                file.write(text)
            os.chmod(path, 0o755)
        self.release = os.path.join(self.folder.name, "nuvradevtools")
        with open(self.release, "w") as file:
            file.write("code")

    def tearDown(self):
        self.folder.cleanup()

    def check(self, archs="x86_64 arm64", minos="11.0", libraries="/usr/lib/libSystem.B.dylib", content="code"):
        with open(self.release, "w") as file:
            file.write(content)
        env = {**os.environ, "PATH": self.tools + os.pathsep + os.environ["PATH"],
               "STAND_IN_ARCHS": archs, "STAND_IN_MINOS": minos, "STAND_IN_LIBRARIES": libraries}
        return subprocess.run(["bash", "-c", 'source "$2" && source "$0" && check_slices "$1" 11.0', CHECK,
                               self.release, COMMON],
                              capture_output=True, text=True, env=env, timeout=30)

    def test_only_a_universal_release_for_the_minimum_linking_the_system_passes(self):
        cases = [
            ("universal", {}, None),
            ("the Objective-C runtime, which only the module may link",
             {"libraries": "/usr/lib/libobjc.A.dylib"}, "links /usr/lib/libobjc.A.dylib"),
            ("one slice", {"archs": "arm64"}, "is not universal (slices: arm64)"),
            ("the slices in another order", {"archs": "arm64 x86_64"}, "is not universal"),
            ("another minimum", {"minos": "13.0"}, "slice of {release} is for macOS 13.0, not 11.0"),
            ("Homebrew's library", {"libraries": "/opt/homebrew/lib/libsimdjson.dylib"},
             "links /opt/homebrew/lib/libsimdjson.dylib, which users' Macs lack"),
            # The linker's debug map of an unstripped file names the build's
            # object files, by this machine's folders.
            ("a path of this machine", {"content": "code " + ROOT + "/build/src/main.cc.o"},
             "{release} holds a path of this machine (" + ROOT + ")"),
        ]
        for name, changes, fault in cases:
            with self.subTest(name):
                result = self.check(**changes)
                if fault is None:
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(fault.format(release=self.release), result.stderr)


if __name__ == "__main__":
    unittest.main()
