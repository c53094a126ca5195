"""Tests of scripts/macos_bundle.py: the product's identity given to an
NW.js bundle, and the signing plan. Run: python3 -m unittest discover -s
tests/macos"""

import codecs
import datetime
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "macos_bundle.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import macos_bundle  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
import make_nwjs_bundle  # noqa: E402

PROJECT = {
    "CFBundleExecutable": "nuvradevtools",
    "CFBundleIdentifier": "com.example.nuvradevtools",
    "CFBundleName": "Product",
    "CFBundleDisplayName": "Product Tools",
    "CFBundleShortVersionString": "1.0.0",
    "CFBundleVersion": "1.0.0",
    "LSMinimumSystemVersion": "11.0",
    "NSPrincipalClass": "NSApplication",
    "NSCameraUsageDescription": "Product uses the camera.",
    "NSMicrophoneUsageDescription": "Product uses the microphone.",
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "Document", "LSItemContentTypes": ["public.data"]}],
}

# NW.js's own keys, of every plist type, none of which the merge decides.
NWJS_OWN = {
    "NSSupportsAutomaticGraphicsSwitching": True,
    "NWBuildNumber": 4567,
    "NWScale": 1.5,
    "NWBuilt": datetime.datetime(2026, 12, 1, 8, 30),
    "NWBlob": b"\x00\x01\xff",
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
}

# NW.js's browser keys, which go.
BROWSER_KEYS = make_nwjs_bundle.BROWSER_KEYS


PACKAGE = "Contents/Resources/app.nw/package.json"
# A folder of the user's, outside any bundle of the tests.
OUTSIDE = os.path.join(tempfile.gettempdir(), f"nuvra-outside-{os.getpid()}")


class LinkTo:
    """A symbolic link to `target`, in place of a file of a made-up bundle."""

    def __init__(self, target):
        self.target = target


FIFO = object()  # a FIFO in place of a file of a made-up bundle


def nwjs_info(**changes):
    info = {"CFBundleExecutable": "vidadove", "CFBundleIdentifier": "io.nwjs.product", "CFBundleName": "nwjs",
            "CFBundleDisplayName": "nwjs", "CFBundleShortVersionString": "136.0.7103.49",
            "CFBundleVersion": "7103.49", **NWJS_OWN}
    info.update(changes)
    return {key: value for key, value in info.items() if value is not None}


class IdentifyTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.app = os.path.join(self.folder.name, "Product.app")
        self.info = os.path.join(self.app, "Contents", "Info.plist")
        self.project = os.path.join(self.folder.name, "project.plist")
        self.write_project()
        self.write_package(b'{"name": "product", "version": "2.4.1"}')

    def tearDown(self):
        self.folder.cleanup()

    def write(self, relative, data):
        path = os.path.join(self.app, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.islink(path):  # a link a case left: replaced, not written through
            os.remove(path)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def write_project(self, **changes):
        project = {**PROJECT, **changes}
        with open(self.project, "wb") as file:
            plistlib.dump({key: value for key, value in project.items() if value is not None}, file)

    def write_package(self, data):
        self.write("Contents/Resources/app.nw/package.json", data)

    def run_tool(self, *options):
        return subprocess.run([sys.executable, SCRIPT, "identify", *options, self.app, self.project],
                              capture_output=True, text=True)

    def merge(self, bundle_info, fmt=plistlib.FMT_BINARY, options=()):
        self.write("Contents/Info.plist", plistlib.dumps(bundle_info, fmt=fmt))
        result = self.run_tool(*options)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.info, "rb") as file:
            first = file.read()
        self.run_tool(*options)
        with open(self.info, "rb") as file:
            self.assertEqual(file.read(), first, "a second run changed the file")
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

    def test_name_version_and_privacy_texts_are_the_products(self):
        # (options, package.json, expected name, display name, version, camera, microphone)
        cases = [
            ("the project's and the package's", [], b'{"version": "2.4.1"}',
             ("Product", "Product Tools", "2.4.1", "Product uses the camera.", "Product uses the microphone.")),
            ("given", ["--name", "Given", "--version", "3.0", "--camera-usage", "C", "--microphone-usage", "M"],
             b'{"version": "2.4.1"}', ("Given", "Given", "3.0", "C", "M")),
            ("a prerelease's leading numbers", [], b'{"version": "2.5.0-beta.3"}',
             ("Product", "Product Tools", "2.5.0", "Product uses the camera.", "Product uses the microphone.")),
        ]
        for name, options, package, expected in cases:
            with self.subTest(name):
                self.write_package(package)
                merged = self.merge(nwjs_info(), options=options)
                keys = ("CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString",
                        "NSCameraUsageDescription", "NSMicrophoneUsageDescription")
                self.assertEqual(tuple(merged[key] for key in keys), expected)
                self.assertEqual(merged["CFBundleVersion"], expected[2])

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
                merged = self.merge(nwjs_info(CFBundleIdentifier=bundle_identifier), options=options)
                self.assertEqual(merged["CFBundleIdentifier"], expected)

    def test_url_types_and_browser_keys_go_and_are_named(self):
        url_types = [{"CFBundleURLName": "Web site URL", "CFBundleURLSchemes": ["http", "https"]},
                     {"CFBundleURLName": "Local file URL", "CFBundleURLSchemes": ["file"]}]
        self.write("Contents/Info.plist", plistlib.dumps(nwjs_info(CFBundleURLTypes=url_types, **BROWSER_KEYS)))
        result = self.run_tool()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.splitlines()[:2],
                         ["removed the URL types the launcher can't handle: http, https, file",
                          "removed NW.js's keys the product does not use: " + ", ".join(BROWSER_KEYS)])
        with open(self.info, "rb") as file:
            merged = plistlib.load(file)
        for key in ["CFBundleURLTypes", *BROWSER_KEYS]:
            self.assertNotIn(key, merged)

    def test_every_nested_identifier_becomes_the_products(self):
        version = "Contents/Frameworks/nwjs Framework.framework/Versions/136.0.7103.49"
        nested = {
            f"{version}/Resources/Info.plist": ("io.nwjs.nwjs.framework", "com.given.x.framework"),
            f"{version}/Helpers/nwjs Helper (GPU).app/Contents/Info.plist":
                ("io.nwjs.nwjs.helper.gpu", "com.given.x.helper.gpu"),
            f"{version}/XPCServices/AlertNotificationService.xpc/Contents/Info.plist":
                ("io.nwjs.nwjs.framework.AlertNotificationService", "com.given.x.framework.AlertNotificationService"),
            # NW.js's own, which a nested bundle may carry too.
            "Contents/Library/Same.app/Contents/Info.plist": ("io.nwjs.nwjs", "com.given.x"),
            # Another vendor's prefix, and one that only begins alike, stay.
            "Contents/PlugIns/Other.plugin/Contents/Info.plist": ("com.other.plugin", "com.other.plugin"),
            "Contents/PlugIns/Alike.plugin/Contents/Info.plist": ("io.nwjs.nwjsx", "io.nwjs.nwjsx"),
        }
        for fmt in (plistlib.FMT_BINARY, plistlib.FMT_XML):
            with self.subTest(fmt=fmt):
                for path, (before, _) in nested.items():
                    self.write(path, plistlib.dumps({"CFBundleIdentifier": before, "CFBundleExecutable": "x"},
                                                    fmt=fmt))
                self.merge(nwjs_info(), options=["--identifier", "com.given.x"])
                for path, (_, after) in nested.items():
                    with open(os.path.join(self.app, path), "rb") as file:
                        data = file.read()
                    self.assertEqual(plistlib.loads(data)["CFBundleIdentifier"], after, path)
                    self.assertEqual(data.startswith(b"bplist"), fmt == plistlib.FMT_BINARY, path)

    def test_localized_strings_lose_the_frameworks_names_in_their_own_encoding(self):
        text = ('/* Localized versions of Info.plist keys */\n"CFBundleName" = "nwjs";\n'
                'CFBundleDisplayName = "nwjs";\n"NSHumanReadableCopyright" = "© The Chromium Authors";\n'
                '// the privacy texts\n"NSCameraUsageDescription" = "nwjs \\"wants\\" the camera";\n'
                '"NSBluetoothAlwaysUsageDescription"="nwjs";\n"CFBundleGetInfoString" = "kept; \\"really\\"";\n')
        # The camera's text is the product's (the project gives one), in
        # every language; Bluetooth's is the framework's translation, with
        # the product's name.
        kept = ('/* Localized versions of Info.plist keys */\n\n\n\n// the privacy texts\n\n'
                '"NSBluetoothAlwaysUsageDescription"="Product";\n\n')
        cases = [("UTF-16, little-endian", codecs.BOM_UTF16_LE, "utf-16-le"),
                 ("UTF-16, big-endian", codecs.BOM_UTF16_BE, "utf-16-be"),
                 ("UTF-8 with its mark", codecs.BOM_UTF8, "utf-8"), ("UTF-8", b"", "utf-8")]
        for name, bom, encoding in cases:
            with self.subTest(name):
                path = self.write("Contents/Resources/de.lproj/InfoPlist.strings", bom + text.encode(encoding))
                self.merge(nwjs_info())
                with open(path, "rb") as file:
                    self.assertEqual(file.read(), bom + kept.encode(encoding))

    def test_copyright_get_info_and_creator_code_are_the_products(self):
        # (project's changes, options, copyright, Get Info text, creator code)
        cases = [
            ("none of the product's", {}, [], None, "Product 2.4.1", "????"),
            ("the project's", {"NSHumanReadableCopyright": "© Product", "CFBundleSignature": "PRDT"}, [],
             "© Product", "Product 2.4.1, © Product", "PRDT"),
            ("given", {"NSHumanReadableCopyright": "© Product"}, ["--copyright", "© Given"], "© Given",
             "Product 2.4.1, © Given", "????"),
        ]
        for name, project, options, copyright_text, get_info, creator in cases:
            with self.subTest(name):
                self.write_project(**project)
                merged = self.merge(nwjs_info(NSHumanReadableCopyright="© The Chromium Authors",
                                              CFBundleSignature="Cr24"), options=options)
                self.assertEqual(merged.get("NSHumanReadableCopyright"), copyright_text)
                self.assertEqual(merged["CFBundleGetInfoString"], get_info)
                self.assertEqual(merged["CFBundleSignature"], creator)
                with open(os.path.join(self.app, "Contents", "PkgInfo"), "rb") as file:
                    self.assertEqual(file.read(), b"APPL" + creator.encode())
        self.write_project(CFBundleSignature="Chromium")
        result = self.run_tool()
        self.assertEqual(result.returncode, 1)
        self.assertIn("the project's CFBundleSignature 'Chromium' is no creator code", result.stderr)

    def test_the_icon_is_the_products_or_the_install_says_it_is_not(self):
        self.write("Contents/Info.plist", plistlib.dumps(nwjs_info(CFBundleIconFile="app", CFBundleIconName="AppIcon")))
        result = self.run_tool()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("the bundle keeps NW.js's icon (Resources/app): give the product's with --icon FILE.icns",
                      result.stderr)
        icon = os.path.join(self.folder.name, "product.icns")
        with open(icon, "wb") as file:
            file.write(b"icns" + (8).to_bytes(4, "big"))
        merged = self.merge(nwjs_info(CFBundleIconFile="app", CFBundleIconName="AppIcon"), options=["--icon", icon])
        self.assertNotIn("CFBundleIconName", merged)
        with open(os.path.join(self.app, "Contents", "Resources", "app.icns"), "rb") as file:
            self.assertEqual(file.read(), b"icns" + (8).to_bytes(4, "big"))

    def test_no_usage_text_is_lost_and_none_names_the_framework(self):
        # The seven usage keys Chromium declares, and one neither it nor the
        # project knows. A text the project gives applies in every
        # language; any other keeps the framework's translation, renamed.
        unknown = "NSFutureDeviceUsageDescription"
        strings = "Contents/Resources/de.lproj/InfoPlist.strings"
        project_texts = {key: f"Product's text for {key}" for key in macos_bundle.USAGE_KEYS}
        cases = [(key, True) for key in macos_bundle.USAGE_KEYS]
        cases += [(key, False) for key in macos_bundle.USAGE_KEYS if key not in ("NSCameraUsageDescription",
                                                                                 "NSMicrophoneUsageDescription")]
        cases.append((unknown, False))
        for key, in_project in cases:
            with self.subTest(key=key, in_project=in_project):
                given = dict(project_texts)
                if not in_project:
                    given.pop(key, None)
                self.write_project(**given)
                self.write(strings, "".join(f'"{name}" = "nwjs möchte {name}";\n'
                                            for name in (*macos_bundle.USAGE_KEYS, unknown)).encode("utf-16"))
                self.write("Contents/Info.plist", plistlib.dumps(nwjs_info()))
                result = self.run_tool()
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(self.app, strings), "rb") as file:
                    text = file.read().decode("utf-16")
                with open(self.info, "rb") as file:
                    merged = plistlib.load(file)
                self.assertNotIn("nwjs", text)
                if in_project:
                    self.assertNotIn(f'"{key}"', text)
                    self.assertEqual(merged[key], project_texts[key])
                else:
                    self.assertIn(f'"{key}" = "Product möchte {key}";', text)
                    self.assertNotIn(key, merged)
                # Only the key neither knows is reported, and always.
                kept = [line for line in result.stderr.splitlines() if line.startswith("kept the framework's")]
                self.assertEqual(kept, [f"kept the framework's usage texts for {unknown}, which the product does "
                                        "not declare, in every language with the framework's name replaced by "
                                        "Product: give the product's own in cmake/Info.plist.in"])

    def test_what_cannot_be_made_the_products_is_refused_and_nothing_changes(self):
        strings = "Contents/Resources/en.lproj/InfoPlist.strings"
        nested = "Contents/Frameworks/F.framework/Resources/Info.plist"
        cases = [
            ("not a plist", {"Contents/Info.plist": b"CFBundleExecutable = vidadove;"}, [],
             "Info.plist: not a readable property list"),
            ("XML that is not well formed",
             {"Contents/Info.plist": b"<?xml version='1.0'?><plist><!-- a -- b --></plist>"}, [],
             "Info.plist: not a readable property list"),
            ("not a dictionary", {"Contents/Info.plist": plistlib.dumps(["vidadove"])}, [],
             "Info.plist: a property list, but not a dictionary"),
            ("a minimum that is no version",
             {"Contents/Info.plist": plistlib.dumps(nwjs_info(LSMinimumSystemVersion="eleven"))}, [],
             "LSMinimumSystemVersion 'eleven' is not a macOS version"),
            ("NW.js's stock identifier",
             {"Contents/Info.plist": plistlib.dumps(nwjs_info(CFBundleIdentifier="io.nwjs.nwjs"))}, [],
             "give it its own with --identifier"),
            ("one of NW.js's nested identifiers",
             {"Contents/Info.plist": plistlib.dumps(nwjs_info(CFBundleIdentifier="io.nwjs.nwjs.tools"))}, [],
             "give it its own with --identifier"),
            ("one of NW.js's nested identifiers, given", {}, ["--identifier", "io.nwjs.nwjs.helper"],
             "--identifier io.nwjs.nwjs.helper is NW.js's own"),
            ("NW.js's stock identifier, checked only",
             {"Contents/Info.plist": plistlib.dumps(nwjs_info(CFBundleIdentifier="io.nwjs.nwjs"))}, ["--check"],
             "give it its own with --identifier"),
            ("no version anywhere", {"Contents/Resources/app.nw/package.json": b'{"name": "x"}'}, [],
             "give it with --version"),
            ("a version that is no number", {}, ["--version", "beta"], "does not begin with a number"),
            ("a version in other digits", {}, ["--version", "١٢٣"], "does not begin with a number"),
            ("a package version that is a number", {PACKAGE: b'{"version": 1.5}'}, [],
             "package.json: its version 1.5 is not a text; give the product's version with --version"),
            # The product's texts, checked before anything is read.
            ("a name with a control character", {}, ["--name", "Tools\x07"], "--name 'Tools\\x07' holds a control "
             "character (0x07)"),
            ("a name that is not UTF-8", {}, ["--name", os.fsdecode(b"Tools\xff")], "is not UTF-8"),
            ("an icon that is none", {}, ["--icon", SCRIPT], "not an .icns icon"),
            # A language folder that is a link to a folder of the user's:
            # its strings file would be written there.
            ("a language folder linked out of the bundle", {"Contents/Resources/de.lproj": LinkTo(OUTSIDE)}, [],
             "de.lproj/InfoPlist.strings: a link on the way leads out of the bundle"),
            ("a nested plist that can't be read", {nested: b"garbage"}, [], "F.framework/Resources/Info.plist"),
            ("a strings file that is not one", {strings: b'"CFBundleName" = "nwjs"'}, [],
             "not a readable strings file"),
            ("a strings file in no known encoding", {strings: b"\xff\xfe\xff"[1:] + b"\x80"}, [],
             "neither UTF-8 nor UTF-16"),
            # What a downloaded zip can hold instead of a file: never read
            # without end or waited for.
            ("a strings file that links to nothing", {strings: LinkTo("/nonexistent/InfoPlist.strings")}, [],
             "InfoPlist.strings: a link to nothing (/nonexistent/InfoPlist.strings)"),
            ("a strings file that is a FIFO", {strings: FIFO}, [], "InfoPlist.strings: not a regular file: a FIFO"),
            ("a package.json linked to a device", {PACKAGE: LinkTo("/dev/zero")}, [],
             "package.json: not a regular file: a character device; give the product's version with --version"),
            ("a package.json that is a FIFO", {PACKAGE: FIFO}, [],
             "package.json: not a regular file: a FIFO; give the product's version with --version"),
        ]
        os.makedirs(OUTSIDE, exist_ok=True)
        self.addCleanup(shutil.rmtree, OUTSIDE, True)
        with open(os.path.join(OUTSIDE, "InfoPlist.strings"), "wb") as file:
            file.write('"CFBundleName" = "mine";\n'.encode("utf-16"))
        if os.path.exists("/proc/self/mem"):
            # A link to a file whose read fails (EIO), whoever reads it.
            cases.append(("a strings file that can't be read", {strings: LinkTo("/proc/self/mem")}, [],
                          "InfoPlist.strings: can't be read"))
        self.write_project(CFBundleIdentifier=macos_bundle.PLACEHOLDER_IDENTIFIER)
        for name, files, options, message in cases:
            with self.subTest(name):
                # What an earlier row left instead of a file (writing to a
                # FIFO would wait for ever).
                for relative in (strings, PACKAGE, "Contents/Resources/de.lproj"):
                    path = os.path.join(self.app, relative)
                    if os.path.islink(path) or (os.path.lexists(path) and not os.path.isfile(path)):
                        os.remove(path)
                self.write("Contents/Info.plist", plistlib.dumps(nwjs_info()))
                self.write("Contents/Resources/app.nw/package.json", b'{"version": "1.0"}')
                self.write(strings, "\"CFBundleName\" = \"nwjs\";\n".encode("utf-16"))
                for relative, data in files.items():
                    path = os.path.join(self.app, relative)
                    if isinstance(data, LinkTo):
                        if os.path.lexists(path):
                            os.remove(path)
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        os.symlink(data.target, path)
                    elif data is FIFO:
                        os.remove(path)
                        os.mkfifo(path)
                    else:
                        self.write(relative, data)
                before = self.snapshot()
                result = self.run_tool(*options)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.snapshot(), before)
                with open(os.path.join(OUTSIDE, "InfoPlist.strings"), "rb") as file:
                    self.assertEqual(file.read(), '"CFBundleName" = "mine";\n'.encode("utf-16"), "written outside")
                os.remove(os.path.join(self.app, nested)) if os.path.exists(os.path.join(self.app, nested)) else None

        self.write("Contents/Info.plist", plistlib.dumps(nwjs_info()))
        for key, option in (("NSCameraUsageDescription", "--camera-usage"),
                            ("NSMicrophoneUsageDescription", "--microphone-usage")):
            with self.subTest(f"no {key}"):
                self.write_project(**{key: None})
                before = self.snapshot()
                result = self.run_tool()
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"has no {key}: macOS ends a process that uses the device without one; "
                              f"give it with {option} TEXT", result.stderr)
                self.assertEqual(self.snapshot(), before)
                self.write_project()

    def snapshot(self):
        files = {}
        for folder, _, names in os.walk(self.app):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    files[path] = os.readlink(path)
                    continue
                if not os.path.isfile(path):
                    files[path] = "not a regular file"
                    continue
                with open(path, "rb") as file:
                    files[path] = file.read()
        return files

    def test_each_file_is_replaced_whole(self):
        # Written beside it and renamed over it: a second name of the old
        # file (a hard link) keeps the old content, and nothing is left over.
        data = plistlib.dumps(nwjs_info())
        self.write("Contents/Info.plist", data)
        other = os.path.join(self.folder.name, "other name")
        os.link(self.info, other)
        self.assertEqual(self.run_tool().returncode, 0)
        with open(other, "rb") as file:
            self.assertEqual(file.read(), data)
        with open(self.info, "rb") as file:
            self.assertEqual(plistlib.load(file)["CFBundleExecutable"], "nuvradevtools")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.info))), ["Info.plist", "PkgInfo", "Resources"])

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and os.path.exists("/usr/bin/python3"),
                         "root makes a user for whom a folder is read-only (root writes anywhere)")
    def test_a_read_only_part_is_refused_before_the_first_change(self):
        # A downloaded zip may hold a folder its user can't write: nothing is
        # changed, Info.plist included, and the refusal names the folder.
        # The tool runs as nobody, from a copy nobody can read.
        tool = shutil.copy(SCRIPT, self.folder.name)
        self.write("Contents/Info.plist", plistlib.dumps(nwjs_info()))
        self.write("Contents/Resources/de.lproj/InfoPlist.strings", '"CFBundleName" = "nwjs";\n'.encode("utf-16"))
        for folder, _, names in os.walk(self.folder.name):
            for name in [folder, *(os.path.join(folder, name) for name in names)]:
                os.chown(name, 65534, 65534)
        os.chmod(self.folder.name, 0o755)
        os.chmod(os.path.join(self.app, "Contents", "Resources", "de.lproj"), 0o555)
        before = self.snapshot()
        result = subprocess.run(["/usr/bin/python3", tool, "identify", self.app, self.project], capture_output=True,
                                text=True, timeout=60, preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("de.lproj is not writable: nothing was changed", result.stderr)
        self.assertEqual(self.snapshot(), before)

    def test_a_check_writes_nothing(self):
        self.write("Contents/Info.plist", plistlib.dumps(nwjs_info(CFBundleURLTypes=[{"CFBundleURLSchemes": ["x"]}])))
        self.write("Contents/Resources/en.lproj/InfoPlist.strings", '"CFBundleName" = "nwjs";\n'.encode("utf-16"))
        before = self.snapshot()
        result = self.run_tool("--check")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.snapshot(), before)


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

    def test_a_fifo_is_no_code_and_is_never_opened(self):
        # A downloaded zip may hold one: opened, the plan would wait for a
        # writer for ever.
        self.write("Contents/MacOS/vidadove")
        os.makedirs(os.path.join(self.app, "Contents", "Resources"))
        os.mkfifo(os.path.join(self.app, "Contents", "Resources", "a fifo"))
        result = subprocess.run([sys.executable, SCRIPT, "signing-plan", self.app], capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"a fifo", result.stdout)

    def test_paths_are_nul_separated_and_each_lies_in_the_bundle(self):
        # A folder name with a newline: a line-separated list would split
        # each path in two.
        self.app = os.path.join(self.folder.name, "New\nline", "Product.app")
        self.helper_app("Contents/Frameworks/F.framework/Versions/A/Helpers", "nwjs Helper (GPU)")
        self.write("Contents/MacOS/vidadove")
        result = subprocess.run([sys.executable, SCRIPT, "signing-plan", self.app], capture_output=True)
        self.assertEqual(result.returncode, 0)
        fields = result.stdout.split(b"\0")
        self.assertEqual(fields.pop(), b"")  # after the last NUL
        kinds, paths = fields[0::2], fields[1::2]
        # module, helper, framework, vidadove, launcher, bundle
        self.assertEqual(kinds, [b"none", b"gpu", b"none", b"nwjs", b"main", b"main"])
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


class EntitlementsTest(unittest.TestCase):
    """What each kind of piece may do, key for key (docs/macos.md has where
    each key comes from): a key more is a right no piece should have, a key
    less a helper that crashes."""

    FOLDER = os.path.join(os.path.dirname(SCRIPT), "entitlements")
    JIT = "com.apple.security.cs.allow-jit"
    UNSIGNED_MEMORY = "com.apple.security.cs.allow-unsigned-executable-memory"
    LIBRARY_VALIDATION = "com.apple.security.cs.disable-library-validation"
    DEVICES = ("com.apple.security.device.camera", "com.apple.security.device.audio-input")
    KINDS = {
        "main": DEVICES,
        "nwjs": (JIT,) + DEVICES,
        "renderer": (JIT,),
        "gpu": (UNSIGNED_MEMORY, JIT),
        "plugin": (JIT, UNSIGNED_MEMORY, LIBRARY_VALIDATION),
        "helper": (),
    }

    def test_each_kind_has_its_keys_and_no_others(self):
        self.assertEqual(sorted(name[: -len(".plist")] for name in os.listdir(self.FOLDER)), sorted(self.KINDS))
        for kind, keys in self.KINDS.items():
            with self.subTest(kind):
                with open(os.path.join(self.FOLDER, kind + ".plist"), "rb") as file:
                    self.assertEqual(plistlib.load(file), {key: True for key in keys})


if __name__ == "__main__":
    unittest.main()
