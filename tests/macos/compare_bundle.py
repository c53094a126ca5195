"""Checks the made-up NW.js bundle (make_nwjs_bundle.py) after
scripts/macos-build.sh made it the product's with --identifier
com.nuvra.example, and the plans the script printed against the checked-in
transcripts of tests/macos/plans/.

  compare_bundle.py identity APP ICON
      The bundle as a Mac shows it (given ICON with --icon): its Info.plist,
      nested identifiers and helpers' names, what each language shows of
      its name, copyright, Get Info and usage texts, the icon, the creator
      code and the managed-preferences manifest; nothing may name NW.js or
      Chromium.
  compare_bundle.py plan COMMANDS TRANSCRIPT WORK DIST ROOT
      The plan the script printed (COMMANDS) is the transcript, word for
      word, once the folders WORK, DIST and ROOT are named so. With
      UPDATE_PLANS=1 in the environment the transcript is written instead,
      to be read and committed.
Prints what is wrong and exits 1, or exits 0.
"""

import codecs
import difflib
import os
import plistlib
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import macos_bundle  # noqa: E402


# The made-up bundle's Info.plist merged with the launcher's, written out:
# NW.js's own keys kept; the launcher's executable and document types, the
# higher minimum system, the identifier given; the product's name, version
# (the package's), usage texts, copyright, Get Info text, no creator code
# and its own icon file; no URL types or browser keys; and the launcher's
# keys that NW.js's plist lacks.
PRODUCT = "NUVRA-Vidadove"
USAGE = {
    "NSBluetoothAlwaysUsageDescription": f"{PRODUCT} uses Bluetooth when a tool you run asks for a device.",
    "NSBluetoothPeripheralUsageDescription": f"{PRODUCT} uses Bluetooth when a tool you run asks for a device.",
    "NSCameraUsageDescription": f"{PRODUCT} uses the camera when a tool you run asks for it.",
    "NSLocalNetworkUsageDescription":
        f"{PRODUCT} looks for devices on your local network when a tool you run asks for them.",
    "NSLocationUsageDescription": f"{PRODUCT} uses your location when a tool you run asks for it.",
    "NSMicrophoneUsageDescription": f"{PRODUCT} uses the microphone when a tool you run asks for it.",
    "NSWebBrowserPublicKeyCredentialUsageDescription":
        f"{PRODUCT} uses your passkeys when a tool you run asks to sign in with one.",
}
COPYRIGHT = "Copyright © 2027 NUVRA. All rights reserved."
MERGED = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleDisplayName": PRODUCT,
    "CFBundleExecutable": "nuvradevtools",
    "CFBundleIdentifier": "com.nuvra.example",
    "CFBundleName": PRODUCT,
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": "0.9.3",
    "CFBundleVersion": "0.9.3",
    "LSMinimumSystemVersion": "11.0",
    "NSSupportsAutomaticGraphicsSwitching": True,
    "NWExampleBuildNumber": 4567,
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
    "CFBundleSignature": "????",
    "CFBundleIconFile": "app.icns",
    "CFBundleGetInfoString": f"{PRODUCT} 0.9.3, {COPYRIGHT}",
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "Document", "CFBundleTypeRole": "Viewer",
                               "LSHandlerRank": "Alternate",
                               "LSItemContentTypes": ["public.data", "public.folder"]}],
    "CFBundleInfoDictionaryVersion": "6.0",
    **USAGE,
    "NSHumanReadableCopyright": COPYRIGHT,
    "NSPrincipalClass": "NSApplication",
    "NSHighResolutionCapable": True,
}
FRAMEWORK = "Contents/Frameworks/nwjs Framework.framework"
VERSION = FRAMEWORK + "/Versions/136.0.7103.49"
HELPERS = (("nwjs Helper", "com.nuvra.example.helper"),
           ("nwjs Helper (Renderer)", "com.nuvra.example.helper.renderer"),
           ("nwjs Helper (GPU)", "com.nuvra.example.helper.gpu"),
           ("nwjs Helper (Plugin)", "com.nuvra.example.helper.plugin"),
           ("nwjs Helper (Alerts)", "com.nuvra.example.helper.alerts"))
# Every nested bundle's identifier, the product's prefix in NW.js's place.
NESTED = {
    VERSION + "/Resources/Info.plist": "com.nuvra.example.framework",
    VERSION + "/XPCServices/AlertNotificationService.xpc/Contents/Info.plist":
        "com.nuvra.example.framework.AlertNotificationService",
    **{f"{VERSION}/Helpers/{helper}.app/Contents/Info.plist": identifier for helper, identifier in HELPERS},
}
# What a Mac shows of a bundle in each language: a strings file's value,
# else Info.plist's.
SHOWN_KEYS = ("CFBundleName", "CFBundleDisplayName", "NSHumanReadableCopyright", "CFBundleGetInfoString",
              *USAGE)
# Words that name the framework.
FRAMEWORK_WORDS = ("nwjs", "nw.js", "chromium")


def strings_values(path):
    """A strings file's KEY = VALUE statements, unquoted."""
    data = macos_bundle.read_regular_file(path)
    text, _, _ = macos_bundle.decode_strings(path, data)
    values = {}
    for match in macos_bundle.STATEMENT.finditer(text):
        values[match.group(2).strip('"')] = match.group(4).strip('"')
    return values, data


def names_the_framework(value):
    return any(word in str(value).lower() for word in FRAMEWORK_WORDS)


def shown_faults(app, icon):
    """The installed bundle as a Mac shows it: any value missing, other than
    the product's, or naming the framework, is a fault."""
    contents = os.path.join(app, "Contents")
    with open(os.path.join(contents, "Info.plist"), "rb") as file:
        data = file.read()
    faults = [] if data.startswith(b"bplist") else ["the Info.plist is no longer binary, as NW.js wrote it"]
    merged = plistlib.loads(data)
    for key in sorted(set(MERGED) | set(merged)):
        if merged.get(key) != MERGED.get(key):
            faults.append(f"Info.plist {key}: {merged.get(key)!r}, expected {MERGED.get(key)!r}")
    for path, identifier in NESTED.items():
        with open(os.path.join(app, path), "rb") as file:
            info = plistlib.load(file)
        if info.get("CFBundleIdentifier") != identifier:
            faults.append(f"{path}: identifier {info.get('CFBundleIdentifier')}, expected {identifier}")
    for helper, _ in HELPERS:
        with open(os.path.join(app, VERSION, "Helpers", helper + ".app", "Contents", "Info.plist"), "rb") as file:
            info = plistlib.load(file)
        shown = helper.replace("nwjs", PRODUCT)
        for key in ("CFBundleName", "CFBundleDisplayName"):
            if info.get(key) != shown:
                faults.append(f"{helper}.app {key}: {info.get(key)!r}, expected {shown!r}")
    for language in ("en", "de", "zh_CN"):
        path = os.path.join(contents, "Resources", language + ".lproj", "InfoPlist.strings")
        values, data = strings_values(path)
        if not data.startswith(codecs.BOM_UTF16_LE):
            faults.append(f"{path}: no longer UTF-16, as Chromium wrote it")
        for key in SHOWN_KEYS:
            value = values.get(key, merged.get(key))
            if not value or names_the_framework(value):
                faults.append(f"{language}: {key} shows {value!r}")
    with open(os.path.join(contents, "Resources", merged.get("CFBundleIconFile", "")), "rb") as file, \
            open(icon, "rb") as given:
        if file.read() != given.read():
            faults.append("the icon file is not the product's")
    with open(os.path.join(contents, "PkgInfo"), "rb") as file:
        if file.read() != b"APPL????":
            faults.append("PkgInfo holds another creator code than ????")
    manifest = os.path.join(contents, "Resources", "com.nuvra.example.manifest")
    if not os.path.isfile(os.path.join(manifest, "Contents", "Resources", "com.nuvra.example.manifest")) or \
            os.path.lexists(os.path.join(contents, "Resources", "io.nwjs.nwjs.manifest")):
        faults.append(f"the managed-preferences manifest is not {manifest}, inside and out")
    return faults


def neutral_plan(commands, folders):
    """Each command a line, its words as the shell would quote them, the
    folders named by their names and a newline inside a word as \\n."""
    def neutral(word):
        for name, path in folders:
            word = word.replace(path, name)
        return word.replace("\n", "\\n")
    return "".join(shlex.join(neutral(word) for word in command) + "\n" for command in commands)


def plan_faults(commands_path, transcript, folders):
    printed = neutral_plan(read_commands(commands_path), folders)
    if os.environ.get("UPDATE_PLANS") == "1":
        with open(transcript, "w") as file:
            file.write(printed)
        return []
    with open(transcript) as file:
        expected = file.read()
    if printed == expected:
        return []
    diff = difflib.unified_diff(expected.splitlines(), printed.splitlines(), transcript, "printed", lineterm="")
    return ["the plan is not the transcript:\n" + "\n".join(diff)]


def read_commands(path):
    """The printed commands, each line as bash reads it (printf %q writes a
    newline as $'\\n', which only bash reads back); a comment ends a line."""
    script = r"""while IFS= read -r line; do eval "words=($line"$'\n'")"; printf "%s\0" "${words[@]}"; printf "\1\0"; done"""
    with open(path, "rb") as file:
        words = subprocess.run(["bash", "-c", script], stdin=file, capture_output=True, check=True).stdout
    commands, command = [], []
    for word in words.decode().split("\0")[:-1]:
        if word == "\1":
            if command and command != [""]:
                commands.append(command)
            command = []
        else:
            command.append(word)
    return commands


def main(argv):
    if len(argv) == 4 and argv[1] == "identity":
        faults = shown_faults(argv[2], argv[3])
    elif len(argv) == 7 and argv[1] == "plan":
        commands, transcript, work, dist, root = argv[2:]
        # The longest first: WORK and DIST lie inside ROOT's build folder.
        folders = sorted([("WORK", work), ("DIST", dist), ("ROOT", root)], key=lambda f: -len(f[1]))
        faults = plan_faults(commands, transcript, folders)
    else:
        sys.exit(__doc__)
    for fault in faults:
        print(f"compare_bundle: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
