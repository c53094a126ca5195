#!/usr/bin/env bash
# gnustep-folders.sh FOLDER
# Writes FOLDER/GNUstep.conf: the system's GNUstep configuration with every
# user folder (the defaults and their lock, the services list, the user's
# own configuration file) moved below FOLDER. Named in GNUSTEP_CONFIG_FILE,
# it keeps a GNUstep program from writing into the user database's home
# (GNUstep takes that one, not HOME) and from sharing the defaults' lock
# with any other run on the machine. The test bed's, not the launcher's.
set -euo pipefail
folder=$1
mkdir -p "$folder"
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    GNUSTEP_USER_*=/*) ;;
    GNUSTEP_USER_*=*) line="${line%%=*}=$folder/${line#*=}" ;;
  esac
  printf '%s\n' "$line"
done </etc/GNUstep/GNUstep.conf >"$folder/GNUstep.conf"
