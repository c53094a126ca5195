"""A made-up NW.js bundle, laid out as NW.js's own build lays one out: the
NW.js executable, its framework (Versions/<version>/) with libraries, the
crashpad handler, the five helper applications and the alert XPC service,
each with NW.js's identifier (the helpers with its name); symbolic links in
the framework; the package; NW.js's binary Info.plist with its name,
versions, browser keys, Get Info text, creator code (in PkgInfo too) and
icon (a file and an asset catalog); the managed-preferences manifest; and
the localized InfoPlist.strings Chromium's build writes, in UTF-16,
carrying the framework's name, copyright, Get Info text and its seven
usage texts. One piece of code lies in a
folder whose name holds a newline.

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
FRAMEWORK_VERSION = "136.0.7103.49"
# Each helper and the identifier NW.js gives it.
HELPERS = (("nwjs Helper", "io.nwjs.nwjs.helper"), ("nwjs Helper (Renderer)", "io.nwjs.nwjs.helper.renderer"),
           ("nwjs Helper (GPU)", "io.nwjs.nwjs.helper.gpu"), ("nwjs Helper (Plugin)", "io.nwjs.nwjs.helper.plugin"),
           ("nwjs Helper (Alerts)", "io.nwjs.nwjs.helper.alerts"))
ALERT_SERVICE = "XPCServices/AlertNotificationService.xpc"
ODD_FOLDER = "Contents/Frameworks/odd\nfolder"

# NW.js's browser keys, which the product's bundle does without.
BROWSER_KEYS = {
    "LSHasLocalizedDisplayName": True,
    "LSFileQuarantineEnabled": True,
    "NSAppleScriptEnabled": True,
    "OSAScriptingDefinition": "scripting.sdef",
    "ASWebAuthenticationSessionWebBrowserSupportCapabilities": {"IsSupported": True},
    "NSUserActivityTypes": ["NSUserActivityTypeBrowsingWeb"],
    "UTExportedTypeDeclarations": [{"UTTypeIdentifier": "org.chromium.extension"}],
}

INFO = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleDisplayName": "nwjs",
    "CFBundleExecutable": "vidadove",
    "CFBundleIdentifier": "io.nwjs.nwjs",
    "CFBundleName": "nwjs",
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": FRAMEWORK_VERSION,
    "CFBundleVersion": "7103.49",
    "LSMinimumSystemVersion": "10.15",
    "NSSupportsAutomaticGraphicsSwitching": True,
    "NWExampleBuildNumber": 4567,
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
    # Chromium's creator code, and its icon: a file, and the asset
    # catalog's, which wins.
    "CFBundleSignature": "Cr24",
    "CFBundleIconFile": "app.icns",
    "CFBundleIconName": "AppIcon",
    "CFBundleGetInfoString": "nwjs 136.0.7103.49, Copyright 2025 The Chromium Authors. All rights reserved.",
    # NW.js's template offers the application as a web browser.
    "CFBundleURLTypes": [{"CFBundleURLName": "Web site URL", "CFBundleURLSchemes": ["http", "https"]},
                         {"CFBundleURLName": "Local file URL", "CFBundleURLSchemes": ["file"]}],
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "NW.js document", "CFBundleTypeRole": "Viewer",
                               "LSItemContentTypes": ["public.html"]}],
    **BROWSER_KEYS,
}

# What Chromium's build writes into each language's InfoPlist.strings: the
# framework's name, copyright and Get Info text, and its seven usage texts.
USAGE_KEYS = ("NSBluetoothAlwaysUsageDescription", "NSBluetoothPeripheralUsageDescription", "NSCameraUsageDescription",
              "NSLocalNetworkUsageDescription", "NSLocationUsageDescription", "NSMicrophoneUsageDescription",
              "NSWebBrowserPublicKeyCredentialUsageDescription")
LOCALIZED = {
    "en": ("nwjs", "Copyright 2025 The Chromium Authors", "Once nwjs has access, websites can ask to use it"),
    "de": ("nwjs", "Copyright 2025 The Chromium Authors", "Sobald nwjs Zugriff hat, können Websites danach fragen"),
    "zh_CN": ("nwjs", "版权所有 2025 The Chromium Authors", "nwjs 获得访问权限后，网站便可请求使用"),
}
# The managed-preferences manifest: a folder named after the identifier,
# holding a file of the same name.
MANIFEST = "Contents/Resources/io.nwjs.nwjs.manifest"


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


def localized_strings(name, copyright_text, usage):
    text = (f'/* Localized versions of Info.plist keys */\n\n"CFBundleName" = "{name}";\n'
            f'"CFBundleDisplayName" = "{name}";\n"NSHumanReadableCopyright" = "{copyright_text}";\n'
            f'"CFBundleGetInfoString" = "{name} 136.0.7103.49, {copyright_text}";\n'
            + "".join(f'"{key}" = "{usage}";\n' for key in USAGE_KEYS))
    return text.encode("utf-16")  # with its byte-order mark, as Chromium writes


def make(app, source):
    write(os.path.join(app, "Contents/Info.plist"), plistlib.dumps(INFO, fmt=plistlib.FMT_BINARY))
    code(os.path.join(app, "Contents/MacOS/vidadove"), source)
    write(os.path.join(app, "Contents/Resources/app.nw/package.json"), b'{"version": "0.9.3"}\n')
    write(os.path.join(app, "Contents/PkgInfo"), b"APPLCr24")
    write(os.path.join(app, "Contents/Resources/app.icns"), b"icns" + (16).to_bytes(4, "big") + b"nwjsicon")
    write(os.path.join(app, "Contents/Resources/Assets.car"), b"nwjs's asset catalog")
    write(os.path.join(app, MANIFEST, "Contents/Resources/io.nwjs.nwjs.manifest"),
          plistlib.dumps({"pfm_domain": "io.nwjs.nwjs", "pfm_title": "nwjs"}))
    for language, texts in LOCALIZED.items():
        write(os.path.join(app, "Contents/Resources", language + ".lproj", "InfoPlist.strings"),
              localized_strings(*texts))
    version = os.path.join(app, FRAMEWORK, "Versions", FRAMEWORK_VERSION)
    code(os.path.join(version, "nwjs Framework"), source)
    write(os.path.join(version, "Resources/Info.plist"), plistlib.dumps({
        "CFBundleExecutable": "nwjs Framework", "CFBundleIdentifier": "io.nwjs.nwjs.framework",
        "CFBundlePackageType": "FMWK", "CFBundleShortVersionString": FRAMEWORK_VERSION}))
    code(os.path.join(version, "Libraries/libffmpeg.dylib"), source)
    code(os.path.join(version, "Helpers/chrome_crashpad_handler"), source)
    for helper, identifier in HELPERS:
        contents = os.path.join(version, "Helpers", helper + ".app", "Contents")
        write(os.path.join(contents, "Info.plist"), plistlib.dumps({
            "CFBundleExecutable": helper, "CFBundleIdentifier": identifier, "CFBundlePackageType": "APPL",
            "CFBundleName": helper, "CFBundleDisplayName": helper}))
        code(os.path.join(contents, "MacOS", helper), source)
    service = os.path.join(version, ALERT_SERVICE, "Contents")
    write(os.path.join(service, "Info.plist"), plistlib.dumps({
        "CFBundleExecutable": "AlertNotificationService",
        "CFBundleIdentifier": "io.nwjs.nwjs.framework.AlertNotificationService", "CFBundlePackageType": "XPC!"}))
    code(os.path.join(service, "MacOS", "AlertNotificationService"), source)
    code(os.path.join(app, ODD_FOLDER, "libodd.dylib"), source)
    framework = os.path.join(app, FRAMEWORK)
    os.symlink(FRAMEWORK_VERSION, os.path.join(framework, "Versions/Current"))
    for name in ("nwjs Framework", "Resources", "Libraries", "Helpers", "XPCServices"):
        os.symlink(os.path.join("Versions/Current", name), os.path.join(framework, name))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    make(sys.argv[1], sys.argv[2])
