"""What scripts/macos-build.sh needs to know about an NW.js bundle.

  macos_bundle.py merge-info-plist [--check] [--identifier ID] BUNDLE_PLIST PROJECT_PLIST
      Merges the launcher's Info.plist into the bundle's own, in place and
      in the bundle file's own format (binary or XML), and says on standard
      error which URL types it removed. With --check it only says whether
      the merge can be made, and writes nothing.
  macos_bundle.py signing-order APP
      Prints every piece of code of APP that codesign must sign, each after
      everything it contains and the bundle last, each path followed by a
      NUL (a folder's name may hold a newline).
  macos_bundle.py entitlements-kind APP PATH
      Prints which entitlements PATH, a piece of APP's code, is signed with:
      main, nwjs, renderer, gpu, plugin, helper, or none.

Python's plistlib reads and writes both plist formats here and on a Mac
(the command-line tools bring python3 3.9), so the merge that a Mac runs is
the one the tests run on Linux.
"""

import os
import plistlib
import sys
from xml.parsers.expat import ExpatError

LAUNCHER = "nuvradevtools"
NWJS_EXECUTABLE = "vidadove"
MODULE = "libnuvraappshell.dylib"

# The keys the launcher decides; each is merged by its own rule below.
EXECUTABLE_KEY = "CFBundleExecutable"
IDENTIFIER_KEY = "CFBundleIdentifier"
DOCUMENT_TYPES_KEY = "CFBundleDocumentTypes"
URL_TYPES_KEY = "CFBundleURLTypes"
MINIMUM_SYSTEM_KEY = "LSMinimumSystemVersion"
# NW.js's stock identifier, which every unrenamed NW.js on a Mac shares, and
# the project's placeholder, which stands for "not set" (cmake/Info.plist.in).
NWJS_IDENTIFIER = "io.nwjs.nwjs"
PLACEHOLDER_IDENTIFIER = "com.example.nuvradevtools"
# The product's version: the bundle's own, the project's only as a default.
VERSION_KEYS = ("CFBundleShortVersionString", "CFBundleVersion")


class BundleError(Exception):
    pass


def system_version(text):
    """'10.15.7' as (10, 15, 7); trailing zeros dropped, so 11 == 11.0."""
    try:
        parts = [int(part) for part in str(text).split(".")]
    except ValueError:
        raise BundleError(f"{MINIMUM_SYSTEM_KEY} {text!r} is not a macOS version")
    while len(parts) > 1 and parts[-1] == 0:
        parts.pop()
    return tuple(parts)


def identifier(bundle, project, given):
    """The bundle's identifier: the one given (--identifier), else the
    project's when it was set (not the placeholder), else the bundle's own;
    never NW.js's stock one."""
    chosen = given or None
    if chosen is None and project.get(IDENTIFIER_KEY, PLACEHOLDER_IDENTIFIER) != PLACEHOLDER_IDENTIFIER:
        chosen = project[IDENTIFIER_KEY]
    if chosen is None:
        chosen = bundle.get(IDENTIFIER_KEY)
    if chosen is None or chosen == NWJS_IDENTIFIER:
        raise BundleError(
            f"the bundle's {IDENTIFIER_KEY} is {chosen or 'missing'}, NW.js's own: the application would share "
            "its identity with every NW.js on the Mac; give it its own with --identifier com.yourcompany.product "
            "(or -DNUVRA_BUNDLE_IDENTIFIER=com.yourcompany.product for the build)")
    return chosen


def url_schemes(url_types):
    return [scheme for entry in url_types if isinstance(entry, dict)
            for scheme in entry.get("CFBundleURLSchemes", [])]


def merged_info(bundle, project, given_identifier=None):
    """The bundle's keys, in their order and with their values, except the
    ones the launcher decides; the project's keys the bundle lacks are
    added after them. The launcher handles no URL event: the bundle's URL
    types go (a link opened with the application would be dropped without a
    word, and it would offer itself as a web browser)."""
    merged = dict(bundle)
    merged[EXECUTABLE_KEY] = project[EXECUTABLE_KEY]
    merged[IDENTIFIER_KEY] = identifier(bundle, project, given_identifier)
    merged.pop(URL_TYPES_KEY, None)
    if DOCUMENT_TYPES_KEY in project:
        merged[DOCUMENT_TYPES_KEY] = project[DOCUMENT_TYPES_KEY]
    if MINIMUM_SYSTEM_KEY in bundle and MINIMUM_SYSTEM_KEY in project:
        merged[MINIMUM_SYSTEM_KEY] = max(bundle[MINIMUM_SYSTEM_KEY], project[MINIMUM_SYSTEM_KEY],
                                         key=system_version)
    for key, value in project.items():
        if key != URL_TYPES_KEY:
            merged.setdefault(key, value)
    return merged


def read_plist(path):
    try:
        with open(path, "rb") as file:
            data = file.read()
        value = plistlib.loads(data)
    except (OSError, plistlib.InvalidFileException, ValueError, ExpatError) as error:
        raise BundleError(f"{path}: not a readable property list ({error})")
    if not isinstance(value, dict):
        raise BundleError(f"{path}: a property list, but not a dictionary")
    file_format = plistlib.FMT_BINARY if data.startswith(b"bplist") else plistlib.FMT_XML
    return value, file_format


def merge_info_plist(bundle_path, project_path, given_identifier=None, check=False):
    bundle, file_format = read_plist(bundle_path)
    project, _ = read_plist(project_path)
    if EXECUTABLE_KEY not in project:
        raise BundleError(f"{project_path} has no {EXECUTABLE_KEY}")
    merged = merged_info(bundle, project, given_identifier)
    removed = url_schemes(bundle.get(URL_TYPES_KEY, []))
    if check:
        return
    if removed:
        print(f"removed the URL types the launcher can't handle: {', '.join(removed)}", file=sys.stderr)
    # Written beside the original and renamed over it: an interrupted run
    # leaves the bundle's Info.plist whole.
    temporary = bundle_path + ".merging"
    try:
        with open(temporary, "wb") as file:
            plistlib.dump(merged, file, fmt=file_format, sort_keys=False)
        os.replace(temporary, bundle_path)
    except OSError as error:
        raise BundleError(f"{bundle_path}: can't be written ({error.strerror})")


# Folders that codesign treats as bundles of their own.
BUNDLE_SUFFIXES = (".app", ".framework", ".xpc", ".appex", ".plugin")
MACHO_MAGICS = {
    bytes.fromhex(magic)
    for magic in ("feedface", "feedfacf", "cefaedfe", "cffaedfe", "cafebabe", "bebafeca")
}


def is_macho(path):
    try:
        with open(path, "rb") as file:
            return file.read(4) in MACHO_MAGICS
    except OSError:
        return False


def main_executable(bundle):
    """The path of a nested bundle's own executable, which codesign signs
    with the bundle itself."""
    if bundle.endswith(".framework"):
        name = os.path.basename(bundle)[: -len(".framework")]
        versions = os.path.join(bundle, "Versions")
        if os.path.isdir(versions):
            current = os.path.realpath(os.path.join(versions, "Current"))
            return os.path.join(current, name)
        return os.path.join(bundle, name)
    name = os.path.splitext(os.path.basename(bundle))[0]
    try:
        with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as file:
            name = plistlib.load(file).get(EXECUTABLE_KEY, name)
    except (OSError, plistlib.InvalidFileException, ValueError, AttributeError):
        pass
    return os.path.join(bundle, "Contents", "MacOS", name)


def nested_code(contents, skipped):
    """Nested bundles and the Mach-O files that are no bundle's own
    executable, below contents, symbolic links not followed."""
    bundles, files, own = [], [], set()
    for folder, subfolders, names in os.walk(contents):
        for name in subfolders:
            path = os.path.join(folder, name)
            if name.endswith(BUNDLE_SUFFIXES) and not os.path.islink(path):
                bundles.append(path)
                own.add(os.path.realpath(main_executable(path)))
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and path not in skipped and is_macho(path):
                files.append(path)
    files = [path for path in files if os.path.realpath(path) not in own]
    return bundles + files


def signing_order(app):
    contents = os.path.join(app, "Contents")
    macos = os.path.join(contents, "MacOS")
    module = os.path.join(contents, "Frameworks", MODULE)
    nwjs = os.path.join(macos, NWJS_EXECUTABLE)
    launcher = os.path.join(macos, LAUNCHER)
    others = nested_code(contents, {module, nwjs, launcher})
    # Deepest first: whatever a path contains is deeper than the path.
    others.sort(key=lambda path: (-path.count(os.sep), path))
    # The module is listed even where it was not built (a cross-build):
    # the order is what a Mac signs.
    return [module] + others + [nwjs, launcher, app]


# The entitlements each kind of piece is signed with; see docs/macos.md.
HELPER_KINDS = (("(Renderer)", "renderer"), ("(GPU)", "gpu"), ("(Plugin)", "plugin"))


def entitlements_kind(app, path):
    contents = os.path.join(app, "Contents")
    if path in (app, os.path.join(contents, "MacOS", LAUNCHER)):
        return "main"
    if path == os.path.join(contents, "MacOS", NWJS_EXECUTABLE):
        return "nwjs"
    name = os.path.basename(path)
    if name.endswith(".app") and os.path.basename(os.path.dirname(path)) == "Helpers":
        for marker, kind in HELPER_KINDS:
            if name[: -len(".app")].endswith(marker):
                return kind
        return "helper"
    return "none"


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == "merge-info-plist":
            options, given, check = argv[2:-2], None, False
            while options:
                option = options.pop(0)
                if option == "--check":
                    check = True
                elif option == "--identifier" and options:
                    given = options.pop(0)
                else:
                    print(__doc__, file=sys.stderr)
                    return 2
            merge_info_plist(argv[-2], argv[-1], given, check)
        elif len(argv) == 3 and argv[1] == "signing-order":
            sys.stdout.write("".join(path + "\0" for path in signing_order(argv[2].rstrip("/"))))
        elif len(argv) == 4 and argv[1] == "entitlements-kind":
            print(entitlements_kind(argv[2].rstrip("/"), argv[3]))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except BundleError as error:
        print(f"{os.path.basename(argv[0])}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
