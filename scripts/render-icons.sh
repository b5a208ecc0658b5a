#!/usr/bin/env bash
# Draws the application icon's PNGs again from its SVG source (rsvg-convert from librsvg2-bin:
# scripts/install-deps.sh icons). The PNGs are committed, so a build never needs this.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons="$root/apps/kestrovan_tasks/icons"
command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert is missing (scripts/install-deps.sh icons)" >&2; exit 1; }
render() { rsvg-convert --width "$1" --height "$1" "$icons/icon.svg" --output "$2"; }
render 32 "$icons/32x32.png"
render 128 "$icons/128x128.png"
render 256 "$icons/128x128@2x.png"
# The pages' own icon.
render 64 "$root/web/public/favicon.png"
