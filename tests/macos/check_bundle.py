"""Checks the made-up NW.js bundle (make_nwjs_bundle.py) after
scripts/macos-build.sh installed into it with --identifier com.nuvra.example
and signed it, against the commands the script printed.

  check_bundle.py APP COMMANDS IDENTITY RENDERER_ENTITLEMENTS NOTARIZED DMG
      RENDERER_ENTITLEMENTS: the file given with --entitlements renderer=FILE.
      NOTARIZED, DMG: "yes" when --notarize, --dmg was given.
Prints what is wrong and exits 1, or exits 0.
"""

import codecs
import os
import plistlib
import subprocess
import sys

ENTITLEMENTS = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "entitlements")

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


def signing_faults(app, commands, identity, renderer_entitlements):
    signs = [c for c in commands if c[:2] == ["codesign", "--force"] and not c[-1].endswith(".dmg")]
    paths = [c[-1] for c in signs]
    contents = os.path.join(app, "Contents")
    framework = os.path.join(app, FRAMEWORK)
    helpers_folder = os.path.join(app, VERSION, "Helpers")

    def default(kind):
        return os.path.realpath(os.path.join(ENTITLEMENTS, kind + ".plist"))

    helpers = {
        "nwjs Helper": default("helper"),
        "nwjs Helper (Renderer)": os.path.realpath(renderer_entitlements),
        "nwjs Helper (GPU)": default("gpu"),
        "nwjs Helper (Plugin)": default("plugin"),
        "nwjs Helper (Alerts)": default("helper"),
    }
    # Each piece and the entitlements it must be signed with (None: none).
    wanted = {os.path.join(helpers_folder, name + ".app"): file for name, file in helpers.items()}
    for inner in ("Libraries/libffmpeg.dylib", "Helpers/chrome_crashpad_handler",
                  "XPCServices/AlertNotificationService.xpc"):
        wanted[os.path.join(app, VERSION, inner)] = None
    # Read whole from the plan though its folder's name holds a newline.
    wanted[os.path.join(contents, "Frameworks/odd\nfolder/libodd.dylib")] = None
    module = os.path.join(contents, "Frameworks/libnuvraappshell.dylib")
    tail = [os.path.join(contents, "MacOS/vidadove"), os.path.join(contents, "MacOS/nuvradevtools"), app]
    wanted.update({module: None, framework: None, tail[0]: default("nwjs"), tail[1]: default("main"),
                   app: default("main")})
    if sorted(paths) != sorted(wanted):
        return [f"signed {paths}, expected {sorted(wanted)}"]
    faults = []
    if paths[0] != module:
        faults.append(f"the module is not signed first: {paths}")
    if paths[-3:] != tail:
        faults.append(f"not vidadove, the launcher, then the bundle last: {paths[-3:]}")
    for path in wanted:
        if path.startswith(framework + os.sep) and paths.index(path) > paths.index(framework):
            faults.append(f"{path} is signed after the framework that holds it")
    developer_id = identity != "-"
    for command in signs:
        path, options = command[-1], command[:-1]
        if "--deep" in options:
            faults.append(f"--deep used for signing {path}")
        if options[options.index("-s") + 1] != identity:
            faults.append(f"{path} not signed with -s {identity}: {options}")
        # The hardened runtime and a timestamp for a Developer ID signature;
        # neither for an ad-hoc one, whose missing Team ID would make library
        # validation refuse NW.js its own framework.
        runtime = "--options" in options and options[options.index("--options") + 1] == "runtime"
        if runtime != developer_id or ("--timestamp" in options) != developer_id:
            faults.append(f"{path}: {options} for {'a Developer ID' if developer_id else 'an ad-hoc'} signature")
        given = options[options.index("--entitlements") + 1] if "--entitlements" in options else None
        if (given and os.path.realpath(given)) != wanted[path]:
            faults.append(f"{path}: entitlements {given}, expected {wanted[path]}")
    return faults


def order_faults(commands, wanted):
    """wanted: command prefixes that must come in this order after the last
    signing command of the bundle."""
    last_sign = max(i for i, c in enumerate(commands)
                    if c[:2] == ["codesign", "--force"] and not c[-1].endswith(".dmg"))
    rest = commands[last_sign + 1:]
    at = 0
    for prefix in wanted:
        while at < len(rest) and rest[at][:len(prefix)] != prefix:
            at += 1
        if at == len(rest):
            return [f"no {' '.join(prefix)} where expected after the signing; got {rest}"]
        at += 1
    return []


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
    if len(argv) != 7:
        sys.exit(__doc__)
    app, commands_path, identity, renderer_entitlements, notarized, dmg = argv[1:]
    commands = read_commands(commands_path)
    faults = plist_faults(app)
    faults += signing_faults(app, commands, identity, renderer_entitlements)
    first_sign = min(i for i, c in enumerate(commands) if c[:2] == ["codesign", "--force"])
    if ["xattr", "-cr", app] not in commands[:first_sign]:
        faults.append(f"no xattr -cr {app} before the first signature")
    wanted = [["codesign", "--verify", "--deep", "--strict"]]
    if notarized == "yes":
        wanted += [["ditto", "-c", "-k", "--keepParent", app], ["xcrun", "notarytool", "submit"],
                   ["xcrun", "notarytool", "log"], ["xcrun", "stapler", "staple", app],
                   ["xcrun", "stapler", "validate", app], ["spctl", "-a", "-t", "exec", "-vv", app]]
        if dmg != "yes":
            wanted += [["ditto", "-c", "-k", "--keepParent", app]]
    else:
        wanted += [["spctl", "-a", "-t", "exec", "-vv", app]]
    if dmg == "yes":
        name = os.path.basename(app)[: -len(".app")]
        image = os.path.join(os.path.dirname(os.path.dirname(app)), "macos-dist", name + ".dmg")
        staging = image + "-staging"
        developer_id = ["--timestamp"] if identity != "-" else []
        wanted += [["ditto", app, os.path.join(staging, name + ".app")],
                   ["ln", "-s", "/Applications", os.path.join(staging, "Applications")],
                   ["hdiutil", "create", "-volname", name, "-srcfolder", staging, "-fs", "HFS+", "-ov", "-format", "UDZO",
                    image],
                   ["codesign", "--force"] + developer_id + ["-s", identity, image],
                   ["codesign", "--verify", "--strict", "--verbose=2", image]]
        if notarized == "yes":
            wanted += [["xcrun", "notarytool", "submit", image], ["xcrun", "stapler", "staple", image],
                       ["xcrun", "stapler", "validate", image],
                       ["spctl", "-a", "-t", "open", "--context", "context:primary-signature", "-vv", image]]
    faults += order_faults(commands, wanted)
    for fault in faults:
        print(f"check_bundle: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
