#!/usr/bin/env bash
# Benchmarks, run by hand (needs root for its private PID namespace):
#   bash bench/run.sh
# 1. the daemon stage starting a no-op application and waiting for it, with
#    about 200 and about 2,000 sleeping processes in view, against its floor
#    (the bare spawn and wait, then one pass over /proc/PID/stat of every
#    process) and the bare spawn alone, side by side and interleaved (the
#    order rotated each round; the median of the per-round ratios); and the
#    system calls of each (strace -f -c);
# 2. the daemon stage's memory while the application runs (resident, and
#    private dirty from smaps_rollup), and whether it maps any GUI library;
# 3. the leftover scan of the process table against pgrep, at 100, 1,000
#    and 5,000 processes;
# 4. the first stage (start until it has started the daemon stage and
#    ended) against a bare GNUstep application that terminates at once, on
#    an X server that resets when its last client leaves (Xvfb's default)
#    and on one that doesn't (-noreset), interleaved;
# 5. the launcher log's check that it still writes to the file at its
#    path, per entry;
# 6. a storm of 128 daemon stages at once: failed kills logged (an exiting
#    stage is no leftover, so none is expected);
# 7. 64 first stages at once, each with a document, all on one CPU: the
#    documents handed over, and the launch watch's fallbacks.
# Sections can be picked: bash bench/run.sh 6 7.
# Everything runs in a PID namespace of its own, so that only its processes
# count.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
if [ "${NUVRA_BENCH_INSIDE:-}" != 1 ]; then
  install_missing "${PACKAGES[@]}" hyperfine strace
  build >/dev/null
  as_root env NUVRA_BENCH_INSIDE=1 unshare --pid --fork --mount-proc \
    "$BUILD/tools/ns_init" bash "$0" "$@"
  exit
fi
SECTIONS=${*:-1 2 3 4 5 6 7}

WORK=$(mktemp -d /tmp/nuvra-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
MACOS=$WORK/X.app/Contents/MacOS
cmake --install "$BUILD" --prefix "$WORK/X.app/Contents" >/dev/null
mkdir -p "$WORK/X.app/Contents/Resources/app.nw" "$WORK/home"
cp /bin/true "$MACOS/vidadove"
echo '{"version": "1.0.0"}' > "$WORK/X.app/Contents/Resources/app.nw/package.json"
# Pages of a file written just now count as private dirty memory of the
# process that maps it, until they are written back.
sync
export HOME=$WORK/home TMP=$WORK/t
mkdir -p "$TMP"
# GNUstep's user folders of this run's own, not the real home's.
bash "$ROOT/scripts/gnustep-folders.sh" "$WORK/gnustep"
export GNUSTEP_CONFIG_FILE=$WORK/gnustep/GNUstep.conf
LOGS="$HOME/Library/Application Support/NUVRA-Vidadove/NUVRAappLog"

# Mean seconds of each command of a hyperfine CSV export, one per line.
means() { tail -n +2 "$1" | cut -d, -f2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# start_xvfb [FLAGS]: an X server of this run's own; sets DISPLAY and xvfb
# (its process).
start_xvfb() {
  exec 3< <(exec Xvfb -displayfd 4 -nolisten tcp "$@" 4>&1 >/dev/null 2>&1)
  xvfb=$!
  read -r number <&3
  export DISPLAY=:$number
}

# pinned COMMAND...: the command on the machine's last three cores, away
# from the interrupts and daemons core 0 serves, where there are four or
# more.
pinned() {
  local cores
  cores=$(nproc)
  if [ "$cores" -ge 4 ]; then
    taskset -c "$((cores - 3))-$((cores - 1))" "$@"
  else
    "$@"
  fi
}

# system_calls COMMAND...: how many system calls the command and its
# children make.
system_calls() {
  strace -f -c -o "$WORK/strace.txt" "$@" >/dev/null 2>&1
  awk '/ total$/ { print $4 }' "$WORK/strace.txt"  # % time, seconds, usecs/call, calls
}

section_1() {
  echo "== 1. daemon stage against its floor and a bare spawn (no-op application)"
  # The run index comes from the environment (not through env(1), whose own
  # exec would count against the launcher).
  export NUVRAVIDADOVE_DAEMON_IDX=1
  local floor=("$BUILD/bench/bare_spawn" --scan "$WORK/out" "$WORK/err" "$MACOS/vidadove")
  local bare=("$BUILD/bench/bare_spawn" "$WORK/out" "$WORK/err" "$MACOS/vidadove")
  for sleepers in 200 2000; do
    for _ in $(seq "$sleepers"); do ( sleep 1000 & ); done
    echo "$(ls /proc | grep -c '^[0-9]') processes:"
    pinned "$BUILD/bench/interleave" 1000 50 "$MACOS/nuvradevtools" -- "${bare[@]}" -- "${floor[@]}"
    pkill -KILL -x sleep || true
    sleep 0.5
  done
  for _ in $(seq 200); do ( sleep 1000 & ); done
  local daemon_calls floor_calls
  daemon_calls=$(system_calls "$MACOS/nuvradevtools")
  floor_calls=$(system_calls "${floor[@]}")
  printf 'system calls at %d processes: daemon %d, floor %d, ratio %s\n' \
    "$(ls /proc | grep -c '^[0-9]')" "$daemon_calls" "$floor_calls" \
    "$(ratio "$daemon_calls" "$floor_calls")"
  pkill -KILL -x sleep || true
  unset NUVRAVIDADOVE_DAEMON_IDX
}

section_2() {
  echo "== 2. daemon stage while the application runs"
  cp "$BUILD/tests/fake_app" "$MACOS/vidadove"
  export NUVRAVIDADOVE_DAEMON_IDX=1
  FAKE_APP_RELEASE=$WORK/release "$MACOS/nuvradevtools" >/dev/null 2>&1 &
  daemon=$!
  for _ in $(seq 200); do
    grep -q "启动NW.js进程成功" "$LOGS/launcher.log" 2>/dev/null && break
    sleep 0.01
  done
  grep -E '^(VmRSS|VmHWM)' "/proc/$daemon/status"
  grep -E '^(Private_Dirty|Pss)' "/proc/$daemon/smaps_rollup"
  gui=$(grep -c -i -E 'gnustep|objc|libX11|AppKit' "/proc/$daemon/maps" || true)
  echo "GUI libraries mapped: $gui"
  echo "shared objects mapped: $(grep -o '/[^ ]*\.so[.0-9]*$' "/proc/$daemon/maps" | sort -u | tr '\n' ' ')"
  touch "$WORK/release"
  wait "$daemon"
  cp /bin/true "$MACOS/vidadove"
  unset NUVRAVIDADOVE_DAEMON_IDX
}

section_3() {
  echo "== 3. leftover scan against pgrep -P 1 nuvradevtools"
  mkdir -p "$WORK/prog"
  cp /bin/sleep "$WORK/prog/nuvradevtools"
  for size in 100 1000 5000; do
    # Orphans of process 1: most of them sleep, every 50th is named with the
    # product word.
    for i in $(seq "$size"); do
      if [ $((i % 50)) -eq 0 ]; then
        ( "$WORK/prog/nuvradevtools" 1000 & ) ; else ( sleep 1000 & )
      fi
    done
    count=$(ls /proc | grep -c '^[0-9]')
    hyperfine -N --warmup 3 --runs 30 --export-csv "$WORK/scan.csv" \
      -n scan "$BUILD/bench/scan_table" -n pgrep "pgrep -P 1 nuvradevtools" -i >/dev/null
    mapfile -t m < <(means "$WORK/scan.csv")
    printf '%5d processes: scan %.2f ms, pgrep %.2f ms, ratio %s\n' "$count" \
      "$(ratio "${m[0]}" 0.001)" "$(ratio "${m[1]}" 0.001)" "$(ratio "${m[0]}" "${m[1]}")"
    pkill -KILL -x sleep || true
    pkill -KILL -x nuvradevtools || true
    sleep 0.5
  done
}

section_4() {
  echo "== 4. first stage against a bare GNUstep application"
  if [ -x "$BUILD/bench/bare_gnustep" ] && command -v Xvfb >/dev/null; then
    # A resetting server (Xvfb's default: it regenerates whenever its last
    # client leaves) and one started with -noreset.
    for flags in "" "-noreset"; do
      start_xvfb $flags
      echo "Xvfb ${flags:-(resetting)}:"
      pinned "$BUILD/bench/interleave" 200 10 "$MACOS/nuvradevtools" -- "$BUILD/bench/bare_gnustep"
      echo "fallbacks logged: $(grep -c "application shell unavailable" "$LOGS/launcher.log" || true)"
      rm -f "$LOGS/launcher.log"
      kill "$xvfb"
      wait "$xvfb" 2>/dev/null || true
    done
  else
    echo "skipped: no GNUstep benchmark program or no Xvfb"
  fi
}

section_5() {
  echo "== 5. launcher log entries: following the path against the descriptor only"
  "$BUILD/bench/log_lines" "$WORK"
}

section_6() {
  echo "== 6. a storm of 128 daemon stages at once, five times"
  cp "$BUILD/tests/fake_app" "$MACOS/vidadove"
  export NUVRAVIDADOVE_DAEMON_IDX=1
  for round in 1 2 3 4 5; do
    rm -f "$LOGS/launcher.log"
    local stages=()
    for _ in $(seq 128); do
      FAKE_APP_RELEASE=/ "$MACOS/nuvradevtools" >/dev/null 2>&1 &
      stages+=($!)
    done
    wait "${stages[@]}"
    printf 'round %d: %d final lines, %d failed kills logged, %d leftovers terminated\n' "$round" \
      "$(grep -c '守护进程(pid:' "$LOGS/launcher.log" || true)" \
      "$(grep -c 'Kill Process .* failed with pid' "$LOGS/launcher.log" || true)" \
      "$(grep -c 'Kill Process .* success with pid' "$LOGS/launcher.log" || true)"
  done
  unset NUVRAVIDADOVE_DAEMON_IDX
  cp /bin/true "$MACOS/vidadove"
}

section_7() {
  echo "== 7. 64 first stages at once on one CPU, each with a document of its own"
  if [ ! -f "$MACOS/libnuvraappshell.so" ] || ! command -v Xvfb >/dev/null; then
    echo "skipped: no application-shell module or no Xvfb"
    return
  fi
  start_xvfb
  cp "$BUILD/tests/fake_app" "$MACOS/vidadove"
  rm -f "$LOGS/launcher.log"
  mkdir -p "$WORK/documents"
  local stages=() started=$SECONDS
  for i in $(seq 64); do
    echo '{}' > "$WORK/documents/$i.json"
    FAKE_APP_RELEASE=/ taskset -c 0 "$MACOS/nuvradevtools" "$WORK/documents/$i.json" \
      >/dev/null 2>&1 &
    stages+=($!)
  done
  wait "${stages[@]}"
  # The daemon stages outlive their first stages: wait for their last lines.
  for _ in $(seq 600); do
    [ "$(grep -c '守护进程(pid:' "$LOGS/launcher.log" 2>/dev/null || true)" -ge 64 ] && break
    sleep 0.1
  done
  printf '%d of 64 documents handed over, %d watch fallbacks, %d daemon stages ended, %d s in all\n' \
    "$(grep -o "Open File: $WORK/documents/[0-9]*.json" "$LOGS/launcher.log" | sort -u | wc -l)" \
    "$(grep -c 'application shell unavailable' "$LOGS/launcher.log" || true)" \
    "$(grep -c '守护进程(pid:' "$LOGS/launcher.log" || true)" "$((SECONDS - started))"
  # The fallbacks' reasons, counted.
  grep -o 'application shell unavailable.*' "$LOGS/launcher.log" | sort | uniq -c || true
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  cp /bin/true "$MACOS/vidadove"
}

for section in $SECTIONS; do
  "section_$section"
done
