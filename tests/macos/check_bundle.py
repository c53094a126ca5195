"""Checks a bundle that scripts/macos-build.sh installed into and signed,
against the bundle as it was and the commands the script printed.

  check_bundle.py APP ORIGINAL_PLIST PROJECT_PLIST COMMANDS IDENTITY ENTITLEMENTS NOTARIZED
      NOTARIZED: "yes" when --notarize was given.
Prints what is wrong and exits 1, or exits 0.
"""

import os
import plistlib
import shlex
import sys

DECIDED = {"CFBundleExecutable", "CFBundleDocumentTypes", "LSMinimumSystemVersion"}


def load(path):
    with open(path, "rb") as file:
        data = file.read()
    return plistlib.loads(data), data.startswith(b"bplist")


def plist_faults(app, original_path, project_path):
    merged, merged_binary = load(os.path.join(app, "Contents/Info.plist"))
    original, original_binary = load(original_path)
    project, _ = load(project_path)
    faults = []
    if merged_binary != original_binary:
        faults.append("the Info.plist changed its format")
    expect = {
        "CFBundleExecutable": "nuvradevtools",
        "CFBundleDocumentTypes": project["CFBundleDocumentTypes"],
        # The made-up bundle declares 10.15, the launcher 11.0.
        "LSMinimumSystemVersion": project["LSMinimumSystemVersion"],
    }
    for key, value in original.items():
        if key not in DECIDED:
            expect[key] = value  # the versions included: the bundle's own
    for key, value in project.items():
        expect.setdefault(key, value)
    for key in sorted(set(expect) | set(merged)):
        if merged.get(key) != expect.get(key):
            faults.append(f"Info.plist {key}: {merged.get(key)!r}, expected {expect.get(key)!r}")
    return faults


def signing_faults(app, commands, identity, entitlements):
    signs = [c for c in commands if c[:2] == ["codesign", "--force"]]
    faults = []
    paths = [c[-1] for c in signs]
    contents = os.path.join(app, "Contents")
    framework = os.path.join(contents, "Frameworks/nwjs Framework.framework")
    helpers = [os.path.join(framework, "Versions/A/Helpers", name + ".app")
               for name in ("nwjs Helper", "nwjs Helper (Renderer)")]
    inner = [os.path.join(framework, "Versions/A/Libraries/libffmpeg.dylib")] + helpers
    module = os.path.join(contents, "Frameworks/libnuvraappshell.dylib")
    tail = [os.path.join(contents, "MacOS/vidadove"), os.path.join(contents, "MacOS/nuvradevtools"), app]
    if sorted(paths) != sorted([module, framework] + inner + tail):
        faults.append(f"signed {paths}")
        return faults
    if paths[0] != module:
        faults.append(f"the module is not signed first: {paths}")
    if paths[-3:] != tail:
        faults.append(f"not vidadove, the launcher, then the bundle last: {paths[-3:]}")
    for path in inner:
        if paths.index(path) > paths.index(framework):
            faults.append(f"{path} is signed after the framework that holds it")
    for command in signs:
        path = command[-1]
        options = command[:-1]
        if "--deep" in options:
            faults.append(f"--deep used for signing {path}")
        if options[options.index("-s") + 1] != identity or "--options" not in options or \
                options[options.index("--options") + 1] != "runtime":
            faults.append(f"{path} not signed with -s {identity} --options runtime: {options}")
        if ("--timestamp" in options) == (identity == "-"):
            faults.append(f"{path}: --timestamp {'with' if identity == '-' else 'without'} an ad-hoc signature")
        entitled = path in helpers or path == tail[0]
        given = options[options.index("--entitlements") + 1] if "--entitlements" in options else None
        if given != (entitlements if entitled else None):
            faults.append(f"{path}: entitlements {given}")
    return faults


def order_faults(commands, wanted):
    """wanted: command prefixes that must come in this order after the last
    signing command."""
    last_sign = max(i for i, c in enumerate(commands) if c[:2] == ["codesign", "--force"])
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
    if len(argv) != 8:
        sys.exit(__doc__)
    app, original, project, commands_path, identity, entitlements, notarized = argv[1:]
    with open(commands_path) as file:
        commands = [shlex.split(line, comments=True) for line in file if line.strip()]
    faults = plist_faults(app, original, project)
    faults += signing_faults(app, commands, identity, entitlements)
    wanted = [["codesign", "--verify", "--deep", "--strict"]]
    if notarized == "yes":
        wanted += [["ditto", "-c", "-k", "--keepParent", app], ["xcrun", "notarytool", "submit"],
                   ["xcrun", "notarytool", "log"], ["xcrun", "stapler", "staple", app],
                   ["xcrun", "stapler", "validate", app], ["spctl", "-a", "-t", "exec", "-vv", app],
                   ["ditto", "-c", "-k", "--keepParent", app]]
    else:
        wanted += [["spctl", "-a", "-t", "exec", "-vv", app]]
    faults += order_faults(commands, wanted)
    for fault in faults:
        print(f"check_bundle: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
