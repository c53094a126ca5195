#!/usr/bin/env python3
"""Stand-ins for the Apple tools scripts/macos-build.sh runs, so that its
real path (--cross --run-tools) runs here: codesign, xattr, plutil, ditto,
hdiutil, xcrun (notarytool, stapler), spctl and security, each a link to
this file. Each keeps the contract the script and tests/macos/read_back.py
rely on, and no more: which stream each line goes to, what it prints, its
exit status on success and on each failure the script handles. Where each
comes from is said beside it (Apple's manual pages, and
shared/research/macos.md sections 11 to 14).

Every call is recorded, one shell-quoted line, in $STAND_IN_RECORD when set.
State (the keychain's identities, notarizations, failure counters) lives in
$STAND_IN_STATE. Failures are asked for in $STAND_IN_FAIL, entries
separated by ";":
  codesign=TEXT       codesign fails to sign a path that holds TEXT
  hdiutil-busy=N      hdiutil create fails "Resource busy" its first N times
  notarization=STATUS notarytool submit's verdict (Accepted otherwise)
  keychain=empty      security lists no identity
Signatures are kept where codesign keeps its own: a bundle's in
_CodeSignature/CodeResources, a file's appended to it (codesign writes into
the file); here as JSON, with a digest of what was signed.
"""

import hashlib
import json
import os
import plistlib
import shlex
import shutil
import sys
import tarfile

TRAILER = b"\n#stand-in codesign signature: "
# The keychain's identities: security find-identity's listing.
IDENTITIES = (("0123456789ABCDEF0123456789ABCDEF01234567", "Developer ID Application: Example Team (EXAMPLE123)"),
              ("89ABCDEF0123456789ABCDEF0123456789ABCDEF", "Apple Development: Example Person (PERSON1234)"))


def failures():
    asked = {}
    for entry in os.environ.get("STAND_IN_FAIL", "").split(";"):
        if "=" in entry:
            key, value = entry.split("=", 1)
            asked[key] = value
    return asked


def state_path(name):
    folder = os.environ.get("STAND_IN_STATE") or os.path.join(os.environ.get("TMPDIR", "/tmp"), "stand-in-state")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def record(tool, arguments):
    path = os.environ.get("STAND_IN_RECORD")
    if path:
        with open(path, "a") as file:
            file.write(" ".join(shlex.quote(word) for word in [tool, *arguments]) + "\n")


def error(text, status=1):
    print(text, file=sys.stderr)
    return status


# codesign(1): "-s IDENTITY" signs, "-d" displays, "--verify" checks.

def is_bundle(path):
    return os.path.isdir(path)


def bundle_record_path(path):
    contents = os.path.join(path, "Contents")
    return os.path.join(contents if os.path.isdir(contents) else path, "_CodeSignature", "CodeResources")


def bundle_digest(path):
    """Every file below the bundle but its own signature, by path and
    content (links by target): what codesign seals."""
    own = bundle_record_path(path)
    digest = hashlib.sha256()
    for folder, folders, names in os.walk(path):
        folders.sort()
        for name in sorted(names + [f for f in folders if os.path.islink(os.path.join(folder, f))]):
            file = os.path.join(folder, name)
            if file == own:
                continue
            digest.update(os.path.relpath(file, path).encode() + b"\0")
            if os.path.islink(file):
                digest.update(b"link:" + os.readlink(file).encode())
            else:
                with open(file, "rb") as handle:
                    digest.update(handle.read())
    return digest.hexdigest()


def file_parts(path):
    """A file's content before its signature, and the signature, if any."""
    with open(path, "rb") as handle:
        data = handle.read()
    at = data.rfind(TRAILER)
    try:
        return data[:at], json.loads(data[at + len(TRAILER):].decode())
    except ValueError:  # none, or one of a file inside (an image), not at the end
        return data, None


def signature_of(path):
    if is_bundle(path):
        try:
            with open(bundle_record_path(path)) as handle:
                return json.load(handle)
        except (OSError, ValueError):
            return None
    return file_parts(path)[1]


def bundle_identifier(path):
    for relative in ("Contents/Info.plist", "Resources/Info.plist", "Versions/Current/Resources/Info.plist"):
        try:
            with open(os.path.join(path, relative), "rb") as handle:
                identifier = plistlib.load(handle).get("CFBundleIdentifier")
        except (OSError, ValueError, plistlib.InvalidFileException):
            continue
        if identifier:
            return identifier
    return os.path.basename(path)


def listed_identity(wanted):
    """The identity codesign -s WANTED takes: its full name, its SHA-1 or a
    unique part of its name (macos.md section 14), or None."""
    listed = [] if failures().get("keychain") == "empty" else IDENTITIES
    exact = [name for digest, name in listed if wanted.upper() == digest or wanted == name]
    if exact:
        return exact[0]
    partial = [name for _, name in listed if wanted in name]
    return partial[0] if len(partial) == 1 else None


def unsigned_inside(path, covered=None):
    """Nested code (a nested bundle, a file that begins as Mach-O does) with
    no signature, but `covered`, which the bundle's own signing signs:
    codesign stops at the first one (macos.md section 10)."""
    covered = os.path.realpath(covered) if covered else None
    for folder, folders, names in os.walk(path):
        for name in sorted(folders):
            nested = os.path.join(folder, name)
            if name.endswith((".app", ".framework", ".xpc")) and not os.path.islink(nested):
                if signature_of(nested) is None:
                    return nested
        for name in sorted(names):
            nested = os.path.join(folder, name)
            if os.path.islink(nested) or not os.path.isfile(nested) or os.path.realpath(nested) == covered:
                continue
            with open(nested, "rb") as handle:
                magic = handle.read(4)
            if magic in (b"\xcf\xfa\xed\xfe", b"\xca\xfe\xba\xbe") and file_parts(nested)[1] is None:
                return nested
    return None


def main_executable(path):
    """The executable a bundle's signature covers: codesign signs it with
    the bundle."""
    if path.endswith(".framework"):
        return os.path.join(path, "Versions", "Current", os.path.basename(path)[: -len(".framework")])
    try:
        with open(os.path.join(path, "Contents", "Info.plist"), "rb") as handle:
            name = plistlib.load(handle).get("CFBundleExecutable")
    except (OSError, ValueError, plistlib.InvalidFileException):
        name = None
    return os.path.join(path, "Contents", "MacOS", name) if name else None


def sign_file(path, signature):
    content, _ = file_parts(path)
    signature = dict(signature, digest=hashlib.sha256(content).hexdigest())
    with open(path, "wb") as handle:
        handle.write(content + TRAILER + json.dumps(signature).encode())


def codesign_sign(options, path):
    identity = options["-s"]
    name = identity if identity == "-" else listed_identity(identity)
    if name is None:
        return error(f"{identity}: no identity found")
    if not os.path.lexists(path):
        return error(f"{path}: No such file or directory")
    if failures().get("codesign") and failures()["codesign"] in path:
        return error(f"{path}: errSecInternalComponent")
    executable = main_executable(path) if is_bundle(path) else None
    if is_bundle(path):
        unsigned = unsigned_inside(path, executable)
        if unsigned is not None:
            return error(f"{path}: code object is not signed at all\nIn subcomponent: {unsigned}")
    entitlements = None
    if "--entitlements" in options:
        with open(options["--entitlements"], "rb") as handle:
            entitlements = handle.read().decode()
    flags = "adhoc" if identity == "-" else ""
    if "runtime" in options.get("--options", ""):
        flags = ",".join(filter(None, [flags, "runtime"]))
    signature = {"authority": name, "flags": flags, "identifier": bundle_identifier(path) if is_bundle(path)
                 else os.path.basename(path), "entitlements": entitlements, "timestamp": "--timestamp" in options}
    if signature_of(path) is not None:
        print(f"{path}: replacing existing signature", file=sys.stderr)
    if is_bundle(path):
        if executable is not None and os.path.isfile(executable):
            sign_file(executable, signature)
        record_path = bundle_record_path(path)
        os.makedirs(os.path.dirname(record_path), exist_ok=True)
        signature["digest"] = bundle_digest(path)
        with open(record_path, "w") as handle:
            json.dump(signature, handle)
    else:
        sign_file(path, signature)
    return 0


def verify_one(path):
    signature = signature_of(path)
    if signature is None:
        return f"{path}: code object is not signed at all"
    digest = bundle_digest(path) if is_bundle(path) else hashlib.sha256(file_parts(path)[0]).hexdigest()
    if digest != signature["digest"]:
        return f"{path}: a sealed resource is missing or invalid"
    return None


def codesign_verify(options, path):
    # --verbose=2 reports on standard error; a failure exits 1.
    if not os.path.lexists(path):
        return error(f"{path}: No such file or directory")
    problem = verify_one(path)
    if problem is None and "--deep" in options and is_bundle(path):
        unsigned = unsigned_inside(path)
        if unsigned is not None:
            problem = f"{path}: code object is not signed at all\nIn subcomponent: {unsigned}"
    if problem:
        return error(problem)
    print(f"{path}: valid on disk\n{path}: satisfies its Designated Requirement", file=sys.stderr)
    return 0


def codesign_display(options, path):
    # -dv writes everything on standard error; --entitlements - --xml writes
    # the XML on standard output and "Executable=PATH" on standard error
    # (macos.md section 14).
    signature = signature_of(path)
    if signature is None:
        return error(f"{path}: code object is not signed at all")
    print(f"Executable={path}", file=sys.stderr)
    if options.get("--entitlements") == "-":
        if signature["entitlements"]:
            sys.stdout.write(signature["entitlements"])
        return 0
    flags = {"adhoc": "0x2(adhoc)", "runtime": "0x10000(runtime)", "adhoc,runtime": "0x10002(adhoc,runtime)",
             "": "0x0(none)"}[signature["flags"]]
    authority = "Signature=adhoc" if signature["authority"] == "-" else f"Authority={signature['authority']}"
    print(f"Identifier={signature['identifier']}\nFormat=Mach-O\nCodeDirectory v=20500 size=1 flags={flags} "
          f"hashes=1+0 location=embedded\n{authority}\nTeamIdentifier=not set", file=sys.stderr)
    return 0


def codesign(arguments):
    options, paths, words = {}, [], list(arguments)
    while words:
        word = words.pop(0)
        if word in ("-s", "--entitlements", "--options"):
            options[word] = words.pop(0)
        elif word.startswith("-"):
            options[word.split("=")[0]] = word
        else:
            paths.append(word)
    if len(paths) != 1:
        return error("codesign: one path, please", 2)
    if "--verify" in options:
        return codesign_verify(options, paths[0])
    if "-d" in options or "-dv" in options:
        return codesign_display(options, paths[0])
    if "-s" in options:
        return codesign_sign(options, paths[0])
    return error("codesign: nothing to do", 2)


def xattr(arguments):
    # xattr(1): -dr NAME PATH and -cr PATH exit 0 whether or not a file had
    # an attribute (macos.md section 14); they print nothing.
    if arguments[:1] in (["-dr"], ["-cr"]) and os.path.exists(arguments[-1]):
        return 0
    return error(f"xattr: [Errno 2] No such file: {arguments[-1] if arguments else ''}")


def plutil(arguments):
    # plutil(1): -lint -s is silent when the file is a property list, and
    # says what is wrong and exits 1 otherwise.
    path = arguments[-1]
    try:
        with open(path, "rb") as handle:
            plistlib.load(handle)
    except (OSError, ValueError, plistlib.InvalidFileException) as problem:
        print(f"{path}: {problem}")
        return 1
    return 0


def ditto(arguments):
    # ditto(1): "-c -k --keepParent SRC ZIP" zips SRC with its own folder;
    # "SRC DST" copies the tree, links as links. Silent.
    if arguments[:3] == ["-c", "-k", "--keepParent"]:
        source, archive = arguments[3:]
        parent = os.path.dirname(os.path.abspath(source))
        shutil.make_archive(archive[: -len(".zip")], "zip", parent, os.path.basename(source))
        return 0
    source, destination = arguments
    shutil.copytree(source, destination, symlinks=True)
    return 0


def hdiutil(arguments):
    # hdiutil(1): create prints "created: PATH" on standard output (macos.md
    # section 14); hosted runners' fails at random with "hdiutil: create
    # failed - Resource busy" (section 13). The image is a tar of the folder
    # here, which attach unpacks at the mount point and detach takes away.
    verb, rest = arguments[0], arguments[1:]
    if verb == "create":
        busy = int(failures().get("hdiutil-busy", "0"))
        counter = state_path("hdiutil-busy")
        tried = int(open(counter).read()) if os.path.exists(counter) else 0
        if tried < busy:
            with open(counter, "w") as handle:
                handle.write(str(tried + 1))
            return error("hdiutil: create failed - Resource busy")
        folder, image = rest[rest.index("-srcfolder") + 1], rest[-1]
        if os.path.exists(image) and "-ov" not in rest:
            return error(f"hdiutil: create failed - File exists")
        with tarfile.open(image, "w") as archive:
            for name in sorted(os.listdir(folder)):
                archive.add(os.path.join(folder, name), arcname=name)
        print(f"created: {image}")
        return 0
    if verb == "attach":
        mount, image = rest[rest.index("-mountpoint") + 1], rest[-1]
        os.makedirs(mount, exist_ok=True)
        with tarfile.open(image) as archive:
            try:  # the /Applications link is absolute, which the "data" filter refuses
                archive.extractall(mount, filter="fully_trusted")
            except TypeError:
                archive.extractall(mount)
        print(f"/dev/disk9s1\tApple_HFS\t{mount}")
        return 0
    if verb == "detach":
        shutil.rmtree(rest[0])
        print(f'"disk9" ejected.')
        return 0
    return error(f"hdiutil: unknown verb {verb}")


def notarytool(arguments):
    # notarytool: "submit --wait --output-format json" prints its JSON on
    # standard output and exits 0 for any verdict, Invalid included; a
    # profile nobody stored fails (macos.md sections 11 and 12).
    verb = arguments[0]
    profile = arguments[arguments.index("--keychain-profile") + 1] if "--keychain-profile" in arguments else ""
    if profile != "example-profile":
        return error(f'Error: No Keychain password item found for profile: {profile}')
    if verb == "history":
        print("Successfully received submission history.")
        return 0
    if verb == "submit":
        status = failures().get("notarization", "Accepted")
        with open(state_path("notarized"), "a") as handle:
            if status == "Accepted":
                handle.write(os.path.abspath(arguments[1]) + "\n")
        print(json.dumps({"id": "2a4c6e8f-0000-4000-8000-000000000001", "status": status,
                          "message": f"Processing complete"}))
        return 0
    if verb == "log":
        print(json.dumps({"status": failures().get("notarization", "Accepted"), "issues": []}))
        return 0
    return error(f"notarytool: unknown command {verb}")


def stapler(arguments):
    # stapler: "staple" prints "Processing: PATH" and "The staple and
    # validate action worked!" (macos.md section 14); without a ticket it
    # fails. Tickets exist for what was notarized (the zip stands for the
    # bundle it holds).
    verb, path = arguments[0], arguments[-1]
    notarized = open(state_path("notarized")).read().split("\n") if os.path.exists(state_path("notarized")) else []
    name = os.path.splitext(os.path.basename(path))[0]
    if not any(os.path.splitext(os.path.basename(entry))[0] == name for entry in notarized if entry):
        print(f"Processing: {path}")
        return error(f"CloudKit query for {os.path.basename(path)} failed due to \"Record not found\".\n"
                     "The staple and validate action failed! Error 65.", 65)
    print(f"Processing: {path}")
    print("The staple and validate action worked!" if verb == "staple" else "The validate action worked!")
    return 0


def xcrun(arguments):
    tools = {"notarytool": notarytool, "stapler": stapler}
    if not arguments or arguments[0] not in tools:
        return error(f"xcrun: error: unable to find utility \"{arguments[0] if arguments else ''}\"")
    return tools[arguments[0]](arguments[1:])


def spctl(arguments):
    # spctl(8): the assessment on standard error; 0 accepted, 3 rejected
    # (an ad-hoc or unnotarized signature).
    path = arguments[-1]
    signature = signature_of(path) if os.path.exists(path) else None
    notarized = os.path.exists(state_path("notarized")) and any(
        os.path.splitext(os.path.basename(line))[0] == os.path.splitext(os.path.basename(path))[0]
        for line in open(state_path("notarized")).read().split("\n") if line)
    if signature is None or signature["authority"] == "-":
        return error(f"{path}: rejected\nsource=no usable signature", 3)
    if not notarized:
        return error(f"{path}: rejected\nsource=Unnotarized Developer ID", 3)
    print(f"{path}: accepted\nsource=Notarized Developer ID", file=sys.stderr)
    return 0


def security(arguments):
    # security(1): find-identity -v -p codesigning lists '  1) SHA1 "NAME"'
    # and then '     N valid identities found' on standard output.
    if arguments[:1] != ["find-identity"]:
        return error(f"security: unknown command {arguments[:1]}")
    listed = [] if failures().get("keychain") == "empty" else IDENTITIES
    for number, (digest, name) in enumerate(listed, 1):
        print(f'  {number}) {digest} "{name}"')
    print(f"     {len(listed)} valid identities found")
    return 0


TOOLS = {"codesign": codesign, "xattr": xattr, "plutil": plutil, "ditto": ditto, "hdiutil": hdiutil,
         "xcrun": xcrun, "spctl": spctl, "security": security}


def main(argv):
    tool = os.path.basename(argv[0])
    record(tool, argv[1:])
    return TOOLS[tool](argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
