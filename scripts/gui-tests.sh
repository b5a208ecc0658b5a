#!/usr/bin/env bash
# GUI tests: start the real desktop executable of a build under a virtual X server and drive its
# window through WebKitWebDriver. Usage: scripts/gui-tests.sh <build dir> [--screenshot <png>]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/gui-tests.sh <build dir> [--screenshot <png>]}
shift
binary=$(cd "$build" && pwd)/apps/kestrovan_tasks

for tool in xvfb-run WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "gui-tests: $tool is missing (scripts/install-deps.sh desktop)" >&2; exit 1; }
done
[[ -x "$binary" && -f "$(dirname "$binary")/libkestrovan_shell.so" ]] || {
  echo "gui-tests: $binary or its shell module is not built" >&2
  exit 1
}

echo "== GUI tests ($binary)"
# A screen larger than the main window, so it opens at its full size.
exec xvfb-run -a -s "-screen 0 1600x1000x24" node "$here/tests/gui/run.mjs" "$binary" "$@"
