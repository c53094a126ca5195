"""Checks the made-up NW.js bundle (make_nwjs_bundle.py) after
scripts/macos-build.sh installed into it with --identifier com.nuvra.example
and signed it, against the commands the script printed.

  check_bundle.py APP COMMANDS IDENTITY RENDERER_ENTITLEMENTS NOTARIZED DMG
      RENDERER_ENTITLEMENTS: the file given with --entitlements renderer=FILE.
      NOTARIZED, DMG: "yes" when --notarize, --dmg was given.
Prints what is wrong and exits 1, or exits 0.
"""

import os
import plistlib
import shlex
import sys

ENTITLEMENTS = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "entitlements")

# The made-up bundle's Info.plist merged with the launcher's, written out:
# NW.js's keys and versions kept, the launcher's executable and document
# types, the higher minimum system, the identifier given, no URL types,
# and the launcher's keys that NW.js's plist lacks.
MERGED = {
    "CFBundleDevelopmentRegion": "en",
    "CFBundleExecutable": "nuvradevtools",
    "CFBundleIdentifier": "com.nuvra.example",
    "CFBundleName": "Example",
    "CFBundlePackageType": "APPL",
    "CFBundleShortVersionString": "0.9.3",
    "CFBundleVersion": "93",
    "LSMinimumSystemVersion": "11.0",
    "NSSupportsAutomaticGraphicsSwitching": True,
    "NWExampleBuildNumber": 4567,
    "NSAppTransportSecurity": {"NSAllowsArbitraryLoads": True},
    "CFBundleDocumentTypes": [{"CFBundleTypeName": "Document", "CFBundleTypeRole": "Viewer",
                               "LSHandlerRank": "Alternate",
                               "LSItemContentTypes": ["public.data", "public.folder"]}],
    "CFBundleInfoDictionaryVersion": "6.0",
    "NSPrincipalClass": "NSApplication",
    "NSHighResolutionCapable": True,
}


def plist_faults(app):
    with open(os.path.join(app, "Contents/Info.plist"), "rb") as file:
        data = file.read()
    faults = [] if data.startswith(b"bplist") else ["the Info.plist is no longer binary, as NW.js wrote it"]
    merged = plistlib.loads(data)
    for key in sorted(set(MERGED) | set(merged)):
        if merged.get(key) != MERGED.get(key):
            faults.append(f"Info.plist {key}: {merged.get(key)!r}, expected {MERGED.get(key)!r}")
    return faults


def signing_faults(app, commands, identity, renderer_entitlements):
    signs = [c for c in commands if c[:2] == ["codesign", "--force"] and not c[-1].endswith(".dmg")]
    paths = [c[-1] for c in signs]
    contents = os.path.join(app, "Contents")
    framework = os.path.join(contents, "Frameworks/nwjs Framework.framework")
    helpers_folder = os.path.join(framework, "Versions/A/Helpers")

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
    for inner in ("Libraries/libffmpeg.dylib", "Helpers/chrome_crashpad_handler"):
        wanted[os.path.join(framework, "Versions/A", inner)] = None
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


def main(argv):
    if len(argv) != 7:
        sys.exit(__doc__)
    app, commands_path, identity, renderer_entitlements, notarized, dmg = argv[1:]
    with open(commands_path) as file:
        commands = [shlex.split(line, comments=True) for line in file if line.strip()]
    faults = plist_faults(app)
    faults += signing_faults(app, commands, identity, renderer_entitlements)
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
                   ["hdiutil", "create", "-volname", name, "-srcfolder", staging, "-ov", "-format", "UDZO", image],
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
