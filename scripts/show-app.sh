#!/usr/bin/env bash
# The display tests, on a virtual display (Xvfb) of their own:
# - the program with a graph named on the command line and then alone, started by
#   scripts/run.sh from the graph's folder with its relative name (build/ only), and
#   the main road driven with real key presses (Ctrl+D, a data file, both dialogs,
#   Save As, reopening the saved graph), each checking its screenshots (test_app);
# - the page view and the plot-style dialog shown for a second, and Escape pressed
#   three times during one long drawing of the page view, which must stop within
#   0.1 s of the key reaching the program by the median of the three (test_chart,
#   test_dialogs).
# Usage:
#   scripts/show-app.sh [build directory]      (default: build)
# The screenshots stay in $KORVIDA_SHOT_DIR (default: build directory/shots).
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside the virtual display (the script calls itself there): every part runs, the
# status tells whether any failed.
if [[ "${1:-}" == --on-display ]]; then
  build=$2
  failed=0
  "$build/tests/test_app" --gtest_filter='ShowApp.*:ShowMainRoad.*' || failed=1
  export KORVIDA_SHOW_CHART=1 KORVIDA_SHOW_DIALOG=1 KORVIDA_SHOW_SECONDS=1 QT_QPA_PLATFORM=xcb
  "$build/tests/test_chart" --gtest_filter='ShowChart.SampleDocumentOnTheDisplay' || failed=1
  # Its picture is taken after a second.
  KORVIDA_SHOW_SECONDS=2 KORVIDA_SHOW_PNG=$KORVIDA_SHOT_DIR/plotdialog.png \
    "$build/tests/test_dialogs" --gtest_filter='ShowPlotDialog.*' || failed=1
  # Escape, pressed during a long drawing: the drawing must stop within 0.1 s of
  # the key reaching the program. The test times that itself, from the key
  # event's X server stamp (when the server sent the key on) to the drawing's
  # end, so it is the poll's and the drawing's time alone; it also prints when
  # the poll took the key. The time from before xdotool starts to the drawing's
  # end is printed as before but not judged: xdotool's own start and the X
  # server's turn count in it, and a busy machine stretches both.
  # There are three presses in one run of the drawing (pressed, measured, drawn
  # on, pressed again) and their median must be within 0.1 s: a shared machine
  # may stall one of them, but not the typical one. Every figure is printed.
  out=$(mktemp)
  control=$(mktemp)
  KORVIDA_ESCAPE_CONTROL=$control \
    "$build/tests/test_chart" --gtest_filter='ShowChart.EscapeStopsALongDrawing' >"$out" 2>&1 &
  pid=$!
  xdotool getmouselocation >/dev/null 2>&1 || true  # xdotool read from the disk once
  # Waits (up to 30 s, or until the test ends) for the count-th line starting with word.
  wait_for() {
    for _ in $(seq 300); do
      (( $(grep -c "^$1" "$out") >= $2 )) && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    (( $(grep -c "^$1" "$out") >= $2 ))
  }
  figures=()  # from before xdotool starts
  reached=()  # from the key's arrival, as the test measured it
  for attempt in 1 2 3; do
    wait_for polling "$attempt" || true
    sleep 0.5
    pressed=$(date +%s%N)
    xdotool key Escape || true
    wait_for 'key to stop' "$attempt" || true
    stopped=$(sed -n "s/^stopped at \([0-9]*\) .*(attempt $attempt)/\1/p" "$out")
    if [[ -z "$stopped" ]]; then
      echo "show-app: the long drawing did not report its end (attempt $attempt)" >&2
      break
    fi
    ms=$(( (stopped - pressed) / 1000000 ))
    figures+=("$ms")
    echo "show-app: Escape stopped the drawing ${ms} ms after the key press, timed from before xdotool starts (attempt $attempt)"
    key=$(sed -n "s/^key to stop \(-\?[0-9]*\) ms.*(attempt $attempt)\$/\1/p" "$out")
    if [[ -n "$key" ]]; then
      reached+=("$key")
      echo "show-app: Escape stopped the drawing ${key} ms after the key reached the program (attempt $attempt)"
    else
      echo "show-app: no Escape poll took the key during the drawing (attempt $attempt)" >&2
    fi
    (( attempt < 3 )) && echo again >>"$control"
  done
  echo done >>"$control"
  wait "$pid" || failed=1
  cat "$out"
  echo "show-app: Escape presses (ms after the key press, from before xdotool starts): ${figures[*]:-none}"
  if (( ${#figures[@]} == 3 )); then
    echo "show-app: Escape median $(printf '%s\n' "${figures[@]}" | sort -n | sed -n 2p) ms" \
         "from before xdotool starts (not judged)"
  fi
  echo "show-app: Escape presses (ms after the key reached the program): ${reached[*]:-none}"
  if (( ${#reached[@]} < 3 )); then
    echo "show-app: only ${#reached[@]} of the three presses were taken by an Escape poll during the drawing" >&2
    failed=1
  else
    median=$(printf '%s\n' "${reached[@]}" | sort -n | sed -n 2p)
    echo "show-app: Escape median ${median} ms after the key reached the program (at most 100 ms passes)"
    if (( median > 100 )); then
      echo "show-app: the median press stopped the drawing more than 100 ms after the key reached the program" >&2
      failed=1
    fi
  fi
  rm -f "$out" "$control"
  exit $failed
fi

build=${1:-build}
for tool in xvfb-run xauth xdotool import; do
  command -v "$tool" >/dev/null || { echo "show-app: $tool is missing (apt-get install xvfb xauth xdotool imagemagick)" >&2; exit 1; }
done
# The shared build gets its tests first when scripts/run.sh made it without them.
if [[ "$build" == build ]] && ! grep -qs '^KORVIDA_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  scripts/build.sh tests
fi
cmake --build "$build" --target korvida test_app test_chart test_dialogs
export KORVIDA_SHOT_DIR=${KORVIDA_SHOT_DIR:-$PWD/$build/shots}
mkdir -p "$KORVIDA_SHOT_DIR"
# Each test ends itself within a minute; the outer limit is for a stuck X server.
# -noreset: an X server resets each time its last client leaves, and a reset drops
# every connection still being set up, so a program that starts just as an xdotool
# ends would die with "could not connect to display". (The test programs give
# themselves their own runtime and home folders.)
exec timeout -k 10 240 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  scripts/show-app.sh --on-display "$build"
