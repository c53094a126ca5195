"""Checks the made-up NW.js bundle (make_nwjs_bundle.py) after
scripts/macos-build.sh made it the product's with --identifier
com.nuvra.example, and the plans the script printed against the checked-in
transcripts of tests/macos/plans/.

  compare_bundle.py identity APP
      The bundle's Info.plist, nested identifiers and localized strings.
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


# The made-up bundle's Info.plist merged with the launcher's, written out:
# NW.js's own keys kept; the launcher's executable and document types, the
# higher minimum system, the identifier given; the product's name, version
# (the package's) and privacy texts; no URL types or browser keys; and the
# launcher's keys that NW.js's plist lacks.
MERGED = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleDisplayName": "NUVRA-Vidadove",
    "CFBundleExecutable": "nuvradevtools",
    "CFBundleIdentifier": "com.nuvra.example",
    "CFBundleName": "NUVRA-Vidadove",
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": "0.9.3",
    "CFBundleVersion": "0.9.3",
    "LSMinimumSystemVersion": "11.0",
    "NSSupportsAutomaticGraphicsSwitching": True,
    "NWExampleBuildNumber": 4567,
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "Document", "CFBundleTypeRole": "Viewer",
                               "LSHandlerRank": "Alternate",
                               "LSItemContentTypes": ["public.data", "public.folder"]}],
    "CFBundleInfoDictionaryVersion": "6.0",
    "NSCameraUsageDescription": "NUVRA-Vidadove uses the camera when a tool you run asks for it.",
    "NSMicrophoneUsageDescription": "NUVRA-Vidadove uses the microphone when a tool you run asks for it.",
    "NSPrincipalClass": "NSApplication",
    "NSHighResolutionCapable": True,
}
FRAMEWORK = "Contents/Frameworks/nwjs Framework.framework"
VERSION = FRAMEWORK + "/Versions/136.0.7103.49"
# Every nested bundle's identifier, the product's prefix in NW.js's place.
NESTED = {
    VERSION + "/Resources/Info.plist": "com.nuvra.example.framework",
    VERSION + "/XPCServices/AlertNotificationService.xpc/Contents/Info.plist":
        "com.nuvra.example.framework.AlertNotificationService",
    **{f"{VERSION}/Helpers/{helper}.app/Contents/Info.plist": identifier
       for helper, identifier in (("nwjs Helper", "com.nuvra.example.helper"),
                                  ("nwjs Helper (Renderer)", "com.nuvra.example.helper.renderer"),
                                  ("nwjs Helper (GPU)", "com.nuvra.example.helper.gpu"),
                                  ("nwjs Helper (Plugin)", "com.nuvra.example.helper.plugin"),
                                  ("nwjs Helper (Alerts)", "com.nuvra.example.helper.alerts"))},
}
# What each localized InfoPlist.strings keeps: none of the framework's
# names, copyright or privacy texts.
LOCALIZED = '/* Localized versions of Info.plist keys */\n\n\n\n\n\n\n"CFBundleGetInfoString" = "kept";\n'


def plist_faults(app):
    with open(os.path.join(app, "Contents/Info.plist"), "rb") as file:
        data = file.read()
    faults = [] if data.startswith(b"bplist") else ["the Info.plist is no longer binary, as NW.js wrote it"]
    merged = plistlib.loads(data)
    for key in sorted(set(MERGED) | set(merged)):
        if merged.get(key) != MERGED.get(key):
            faults.append(f"Info.plist {key}: {merged.get(key)!r}, expected {MERGED.get(key)!r}")
    for path, identifier in NESTED.items():
        with open(os.path.join(app, path), "rb") as file:
            found = plistlib.load(file).get("CFBundleIdentifier")
        if found != identifier:
            faults.append(f"{path}: identifier {found}, expected {identifier}")
    for language in ("en", "de", "zh_CN"):
        path = os.path.join(app, "Contents/Resources", language + ".lproj", "InfoPlist.strings")
        with open(path, "rb") as file:
            data = file.read()
        if not data.startswith(codecs.BOM_UTF16_LE) or data[2:].decode("utf-16-le") != LOCALIZED:
            faults.append(f"{path}: {data!r}, expected UTF-16 {LOCALIZED!r}")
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
    if len(argv) == 3 and argv[1] == "identity":
        faults = plist_faults(argv[2])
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
