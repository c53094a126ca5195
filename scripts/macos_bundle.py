"""What scripts/macos-build.sh needs to know about an NW.js bundle, and the
product's identity it gives the bundle.

  macos_bundle.py identify APP PROJECT_PLIST [--check] [--identifier ID]
                  [--name NAME] [--version VERSION] [--camera-usage TEXT]
                  [--microphone-usage TEXT]
      Makes NW.js's bundle APP the product's: its Info.plist merged with the
      launcher's PROJECT_PLIST (name, version, privacy texts and identifier
      the product's; NW.js's browser keys removed), every nested bundle's
      identifier moved from io.nwjs.nwjs to the product's, and every
      localized InfoPlist.strings cleared of the framework's name,
      copyright and privacy texts. Each file keeps its own format and
      encoding; what was removed or renamed is said on standard error. With
      --check it only says whether all of it can be done, and writes nothing.
  macos_bundle.py value PLIST KEY
      Prints the value of KEY in the property list PLIST; fails when it has
      none.
  macos_bundle.py check-identifier ID
      Fails, saying why, when ID is NW.js's own identifier or a nested one of
      its (io.nwjs.nwjs, io.nwjs.nwjs.*), which no product may take.
  macos_bundle.py signing-plan APP
      Prints every piece of code of APP that codesign must sign, each after
      everything it contains and the bundle last, as KIND NUL PATH NUL (a
      folder's name may hold a newline); KIND names its entitlements: main,
      nwjs, renderer, gpu, plugin, helper, or none.

Python's plistlib reads and writes both plist formats here and on a Mac
(the command-line tools bring python3 3.9), so what a Mac runs is what the
tests run on Linux.
"""

import argparse
import codecs
import dataclasses
import json
import os
import plistlib
import re
import stat
import sys
from typing import Optional
from xml.parsers.expat import ExpatError

LAUNCHER = "nuvradevtools"
NWJS_EXECUTABLE = "vidadove"
MODULE = "libnuvraappshell.dylib"
PACKAGE_MANIFEST = "Contents/Resources/app.nw/package.json"

# The keys the launcher decides; each is merged by its own rule below.
EXECUTABLE_KEY = "CFBundleExecutable"
IDENTIFIER_KEY = "CFBundleIdentifier"
DOCUMENT_TYPES_KEY = "CFBundleDocumentTypes"
URL_TYPES_KEY = "CFBundleURLTypes"
MINIMUM_SYSTEM_KEY = "LSMinimumSystemVersion"
NAME_KEYS = ("CFBundleName", "CFBundleDisplayName")
VERSION_KEYS = ("CFBundleShortVersionString", "CFBundleVersion")
CAMERA_KEY = "NSCameraUsageDescription"
MICROPHONE_KEY = "NSMicrophoneUsageDescription"
# NW.js's browser keys, which the product does not use: its files are not
# quarantined, it has no scripting dictionary, it is no web browser and
# declares no types of its own. (The localized display name goes with the
# strings files' names.)
REMOVED_KEYS = ("LSHasLocalizedDisplayName", "LSFileQuarantineEnabled", "NSAppleScriptEnabled",
                "OSAScriptingDefinition", "ASWebAuthenticationSessionWebBrowserSupportCapabilities",
                "NSUserActivityTypes", "UTExportedTypeDeclarations")
# Every key the merged Info.plist does without: the URL types (reported by
# their schemes) and the browser keys.
DROPPED_KEYS = (URL_TYPES_KEY,) + REMOVED_KEYS
# What a localized InfoPlist.strings may not say instead of Info.plist: the
# framework's name, copyright and privacy texts (every *UsageDescription).
LOCALIZED_KEYS = NAME_KEYS + ("NSHumanReadableCopyright",)
# NW.js's stock identifier, which every unrenamed NW.js on a Mac shares, and
# the project's placeholder, which stands for "not set" (cmake/Info.plist.in).
NWJS_IDENTIFIER = "io.nwjs.nwjs"
PLACEHOLDER_IDENTIFIER = "com.example.nuvradevtools"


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


def is_nwjs_identifier(value):
    """Whether `value` is NW.js's stock identifier or one of its nested
    bundles' (io.nwjs.nwjs.helper...): the one rule for both."""
    return value == NWJS_IDENTIFIER or value.startswith(NWJS_IDENTIFIER + ".")


def check_given_identifier(given):
    if is_nwjs_identifier(given):
        raise BundleError(f"--identifier {given} is NW.js's own: the application would share its identity with "
                          "every NW.js on the Mac")


def identifier(bundle, project, given):
    """The bundle's identifier: the one given (--identifier), else the
    project's when it was set (not the placeholder), else the bundle's own;
    never NW.js's stock one or a nested one of its."""
    if given:
        check_given_identifier(given)
    chosen = given or None
    if chosen is None and project.get(IDENTIFIER_KEY, PLACEHOLDER_IDENTIFIER) != PLACEHOLDER_IDENTIFIER:
        chosen = project[IDENTIFIER_KEY]
    if chosen is None:
        chosen = bundle.get(IDENTIFIER_KEY)
    if not isinstance(chosen, str) or is_nwjs_identifier(chosen):
        raise BundleError(
            f"the bundle's {IDENTIFIER_KEY} is {chosen or 'missing'}, NW.js's own: the application would share "
            "its identity with every NW.js on the Mac; give it its own with --identifier com.yourcompany.product "
            "(or -DNUVRA_BUNDLE_IDENTIFIER=com.yourcompany.product for the build)")
    return chosen


def url_schemes(url_types):
    return [scheme for entry in url_types if isinstance(entry, dict)
            for scheme in entry.get("CFBundleURLSchemes", [])]


@dataclasses.dataclass(frozen=True)
class Product:
    """What the product says of itself, as given on the command line; None
    where the project's Info.plist or the package decides."""

    identifier: Optional[str] = None
    name: Optional[str] = None
    version: Optional[str] = None
    camera_usage: Optional[str] = None
    microphone_usage: Optional[str] = None


# The most read of any one file of a downloaded bundle: a real one is a few
# KiB (the launcher reads package.json to the same limit).
READ_LIMIT = 8 << 20


def file_kind(mode):
    for test, kind in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "an unknown kind of file"


def read_regular_file(path, limit=READ_LIMIT):
    """The bytes of the regular file at `path` (links followed), at most
    `limit` of them. Anything else is refused at once with its reason, never
    read without end or waited for: a link to nothing, a FIFO, a device, a
    file larger than the limit, one whose read fails."""
    if os.path.islink(path) and not os.path.exists(path):
        raise BundleError(f"{path}: a link to nothing ({os.readlink(path)})")
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as error:
        raise BundleError(f"{path}: can't be read ({error.strerror})")
    with os.fdopen(descriptor, "rb") as file:
        mode = os.fstat(descriptor).st_mode
        if not stat.S_ISREG(mode):
            raise BundleError(f"{path}: not a regular file: {file_kind(mode)}")
        try:
            data = file.read(limit + 1)
        except OSError as error:
            raise BundleError(f"{path}: can't be read ({error.strerror})")
    if len(data) > limit:
        raise BundleError(f"{path}: larger than {limit} bytes")
    return data


def package_version(app):
    """The app package's package.json version, or None when it has none. A
    package.json that is there and can't be read is refused."""
    path = os.path.join(app, PACKAGE_MANIFEST)
    if not os.path.lexists(path):
        return None
    try:
        version = json.loads(read_regular_file(path)).get("version")
    except BundleError as error:
        raise BundleError(f"{error}; give the product's version with --version 1.2.3")
    except (ValueError, AttributeError):
        return None
    return version if isinstance(version, str) and version else None


def bundle_version(app, given):
    """The product's version as macOS reads one: the leading numbers (at
    most three) of the version given, else of the package's."""
    version = given or package_version(app)
    if version is None:
        raise BundleError(f"no version for the product: {os.path.join(app, PACKAGE_MANIFEST)} has none; "
                          "give it with --version 1.2.3 (the framework's own is never the product's)")
    numbers = re.match(r"\d+(\.\d+){0,2}", version)
    if numbers is None:
        raise BundleError(f"the version {version!r} does not begin with a number, as macOS's versions do")
    return numbers.group(0)


def usage_text(merged, key, given, option):
    text = given if given is not None else merged.get(key)
    if not isinstance(text, str) or not text.strip():
        raise BundleError(f"the merged Info.plist has no {key}: macOS ends a process that uses the device "
                          f"without one; give it with {option} TEXT")
    return text


def merged_info(app, bundle, project, product):
    """The bundle's keys, in their order and with their values, except the
    ones the launcher and the product decide; the project's keys the bundle
    lacks are added after them. The launcher handles no URL event: the
    bundle's URL types go (a link opened with the application would be
    dropped without a word, and it would offer itself as a web browser),
    and so do NW.js's other browser keys."""
    merged = dict(bundle)
    for key in DROPPED_KEYS:
        merged.pop(key, None)
    merged[EXECUTABLE_KEY] = project[EXECUTABLE_KEY]
    merged[IDENTIFIER_KEY] = identifier(bundle, project, product.identifier)
    for key in NAME_KEYS:
        name = product.name or project.get(key)
        if name:
            merged[key] = name
    version = bundle_version(app, product.version)
    for key in VERSION_KEYS:
        merged[key] = version
    if DOCUMENT_TYPES_KEY in project:
        merged[DOCUMENT_TYPES_KEY] = project[DOCUMENT_TYPES_KEY]
    if MINIMUM_SYSTEM_KEY in bundle and MINIMUM_SYSTEM_KEY in project:
        merged[MINIMUM_SYSTEM_KEY] = max(bundle[MINIMUM_SYSTEM_KEY], project[MINIMUM_SYSTEM_KEY],
                                         key=system_version)
    for key, value in project.items():
        if key not in DROPPED_KEYS:
            merged.setdefault(key, value)
    merged[CAMERA_KEY] = usage_text(merged, CAMERA_KEY, product.camera_usage, "--camera-usage")
    merged[MICROPHONE_KEY] = usage_text(merged, MICROPHONE_KEY, product.microphone_usage, "--microphone-usage")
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


def replace_file(path, data):
    """Written beside the original and renamed over it: an interrupted run
    leaves the file whole."""
    temporary = path + ".merging"
    try:
        with open(temporary, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except OSError as error:
        raise BundleError(f"{path}: can't be written ({error.strerror})")


def nested_identifier(value, product_identifier):
    """A nested bundle's identifier with NW.js's prefix made the product's,
    or None when it has none."""
    if isinstance(value, str) and is_nwjs_identifier(value):
        return product_identifier + value[len(NWJS_IDENTIFIER):]
    return None


def nested_info_plists(app):
    """Every Info.plist of a bundle nested in APP, symbolic links not
    followed (a framework's Resources link leads to its Versions)."""
    outer = os.path.join(app, "Contents", "Info.plist")
    for folder, _, names in os.walk(os.path.join(app, "Contents")):
        path = os.path.join(folder, "Info.plist")
        if "Info.plist" in names and path != outer and not os.path.islink(path):
            yield path


# One statement of a strings file: "KEY" = "VALUE"; (or an unquoted word),
# with the comments and white space before it.
STRING = r'"(?:[^"\\]|\\.)*"'
WORD = r"[A-Za-z0-9_.$:/-]+"
FILLER = r"(?:\s|/\*.*?\*/|//[^\n]*)*"
STATEMENT = re.compile(rf"({FILLER})({STRING}|{WORD}){FILLER}={FILLER}(?:{STRING}|{WORD}){FILLER};", re.S)
TRAILER = re.compile(rf"{FILLER}\Z", re.S)
ENCODINGS = ((codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_LE, "utf-16-le"), (codecs.BOM_UTF16_BE, "utf-16-be"))


def decode_strings(path, data):
    """The text of a strings file and how to write it back: its BOM and
    encoding (UTF-16 as Chromium writes, or UTF-8)."""
    bom, encoding = next(((bom, encoding) for bom, encoding in ENCODINGS if data.startswith(bom)),
                         (b"", "utf-8"))
    try:
        return data[len(bom):].decode(encoding), bom, encoding
    except UnicodeDecodeError:
        raise BundleError(f"{path}: a strings file neither UTF-8 nor UTF-16 with its byte-order mark")


def cleared_strings(path, text):
    """TEXT without the statements of LOCALIZED_KEYS and *UsageDescription
    keys, everything else as it was."""
    kept, position = [], 0
    while True:
        match = STATEMENT.match(text, position)
        if match is None:
            break
        key = match.group(2).strip('"')
        if key in LOCALIZED_KEYS or key.endswith("UsageDescription"):
            kept.append(match.group(1))
        else:
            kept.append(match.group(0))
        position = match.end()
    if not TRAILER.match(text, position):
        raise BundleError(f"{path}: not a readable strings file (at character {position})")
    return "".join(kept) + text[position:]


def localized_strings(app):
    resources = os.path.join(app, "Contents", "Resources")
    try:
        names = sorted(os.listdir(resources))
    except OSError:
        return []
    paths = [os.path.join(resources, name, "InfoPlist.strings") for name in names if name.endswith(".lproj")]
    # A link to nothing counts: it is refused when read, as anything else
    # that is there and is no readable regular file.
    return [path for path in paths if os.path.lexists(path)]


def identify(app, project_path, product, check=False):
    """Everything is read and worked out before the first file is written."""
    bundle_path = os.path.join(app, "Contents", "Info.plist")
    bundle, bundle_format = read_plist(bundle_path)
    project, _ = read_plist(project_path)
    if EXECUTABLE_KEY not in project:
        raise BundleError(f"{project_path} has no {EXECUTABLE_KEY}")
    merged = merged_info(app, bundle, project, product)
    writes = [(bundle_path, plistlib.dumps(merged, fmt=bundle_format, sort_keys=False))]
    removed_schemes = url_schemes(bundle.get(URL_TYPES_KEY, []))
    removed_keys = [key for key in REMOVED_KEYS if key in bundle]
    renamed = 0
    for path in nested_info_plists(app):
        info, file_format = read_plist(path)
        new_identifier = nested_identifier(info.get(IDENTIFIER_KEY), merged[IDENTIFIER_KEY])
        if new_identifier is not None:
            info[IDENTIFIER_KEY] = new_identifier
            writes.append((path, plistlib.dumps(info, fmt=file_format, sort_keys=False)))
            renamed += 1
    cleared = 0
    for path in localized_strings(app):
        data = read_regular_file(path)
        text, bom, encoding = decode_strings(path, data)
        new_text = cleared_strings(path, text)
        if new_text != text:
            writes.append((path, bom + new_text.encode(encoding)))
            cleared += 1
    if check:
        return
    for path, data in writes:
        replace_file(path, data)
    if removed_schemes:
        print(f"removed the URL types the launcher can't handle: {', '.join(removed_schemes)}", file=sys.stderr)
    if removed_keys:
        print(f"removed NW.js's keys the product does not use: {', '.join(removed_keys)}", file=sys.stderr)
    if renamed:
        print(f"gave {renamed} nested bundles identifiers of {merged[IDENTIFIER_KEY]} instead of {NWJS_IDENTIFIER}",
              file=sys.stderr)
    if cleared:
        print(f"cleared the framework's names, copyright and privacy texts from {cleared} localized "
              "InfoPlist.strings", file=sys.stderr)


# Folders that codesign treats as bundles of their own.
BUNDLE_SUFFIXES = (".app", ".framework", ".xpc", ".appex", ".plugin")
MACHO_MAGICS = {
    bytes.fromhex(magic)
    for magic in ("feedface", "feedfacf", "cefaedfe", "cffaedfe", "cafebabe", "bebafeca")
}


def is_macho(path):
    """Whether `path` is a regular file that begins as Mach-O code does; a
    FIFO or a device (a downloaded bundle may hold one) is never opened."""
    if not os.path.isfile(path):
        return False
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


def signing_plan(app):
    return [(entitlements_kind(app, path), path) for path in signing_order(app)]


def arguments(argv):
    parser = argparse.ArgumentParser(prog=os.path.basename(argv[0]), description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    identifying = commands.add_parser("identify")
    identifying.add_argument("app")
    identifying.add_argument("project_plist")
    identifying.add_argument("--check", action="store_true")
    for option in ("identifier", "name", "version", "camera-usage", "microphone-usage"):
        identifying.add_argument("--" + option)
    checking = commands.add_parser("check-identifier")
    checking.add_argument("identifier")
    planning = commands.add_parser("signing-plan")
    planning.add_argument("app")
    reading = commands.add_parser("value")
    reading.add_argument("plist")
    reading.add_argument("key")
    return parser.parse_args(argv[1:])


def main(argv):
    options = arguments(argv)
    try:
        if options.command == "value":
            info, _ = read_plist(options.plist)
            if options.key not in info:
                raise BundleError(f"{options.plist} has no {options.key}")
            print(info[options.key])
            return 0
        if options.command == "check-identifier":
            check_given_identifier(options.identifier)
            return 0
        app = os.path.abspath(options.app)
        if options.command == "identify":
            product = Product(options.identifier, options.name, options.version, options.camera_usage,
                              options.microphone_usage)
            identify(app, options.project_plist, product, options.check)
        else:
            sys.stdout.write("".join(f"{kind}\0{path}\0" for kind, path in signing_plan(app)))
    except BundleError as error:
        print(f"{os.path.basename(argv[0])}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
