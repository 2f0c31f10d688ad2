#!/usr/bin/env bash
# Runs every test program of a build whole, as an ordinary user and with TMPDIR
# on a file system of the caller's choosing, and prints for each program the
# tests that failed. It is for checking the suites where users run them: a USB
# stick's exFAT or NTFS, a folder shown as another user's, which CTest as the
# superuser on the build machine's own disk never meets. The programs run one
# after another unless -j says otherwise, each as a whole (not test by test as
# CTest does), so that what one test leaves or changes meets the next as it
# would in a user's run.
# Usage (as the superuser):
#   scripts/test-as-user.sh [-u uid] [-g gid] [-t tmpdir] [-j jobs] [-o logdir]
#                           [-f gtest-filter] [build directory]
#   -u, -g  the user and group to run as (default 65534, nobody)
#   -t      the TMPDIR to give the programs (default the caller's); it must be a
#           folder that user may write in, below folders no other user may
#           write in (the test main refuses other places and says why)
#   -j      how many programs run at once (default 1)
#   -o      where each program's whole output is kept (default a new folder
#           in /tmp, named at the end)
#   -f      a --gtest_filter for every program
# The display tests need a display and skip without one; they are run by
# scripts/show-app.sh. The status is 0 when every program passed.
set -euo pipefail
cd "$(dirname "$0")/.."

uid=65534 gid=65534 tmp=${TMPDIR:-/tmp} jobs=1 logs= filter=
while getopts u:g:t:j:o:f: opt; do
  case $opt in
    u) uid=$OPTARG ;;
    g) gid=$OPTARG ;;
    t) tmp=$OPTARG ;;
    j) jobs=$OPTARG ;;
    o) logs=$OPTARG ;;
    f) filter=$OPTARG ;;
    *) sed -n '12,14p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(realpath "${1:-build}")

if ((EUID != 0)); then
  echo "test-as-user.sh: only the superuser can run the tests as another user" >&2
  exit 2
fi
shopt -s nullglob
programs=()
for p in "$build"/tests/test_*; do
  [[ -f $p && -x $p ]] && programs+=("$p")
done
if ((${#programs[@]} == 0)); then
  echo "test-as-user.sh: no test programs in $build/tests (scripts/build.sh tests)" >&2
  exit 2
fi
[[ -n $logs ]] || logs=$(mktemp -d /tmp/kvtest-as-user.XXXXXX)
mkdir -p "$logs"
chmod 755 "$logs"

# One program, its output into its log, its status and time into a line of its own.
run_one() {
  local p=$1 name
  name=$(basename "$p")
  local start=$SECONDS rc=0
  (
    cd "$logs"
    exec env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
      TMPDIR="$tmp" setpriv --reuid "$uid" --regid "$gid" --clear-groups \
      "$p" ${filter:+"--gtest_filter=$filter"}
  ) >"$logs/$name.log" 2>&1 </dev/null || rc=$?
  echo "$rc $((SECONDS - start))" >"$logs/$name.status"
}

start=$SECONDS
running=0
for p in "${programs[@]}"; do
  run_one "$p" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for p in "${programs[@]}"; do
  name=$(basename "$p")
  read -r rc secs <"$logs/$name.status"
  log=$logs/$name.log
  # gtest's summary lists each failed test once, after the line "N tests, listed below".
  mapfile -t failures < <(awk '/^\[  FAILED  \] [0-9]+ tests?, listed below:/ { below = 1; next }
                               below && /^\[  FAILED  \] / { sub(/,$/, "", $4); print $4 }' "$log")
  skipped=$(grep -c '^\[  SKIPPED \] .* ([0-9]* ms)$' "$log" || true)
  if ((rc == 0)); then
    echo "$name: passed (${secs}s, $skipped skipped)"
    continue
  fi
  failed=1
  if ((${#failures[@]} > 0)); then
    echo "$name: ${#failures[@]} failed (${secs}s, status $rc)"
    printf '    %s\n' "${failures[@]}"
  else
    # No summary: the program ended before it (a crash, a refused TMPDIR, a
    # test that left something behind at the run's end).
    last=$(grep '^\[ RUN      \]' "$log" | tail -1 | sed 's/^\[ RUN      \] //')
    echo "$name: ended with status $rc (${secs}s)${last:+, last test started: $last}"
    tail -5 "$log" | sed 's/^/    | /'
  fi
done
echo "== $((SECONDS - start))s in all, as $uid:$gid with TMPDIR=$tmp; the logs are in $logs"
exit $failed
