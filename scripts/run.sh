#!/usr/bin/env bash
# Builds Korvida (the build in build/ that scripts/test.sh shares) and starts it.
# Arguments are passed to the program. The program starts in the folder the
# script was called from, so relative names on its command line are the caller's.
set -euo pipefail
project=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
"$project/scripts/deps.sh"
"$project/scripts/build.sh" program
if [[ ! -x "$project/build/korvida" ]]; then
  echo "korvida: the program itself is not built yet; only its libraries and tests exist." >&2
  exit 1
fi
exec "$project/build/korvida" "$@"
