"""On PYTHONPATH, makes the bundle tool's signing plan fail when
STAND_IN_FAIL asks for it ("signing-plan=fails"), as a plan that raises
would: the Mac script must then stop, not sign nothing and succeed."""

import os
import sys

if "signing-plan=fails" in os.environ.get("STAND_IN_FAIL", "").split(";") and "signing-plan" in sys.argv:
    print("macos_bundle.py: the signing plan failed (a stand-in's failure)", file=sys.stderr)
    sys.stderr.flush()
    os._exit(1)
