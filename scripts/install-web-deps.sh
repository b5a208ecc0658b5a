#!/usr/bin/env bash
# Installs the web UI's npm packages from the committed lock file when they are missing or stale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/web"
[[ -f "$web/package.json" ]] || exit 0
case " $* " in *" web "*) ;; *) exit 0 ;; esac
stamp="$web/node_modules/.install-stamp"
if [[ -f "$stamp" && "$stamp" -nt "$web/package-lock.json" && "$stamp" -nt "$web/package.json" ]]; then
  exit 0
fi
echo "install-deps: npm ci in web/"
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
touch "$stamp"
