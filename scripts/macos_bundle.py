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
import tempfile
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
# The usage texts Chromium's build writes into every language's
# InfoPlist.strings; the project's template gives the product's for each.
USAGE_KEYS = ("NSBluetoothAlwaysUsageDescription", "NSBluetoothPeripheralUsageDescription", CAMERA_KEY,
              "NSLocalNetworkUsageDescription", "NSLocationUsageDescription", MICROPHONE_KEY,
              "NSWebBrowserPublicKeyCredentialUsageDescription")
COPYRIGHT_KEY = "NSHumanReadableCopyright"
GET_INFO_KEY = "CFBundleGetInfoString"
ICON_FILE_KEY = "CFBundleIconFile"
ICON_NAME_KEY = "CFBundleIconName"
# The creator code, "????" (none) unless the product names its own: every
# Chromium-based bundle says Cr24, in Info.plist and in Contents/PkgInfo.
SIGNATURE_KEY = "CFBundleSignature"
NO_CREATOR = "????"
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
# framework's name, copyright and Get Info text; a usage text goes where the
# product gives its own, which then applies in every language.
LOCALIZED_KEYS = NAME_KEYS + (COPYRIGHT_KEY, GET_INFO_KEY)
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
    copyright: Optional[str] = None
    icon: Optional[str] = None  # an .icns file

    def texts(self):
        """Each text given, with its option."""
        return [("--" + field.name.replace("_", "-"), getattr(self, field.name))
                for field in dataclasses.fields(self) if getattr(self, field.name) is not None]


def checked_text(option, text):
    """`text` as a property list can hold it, or why not: no control
    character, UTF-8 (an argument that is not arrives with surrogates)."""
    if not isinstance(text, str):
        raise BundleError(f"{option} {text!r} is not a text")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise BundleError(f"{option} {text.encode('utf-8', 'surrogateescape')!r} is not UTF-8")
    control = next((char for char in text if ord(char) < 32 or ord(char) == 127), None)
    if control is not None:
        raise BundleError(f"{option} {text!r} holds a control character ({ord(control):#04x})")
    return text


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
    if version is not None and not isinstance(version, str):
        raise BundleError(f"{path}: its version {version!r} is not a text; give the product's version with "
                          "--version 1.2.3")
    return version or None


def bundle_version(app, given):
    """The product's version as macOS reads one: the leading numbers (at
    most three) of the version given, else of the package's."""
    version = given or package_version(app)
    if version is None:
        raise BundleError(f"no version for the product: {os.path.join(app, PACKAGE_MANIFEST)} has none; "
                          "give it with --version 1.2.3 (the framework's own is never the product's)")
    # ASCII digits only: Python's \d takes any script's.
    numbers = re.match(r"[0-9]+(\.[0-9]+){0,2}", version)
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
    name = merged.get(NAME_KEYS[0], "")
    # The framework's usage texts in Info.plist name it; the product's win.
    framework = framework_name(bundle)
    for key in [key for key in merged if key.endswith("UsageDescription")]:
        merged[key] = project.get(key, renamed(merged[key], framework, name))
    merged[CAMERA_KEY] = usage_text(merged, CAMERA_KEY, product.camera_usage, "--camera-usage")
    merged[MICROPHONE_KEY] = usage_text(merged, MICROPHONE_KEY, product.microphone_usage, "--microphone-usage")
    copyright_text = product.copyright or project.get(COPYRIGHT_KEY)
    if copyright_text:
        merged[COPYRIGHT_KEY] = copyright_text
    else:
        merged.pop(COPYRIGHT_KEY, None)  # the framework's is not the product's
    merged[GET_INFO_KEY] = f"{name} {version}" + (f", {copyright_text}" if copyright_text else "")
    merged[SIGNATURE_KEY] = creator_code(project)
    if product.icon:
        # The named icon (an asset catalog's) wins over the file: the
        # product's file alone.
        merged.pop(ICON_NAME_KEY, None)
        merged.setdefault(ICON_FILE_KEY, "app.icns")
    return merged


def framework_name(bundle):
    """The name the framework calls itself by in its texts ("nwjs")."""
    value = bundle.get(NAME_KEYS[0])
    return value if isinstance(value, str) and value else None


def renamed(text, framework, product_name):
    """`text` with the framework's name, as a word, the product's."""
    if not isinstance(text, str) or not framework or not product_name:
        return text
    return re.sub(rf"(?<![\w-]){re.escape(framework)}(?![\w-])", lambda _: product_name, text)


def creator_code(project):
    code = project.get(SIGNATURE_KEY, NO_CREATOR)
    if not isinstance(code, str) or len(code) != 4 or not all(32 < ord(char) < 127 for char in code):
        raise BundleError(f"the project's {SIGNATURE_KEY} {code!r} is no creator code: four printable ASCII "
                          "characters, or ???? for none")
    return code


def read_plist(path):
    data = read_regular_file(path)
    try:
        value = plistlib.loads(data)
    except (plistlib.InvalidFileException, ValueError, ExpatError) as error:
        raise BundleError(f"{path}: not a readable property list ({error})")
    if not isinstance(value, dict):
        raise BundleError(f"{path}: a property list, but not a dictionary")
    file_format = plistlib.FMT_BINARY if data.startswith(b"bplist") else plistlib.FMT_XML
    return value, file_format


def write_file(path, data, mode=0o644):
    """Written under a fresh name beside `path`, created exclusively and
    without following a link, then renamed over it: an interrupted run
    leaves the file whole, and a link planted at a name the install writes
    is never written through (nor is one at `path`: the rename replaces it)."""
    descriptor, temporary = tempfile.mkstemp(prefix=".identify-", dir=os.path.dirname(path))
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def inside(app, path):
    """Whether the folder `path` lies in resolves inside the bundle: no link
    on the way leads out of it."""
    root = os.path.realpath(app)
    return os.path.realpath(os.path.dirname(path)).startswith(root + os.sep)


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
STATEMENT = re.compile(rf"({FILLER})({STRING}|{WORD})({FILLER}={FILLER})({STRING}|{WORD})({FILLER};)", re.S)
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


def escaped(text):
    """`text` as it stands between a strings file's quotes."""
    return text.replace("\\", "\\\\").replace('"', '\\"')


def localized_strings_text(path, text, product_keys, framework, product_name):
    """TEXT as the product's: without the statements of LOCALIZED_KEYS and of
    the usage keys the product gives a text for (its own then applies in
    every language); every other usage text kept in its translation, the
    framework's name the product's. Returns the text and the usage keys kept
    that are none of USAGE_KEYS."""
    kept, unknown, position = [], [], 0
    while True:
        match = STATEMENT.match(text, position)
        if match is None:
            break
        before, key_text, equals, value, end = match.groups()
        key = key_text.strip('"')
        if key in LOCALIZED_KEYS or key in product_keys:
            kept.append(before)
        elif key.endswith("UsageDescription"):
            if key not in USAGE_KEYS and key not in unknown:
                unknown.append(key)
            if value.startswith('"'):
                # As written, escapes and all: only the framework's name,
                # which holds none, is replaced.
                value = '"' + renamed(value[1:-1], framework, escaped(product_name)) + '"'
            kept.append(before + key_text + equals + value + end)
        else:
            kept.append(match.group(0))
        position = match.end()
    if not TRAILER.match(text, position):
        raise BundleError(f"{path}: not a readable strings file (at character {position})")
    return "".join(kept) + text[position:], unknown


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


def icon_data(path):
    """The .icns file `path`, checked as one: the "icns" magic, then the
    length of the whole file, big-endian."""
    data = read_regular_file(path)
    if len(data) < 8 or data[:4] != b"icns" or int.from_bytes(data[4:8], "big") != len(data):
        raise BundleError(f"--icon {path}: not an .icns icon (it begins with the bytes 'icns' and its length)")
    return data


def manifest_renames(app, identifier):
    """The managed-preferences manifest named after NW.js's identifier, a
    folder holding a file of the same name, renamed after the product's:
    (from, to) pairs, the inner files first."""
    resources = os.path.join(app, "Contents", "Resources")
    old_name, new_name = NWJS_IDENTIFIER + ".manifest", identifier + ".manifest"
    folder = os.path.join(resources, old_name)
    if not os.path.isdir(folder) or os.path.islink(folder):
        return []
    renames = [(os.path.join(inner, old_name), os.path.join(inner, new_name))
               for inner, _, names in os.walk(folder) if old_name in names]
    destination = os.path.join(resources, new_name)
    if os.path.lexists(destination):
        raise BundleError(f"{destination} is there already: the manifest {folder} can't take its name")
    return renames + [(folder, destination)]


def identify(app, project_path, product, check=False):
    """Everything is read, worked out and checked before the first change
    (the product's texts, every file read, every place written); each file
    is then replaced whole, in its own format and encoding."""
    for option, text in product.texts():
        checked_text(option, text)
    bundle_path = os.path.join(app, "Contents", "Info.plist")
    bundle, bundle_format = read_plist(bundle_path)
    project, _ = read_plist(project_path)
    if EXECUTABLE_KEY not in project:
        raise BundleError(f"{project_path} has no {EXECUTABLE_KEY}")
    merged = merged_info(app, bundle, project, product)
    try:
        writes = [(bundle_path, plistlib.dumps(merged, fmt=bundle_format, sort_keys=False))]
    except (TypeError, ValueError) as error:
        raise BundleError(f"the merged Info.plist can't be written as a property list ({error})")
    product_identifier, product_name = merged[IDENTIFIER_KEY], merged.get(NAME_KEYS[0], "")
    framework = framework_name(bundle)
    removed_schemes = url_schemes(bundle.get(URL_TYPES_KEY, []))
    removed_keys = [key for key in REMOVED_KEYS if key in bundle]
    renamed_identifiers = 0
    for path in nested_info_plists(app):
        info, file_format = read_plist(path)
        updated = dict(info)
        new_identifier = nested_identifier(info.get(IDENTIFIER_KEY), product_identifier)
        if new_identifier is not None:
            updated[IDENTIFIER_KEY] = new_identifier
            renamed_identifiers += 1
        # A helper's name shows in Activity Monitor and the privacy prompts;
        # its file keeps its name, by which the framework finds it.
        if path.endswith(os.path.join(".app", "Contents", "Info.plist")):
            for key in NAME_KEYS:
                if key in updated:
                    updated[key] = renamed(updated[key], framework, product_name)
        if updated != info:
            writes.append((path, plistlib.dumps(updated, fmt=file_format, sort_keys=False)))
    product_keys = {key for key in project if key.endswith("UsageDescription")}
    product_keys |= {key for key, given in ((CAMERA_KEY, product.camera_usage),
                                            (MICROPHONE_KEY, product.microphone_usage)) if given}
    cleared, unknown = 0, []
    for path in localized_strings(app):
        text, bom, encoding = decode_strings(path, read_regular_file(path))
        new_text, kept = localized_strings_text(path, text, product_keys, framework, product_name)
        unknown += [key for key in kept if key not in unknown]
        if new_text != text:
            writes.append((path, bom + new_text.encode(encoding)))
            cleared += 1
    writes.append((os.path.join(app, "Contents", "PkgInfo"), ("APPL" + merged[SIGNATURE_KEY]).encode()))
    if product.icon:
        # A file of Resources, whatever path a downloaded plist names.
        icon = os.path.basename(str(merged[ICON_FILE_KEY])) or "app.icns"
        icon += "" if os.path.splitext(icon)[1] else ".icns"
        writes.append((os.path.join(app, "Contents", "Resources", icon), icon_data(product.icon)))
    renames = manifest_renames(app, product_identifier)
    for path in [path for path, _ in writes] + [target for pair in renames for target in pair]:
        if not inside(app, path):
            raise BundleError(f"{path}: a link on the way leads out of the bundle, to "
                              f"{os.path.realpath(os.path.dirname(path))}: nothing was changed")
        if not os.access(os.path.dirname(path), os.W_OK):
            raise BundleError(f"{os.path.dirname(path)} is not writable: nothing was changed")
        if os.path.isdir(path) and not os.path.islink(path) and path not in [source for source, _ in renames]:
            raise BundleError(f"{path} is a folder: nothing was changed")
    if check:
        return
    changed = []
    for path, data in writes:
        try:
            mode = stat.S_IMODE(os.lstat(path).st_mode) if os.path.isfile(path) and not os.path.islink(path) \
                else 0o644
            write_file(path, data, mode)
        except OSError as error:
            raise BundleError(f"{path}: can't be written ({error.strerror}); changed before it: "
                              f"{', '.join(changed) or 'nothing'}")
        changed.append(path)
    for source, target in renames:
        try:
            os.rename(source, target)
        except OSError as error:
            raise BundleError(f"{source}: can't be renamed ({error.strerror}); changed before it: "
                              f"{', '.join(changed)}")
        changed.append(target)
    report = []
    if removed_schemes:
        report.append(f"removed the URL types the launcher can't handle: {', '.join(removed_schemes)}")
    if removed_keys:
        report.append(f"removed NW.js's keys the product does not use: {', '.join(removed_keys)}")
    if renamed_identifiers:
        report.append(f"gave {renamed_identifiers} nested bundles identifiers of {product_identifier} instead of "
                      f"{NWJS_IDENTIFIER}")
    if cleared:
        report.append(f"gave {cleared} localized InfoPlist.strings the product's name, copyright and usage texts")
    if unknown:
        report.append(f"kept the framework's usage texts for {', '.join(unknown)}, which the product does not "
                      f"declare, in every language with the framework's name replaced by {product_name}: give the "
                      "product's own in cmake/Info.plist.in")
    if renames:
        report.append(f"named the managed-preferences manifest {os.path.basename(renames[-1][1])}")
    if not product.icon:
        report.append(f"the bundle keeps NW.js's icon (Resources/{merged.get(ICON_FILE_KEY, 'app.icns')}): give "
                      "the product's with --icon FILE.icns")
    for line in report:
        print(line, file=sys.stderr)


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
    for option in ("identifier", "name", "version", "camera-usage", "microphone-usage", "copyright", "icon"):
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
                              options.microphone_usage, options.copyright, options.icon)
            identify(app, options.project_plist, product, options.check)
        else:
            sys.stdout.write("".join(f"{kind}\0{path}\0" for kind, path in signing_plan(app)))
    except BundleError as error:
        print(f"{os.path.basename(argv[0])}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
