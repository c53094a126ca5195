"""Reads back, on a Mac, what scripts/macos-build.sh signed: each piece's
signature flags and identifier (codesign -dv), the entitlements of each
kind (codesign -d --entitlements -), the whole bundle (codesign --verify
--deep --strict), and the disk image attached read-only (the bundle and
the /Applications link inside, the bundle's signature), then detached.

  read_back.py APP IMAGE IDENTIFIER [--entitlements KIND=FILE]...
      APP: the bundle, signed ad hoc; IMAGE: its disk image; IDENTIFIER:
      the bundle's identifier, which every nested bundle's begins with;
      --entitlements: a kind signed with FILE instead of the project's
      scripts/entitlements/KIND.plist (macos-build.sh's option).
Prints what is wrong and exits 1, or exits 0.
"""

import argparse
import os
import plistlib
import subprocess
import sys
import tempfile
from xml.parsers.expat import ExpatError

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
import macos_bundle  # noqa: E402


def codesign(*arguments):
    """codesign's status, standard output and standard error, apart: -dv
    writes its report on standard error, --entitlements - its XML on
    standard output and "Executable=PATH" on standard error."""
    result = subprocess.run(["codesign", *arguments], capture_output=True)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def signed_entitlements(path):
    """The entitlements signed into `path` ({} for none), or a fault."""
    status, xml, shown = codesign("-d", "--entitlements", "-", "--xml", path)
    if status != 0:
        return None, f"{path}: its entitlements can't be shown ({shown.strip()})"
    if not xml.strip():
        return {}, None
    try:
        return plistlib.loads(xml), None
    except (plistlib.InvalidFileException, ValueError, ExpatError) as error:
        return None, f"{path}: its entitlements are no property list ({error}): {xml[:200]!r}"


def piece_faults(app, identifier, entitlement_files):
    faults = []
    for kind, path in macos_bundle.signing_plan(app):
        if not os.path.exists(path):
            faults.append(f"{path}: in the signing plan, not in the bundle")
            continue
        status, _, shown = codesign("-dv", "--verbose=4", path)
        if status != 0:
            faults.append(f"{path}: no signature ({shown.strip()})")
            continue
        flags = shown.split("flags=")[-1].split("\n")[0].split(" ")[0]
        if "adhoc" not in flags or "runtime" in flags:
            faults.append(f"{path}: not an ad-hoc signature without the hardened runtime: flags={flags}")
        if path.endswith((".app", ".xpc", ".framework")) and not any(
                line.startswith(f"Identifier={identifier}") for line in shown.splitlines()):
            faults.append(f"{path}: its identifier is not the product's ({identifier}): {shown}")
        found, fault = signed_entitlements(path)
        if fault:
            faults.append(fault)
            continue
        wanted = {}
        if kind != "none":
            default = os.path.join(SCRIPTS, "entitlements", kind + ".plist")
            with open(entitlement_files.get(kind, default), "rb") as file:
                wanted = plistlib.load(file)
        if found != wanted:
            faults.append(f"{path}: entitlements {found}, expected those of {kind}: {wanted}")
    status, _, shown = codesign("--verify", "--deep", "--strict", "--verbose=2", app)
    if status != 0:
        faults.append(f"{app} does not verify: {shown}")
    return faults


def image_faults(app, image):
    faults = []
    status, _, shown = codesign("--verify", "--strict", "--verbose=2", image)
    if status != 0:
        faults.append(f"{image} does not verify: {shown}")
    mount = tempfile.mkdtemp(prefix="nuvra-image-")
    subprocess.run(["hdiutil", "attach", "-nobrowse", "-readonly", "-mountpoint", mount, image], check=True,
                   stdout=subprocess.DEVNULL)
    try:
        inside = os.path.join(mount, os.path.basename(app))
        if not os.path.isdir(inside):
            faults.append(f"{image} holds no {os.path.basename(app)}: {os.listdir(mount)}")
        elif codesign("--verify", "--deep", "--strict", inside)[0] != 0:
            faults.append(f"the bundle inside {image} does not verify")
        if os.readlink(os.path.join(mount, "Applications")) != "/Applications":
            faults.append(f"{image}: Applications is not a link to /Applications")
    finally:
        subprocess.run(["hdiutil", "detach", mount], check=False, stdout=subprocess.DEVNULL)
    return faults


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("app")
    parser.add_argument("image")
    parser.add_argument("identifier")
    parser.add_argument("--entitlements", action="append", default=[], type=lambda given: given.split("=", 1))
    options = parser.parse_args(argv[1:])
    app, image = options.app, options.image
    faults = piece_faults(app, options.identifier, dict(options.entitlements)) + image_faults(app, image)
    for fault in faults:
        print(f"read back: {fault}")
    if not faults:
        print(f"read back: OK ({app} and {image}: every piece's signature, identifier and entitlements)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
