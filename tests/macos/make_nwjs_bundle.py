"""A made-up NW.js bundle, laid out as NW.js's own build lays one out: the
NW.js executable, its framework with libraries, the crashpad handler and
the five helper applications, symbolic links in the framework, the
package, and a binary Info.plist with keys of its own (NW.js's URL types
among them).

  make_nwjs_bundle.py APP CODE
      CODE: a Mach-O file copied for every piece of code (on a Mac, one that
      codesign signs, such as /usr/bin/true), or "stand-in" for files that
      only begin like Mach-O files (nothing signs them off a Mac).
"""

import os
import plistlib
import shutil
import sys

FRAMEWORK = "Contents/Frameworks/nwjs Framework.framework"
HELPERS = ("nwjs Helper", "nwjs Helper (Renderer)", "nwjs Helper (GPU)", "nwjs Helper (Plugin)",
           "nwjs Helper (Alerts)")

INFO = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleExecutable": "vidadove",
    "CFBundleIdentifier": "io.nwjs.example",
    "CFBundleName": "Example",
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": "0.9.3",
    "CFBundleVersion": "93",
    "LSMinimumSystemVersion": "10.15",
    "NSSupportsAutomaticGraphicsSwitching": True,
    "NWExampleBuildNumber": 4567,
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
    # NW.js's template offers the application as a web browser.
    "CFBundleURLTypes": [{"CFBundleURLName": "Web site URL", "CFBundleURLSchemes": ["http", "https"]},
                         {"CFBundleURLName": "Local file URL", "CFBundleURLSchemes": ["file"]}],
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "NW.js document", "CFBundleTypeRole": "Viewer",
                               "LSItemContentTypes": ["public.html"]}],
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def code(path, source):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if source == "stand-in":
        write(path, bytes.fromhex("cffaedfe0c000001") + bytes(24))
    else:
        shutil.copyfile(source, path)
    os.chmod(path, 0o755)


def make(app, source):
    write(os.path.join(app, "Contents/Info.plist"), plistlib.dumps(INFO, fmt=plistlib.FMT_BINARY))
    code(os.path.join(app, "Contents/MacOS/vidadove"), source)
    write(os.path.join(app, "Contents/Resources/app.nw/package.json"), b'{"version": "0.9.3"}\n')
    version = os.path.join(app, FRAMEWORK, "Versions/A")
    code(os.path.join(version, "nwjs Framework"), source)
    write(os.path.join(version, "Resources/Info.plist"), plistlib.dumps({
        "CFBundleExecutable": "nwjs Framework", "CFBundleIdentifier": "io.nwjs.nwjs.framework",
        "CFBundlePackageType": "FMWK"}))
    code(os.path.join(version, "Libraries/libffmpeg.dylib"), source)
    code(os.path.join(version, "Helpers/chrome_crashpad_handler"), source)
    for helper in HELPERS:
        contents = os.path.join(version, "Helpers", helper + ".app", "Contents")
        write(os.path.join(contents, "Info.plist"), plistlib.dumps({
            "CFBundleExecutable": helper, "CFBundleIdentifier": "io.nwjs.example.helper",
            "CFBundlePackageType": "APPL"}))
        code(os.path.join(contents, "MacOS", helper), source)
    framework = os.path.join(app, FRAMEWORK)
    os.symlink("A", os.path.join(framework, "Versions/Current"))
    for name in ("nwjs Framework", "Resources", "Libraries", "Helpers"):
        os.symlink(os.path.join("Versions/Current", name), os.path.join(framework, name))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    make(sys.argv[1], sys.argv[2])
