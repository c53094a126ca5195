"""Tests of scripts/macos_bundle.py: the Info.plist merge and the signing
order. Run: python3 -m unittest discover -s tests/macos"""

import datetime
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "macos_bundle.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import macos_bundle  # noqa: E402

PROJECT = {
    "CFBundleExecutable": "nuvradevtools",
    "CFBundleIdentifier": "com.example.nuvradevtools",
    "CFBundleShortVersionString": "1.0.0",
    "CFBundleVersion": "1.0.0",
    "LSMinimumSystemVersion": "11.0",
    "NSPrincipalClass": "NSApplication",
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "Document", "LSItemContentTypes": ["public.data"]}],
}

# NW.js's own keys, of every plist type, none of which the merge decides.
NWJS_OWN = {
    "CFBundleName": "Product",
    "NSSupportsAutomaticGraphicsSwitching": True,
    "LSFileQuarantineEnabled": False,
    "NWBuildNumber": 4567,
    "NWScale": 1.5,
    "NWBuilt": datetime.datetime(2026, 12, 1, 8, 30),
    "NWBlob": b"\x00\x01\xff",
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
}


def nwjs_info(**changes):
    info = {"CFBundleExecutable": "vidadove", "CFBundleIdentifier": "io.nwjs.product", **NWJS_OWN}
    info.update(changes)
    return {key: value for key, value in info.items() if value is not None}


class MergeInfoPlistTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.project = os.path.join(self.folder.name, "project.plist")
        with open(self.project, "wb") as file:
            plistlib.dump(PROJECT, file)

    def tearDown(self):
        self.folder.cleanup()

    def write_project(self, **changes):
        project = {**PROJECT, **changes}
        with open(self.project, "wb") as file:
            plistlib.dump({key: value for key, value in project.items() if value is not None}, file)

    def merge(self, bundle_info, fmt, options=()):
        path = os.path.join(self.folder.name, "Info.plist")
        with open(path, "wb") as file:
            plistlib.dump(bundle_info, file, fmt=fmt)
        self.assertEqual(
            macos_bundle.main(["macos_bundle.py", "merge-info-plist", *options, path, self.project]), 0)
        with open(path, "rb") as file:
            first = file.read()
        macos_bundle.main(["macos_bundle.py", "merge-info-plist", *options, path, self.project])
        with open(path, "rb") as file:
            self.assertEqual(file.read(), first, "a second merge changed the file")
        self.assertEqual(first.startswith(b"bplist"), fmt == plistlib.FMT_BINARY)
        return plistlib.loads(first)

    def test_the_launcher_and_its_document_types_with_every_nwjs_key_kept(self):
        cases = [
            ("no document types of its own", {}),
            ("document types of its own", {"CFBundleDocumentTypes": [{"CFBundleTypeName": "NW"}]}),
        ]
        for fmt in (plistlib.FMT_BINARY, plistlib.FMT_XML):
            for name, changes in cases:
                with self.subTest(fmt=fmt, case=name):
                    merged = self.merge(nwjs_info(**changes), fmt)
                    self.assertEqual(merged["CFBundleExecutable"], "nuvradevtools")
                    self.assertEqual(merged["CFBundleDocumentTypes"], PROJECT["CFBundleDocumentTypes"])
                    for key, value in NWJS_OWN.items():
                        self.assertEqual(merged[key], value, key)
                    # What NW.js's plist lacks comes from the project.
                    self.assertEqual(merged["NSPrincipalClass"], "NSApplication")

    def test_versions_are_the_bundles_own_and_the_project_only_fills_gaps(self):
        cases = [
            ("both versions", {"CFBundleShortVersionString": "0.9.3", "CFBundleVersion": "93"}, ("0.9.3", "93")),
            ("short version only", {"CFBundleShortVersionString": "0.9.3"}, ("0.9.3", "1.0.0")),
            ("none", {}, ("1.0.0", "1.0.0")),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                merged = self.merge(nwjs_info(**changes), plistlib.FMT_BINARY)
                self.assertEqual((merged["CFBundleShortVersionString"], merged["CFBundleVersion"]), expected)

    def test_the_minimum_system_is_the_higher_of_the_two(self):
        cases = [("10.15", "11.0"), ("10.9.5", "11.0"), ("11", "11"), ("12.3", "12.3"),
                 ("11.0.1", "11.0.1"), (None, "11.0")]
        for bundle_minimum, expected in cases:
            with self.subTest(bundle_minimum):
                merged = self.merge(nwjs_info(LSMinimumSystemVersion=bundle_minimum), plistlib.FMT_XML)
                self.assertEqual(merged["LSMinimumSystemVersion"], expected)

    def test_the_identifier_given_wins_then_the_builds_then_the_bundles_own(self):
        cases = [
            ("given", ["--identifier", "com.given.x"], "com.build.x", "io.nwjs.product", "com.given.x"),
            ("set for the build", [], "com.build.x", "io.nwjs.product", "com.build.x"),
            ("the bundle's own", [], macos_bundle.PLACEHOLDER_IDENTIFIER, "io.nwjs.product", "io.nwjs.product"),
            ("given over NW.js's stock", ["--identifier", "com.given.x"], macos_bundle.PLACEHOLDER_IDENTIFIER,
             "io.nwjs.nwjs", "com.given.x"),
        ]
        for name, options, project_identifier, bundle_identifier, expected in cases:
            with self.subTest(name):
                self.write_project(CFBundleIdentifier=project_identifier)
                merged = self.merge(nwjs_info(CFBundleIdentifier=bundle_identifier), plistlib.FMT_BINARY, options)
                self.assertEqual(merged["CFBundleIdentifier"], expected)

    def test_url_types_go_and_the_removed_schemes_are_named(self):
        url_types = [{"CFBundleURLName": "Web site URL", "CFBundleURLSchemes": ["http", "https"]},
                     {"CFBundleURLName": "Local file URL", "CFBundleURLSchemes": ["file"]}]
        path = os.path.join(self.folder.name, "Info.plist")
        with open(path, "wb") as file:
            plistlib.dump(nwjs_info(CFBundleURLTypes=url_types), file)
        result = subprocess.run([sys.executable, SCRIPT, "merge-info-plist", path, self.project],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "removed the URL types the launcher can't handle: http, https, file\n")
        with open(path, "rb") as file:
            self.assertNotIn("CFBundleURLTypes", plistlib.load(file))

    def test_a_bundle_plist_that_cannot_be_merged_is_refused_and_left_alone(self):
        path = os.path.join(self.folder.name, "Info.plist")
        cases = [
            ("not a plist", b"CFBundleExecutable = vidadove;", [], path + ": not a readable property list"),
            ("XML that is not well formed", b"<?xml version='1.0'?><plist><!-- a -- b --></plist>", [],
             path + ": not a readable property list"),
            ("not a dictionary", plistlib.dumps(["vidadove"]), [], path + ": a property list, but not a dictionary"),
            ("a minimum that is no version", plistlib.dumps(nwjs_info(LSMinimumSystemVersion="eleven")), [],
             "LSMinimumSystemVersion 'eleven' is not a macOS version"),
            ("NW.js's stock identifier", plistlib.dumps(nwjs_info(CFBundleIdentifier="io.nwjs.nwjs")), [],
             "give it its own with --identifier"),
            ("NW.js's stock identifier, checked only", plistlib.dumps(nwjs_info(CFBundleIdentifier="io.nwjs.nwjs")),
             ["--check"], "give it its own with --identifier"),
        ]
        self.write_project(CFBundleIdentifier=macos_bundle.PLACEHOLDER_IDENTIFIER)
        for name, data, options, message in cases:
            with self.subTest(name):
                with open(path, "wb") as file:
                    file.write(data)
                result = subprocess.run([sys.executable, SCRIPT, "merge-info-plist", *options, path, self.project],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                with open(path, "rb") as file:
                    self.assertEqual(file.read(), data)

    def test_the_merged_file_replaces_the_old_one_whole(self):
        # Written beside it and renamed over it: a second name of the old
        # file (a hard link) keeps the old content, and nothing is left over.
        path = os.path.join(self.folder.name, "Info.plist")
        other = os.path.join(self.folder.name, "other name")
        data = plistlib.dumps(nwjs_info())
        with open(path, "wb") as file:
            file.write(data)
        os.link(path, other)
        self.assertEqual(macos_bundle.main(["macos_bundle.py", "merge-info-plist", path, self.project]), 0)
        with open(other, "rb") as file:
            self.assertEqual(file.read(), data)
        with open(path, "rb") as file:
            self.assertEqual(plistlib.load(file)["CFBundleExecutable"], "nuvradevtools")
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["Info.plist", "other name", "project.plist"])

    def test_a_check_writes_nothing(self):
        path = os.path.join(self.folder.name, "Info.plist")
        data = plistlib.dumps(nwjs_info(CFBundleURLTypes=[{"CFBundleURLSchemes": ["http"]}]))
        with open(path, "wb") as file:
            file.write(data)
        result = subprocess.run([sys.executable, SCRIPT, "merge-info-plist", "--check", path, self.project],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(path, "rb") as file:
            self.assertEqual(file.read(), data)
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["Info.plist", "project.plist"])


MACHO = bytes.fromhex("cffaedfe07000001") + bytes(24)


class SigningOrderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.app = os.path.join(self.folder.name, "Product.app")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, relative, data=MACHO):
        path = os.path.join(self.app, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def helper_app(self, folder, name):
        self.write(f"{folder}/{name}.app/Contents/Info.plist", plistlib.dumps({"CFBundleExecutable": name}))
        self.write(f"{folder}/{name}.app/Contents/MacOS/{name}")
        return os.path.join(self.app, f"{folder}/{name}.app")

    def test_nested_code_comes_before_what_holds_it_and_the_bundle_is_last(self):
        contents = os.path.join(self.app, "Contents")
        framework = "Contents/Frameworks/nwjs Framework.framework"
        version = f"{framework}/Versions/A"
        self.write(f"{version}/nwjs Framework")
        library = self.write(f"{version}/Libraries/libffmpeg.dylib")
        handler = self.write(f"{version}/Helpers/chrome_crashpad_handler")
        self.write(f"{version}/Resources/en.lproj/strings.pak", b"not code")
        renderer = self.helper_app(f"{version}/Helpers", "nwjs Helper (Renderer)")
        helper = self.helper_app(f"{version}/Helpers", "nwjs Helper")
        os.symlink("A", os.path.join(self.app, framework, "Versions", "Current"))
        os.symlink("Versions/Current/nwjs Framework", os.path.join(self.app, framework, "nwjs Framework"))
        os.symlink("Versions/Current/Helpers", os.path.join(self.app, framework, "Helpers"))
        self.write("Contents/MacOS/vidadove")
        self.write("Contents/MacOS/nuvradevtools")
        self.write("Contents/Resources/app.nw/package.json", b"{}")

        order = macos_bundle.signing_order(self.app)
        self.assertEqual(order[0], os.path.join(contents, "Frameworks", "libnuvraappshell.dylib"))
        self.assertEqual(order[-3:], [os.path.join(contents, "MacOS", "vidadove"),
                                      os.path.join(contents, "MacOS", "nuvradevtools"), self.app])
        # Each once; the framework's and the helpers' own executables go
        # with their bundles, links are not followed.
        self.assertCountEqual(order[1:-3], [library, handler, renderer, helper, os.path.join(self.app, framework)])
        for inner in (library, handler, renderer, helper):
            self.assertLess(order.index(inner), order.index(os.path.join(self.app, framework)), inner)

    def test_paths_are_nul_separated_and_each_lies_in_the_bundle(self):
        # A folder name with a newline: a line-separated list would split
        # each path in two.
        self.app = os.path.join(self.folder.name, "New\nline", "Product.app")
        self.helper_app("Contents/Frameworks/F.framework/Versions/A/Helpers", "nwjs Helper (GPU)")
        self.write("Contents/MacOS/vidadove")
        result = subprocess.run([sys.executable, SCRIPT, "signing-order", self.app], capture_output=True)
        self.assertEqual(result.returncode, 0)
        paths = result.stdout.split(b"\0")
        self.assertEqual(paths.pop(), b"")  # after the last NUL
        self.assertEqual(len(paths), 6)  # module, helper, framework, vidadove, launcher, bundle
        for path in paths:
            self.assertTrue(path.startswith(self.app.encode()), path)

    def test_each_piece_has_the_entitlements_of_its_kind(self):
        helpers = "Contents/Frameworks/nwjs Framework.framework/Versions/A/Helpers"
        cases = [
            ("", "main"),
            ("Contents/MacOS/nuvradevtools", "main"),
            ("Contents/MacOS/vidadove", "nwjs"),
            (f"{helpers}/nwjs Helper (Renderer).app", "renderer"),
            (f"{helpers}/nwjs Helper (GPU).app", "gpu"),
            (f"{helpers}/nwjs Helper (Plugin).app", "plugin"),
            (f"{helpers}/nwjs Helper (Alerts).app", "helper"),
            (f"{helpers}/nwjs Helper.app", "helper"),
            (f"{helpers}/chrome_crashpad_handler", "none"),
            ("Contents/Frameworks/libnuvraappshell.dylib", "none"),
            ("Contents/Frameworks/nwjs Framework.framework", "none"),
        ]
        for relative, kind in cases:
            with self.subTest(relative):
                path = os.path.join(self.app, relative) if relative else self.app
                self.assertEqual(macos_bundle.entitlements_kind(self.app, path), kind)

    def test_code_in_any_nested_place_is_found(self):
        plugin = self.helper_app("Contents/PlugIns", "Extra")
        tool = self.write("Contents/MacOS/crash_reporter")
        for magic in ("cafebabe", "feedface", "cefaedfe"):
            self.write(f"Contents/Frameworks/lib{magic}.dylib", bytes.fromhex(magic) + bytes(12))
        order = macos_bundle.signing_order(self.app)
        for path in (plugin, tool):
            self.assertIn(path, order)
        self.assertEqual(sum(path.endswith(".dylib") for path in order), 4)  # with the module


if __name__ == "__main__":
    unittest.main()
