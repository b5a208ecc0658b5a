#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Plovendale.
# Idempotent: when every package is present it only asks dpkg and returns.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# Build and test toolchain for the C++ side.
packages=(
  build-essential cmake pkg-config git
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

# Extra groups, switched on by arguments so each caller pays only for what it needs.
for group in "$@"; do
  case "$group" in
    desktop)
      # xdotool gives the GUI tests real X input, xcompmgr a compositor to switch on and off, and
      # desktop-file-utils checks the installed desktop entry; the emoji font draws the UI's marks.
      packages+=(libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev dbus-daemon xvfb xauth webkit2gtk-driver tmux xterm
        xdotool x11-utils xcompmgr desktop-file-utils fonts-noto-color-emoji)
      ;;
    # Only to draw the icon PNGs again from their SVG source (scripts/render-icons.sh).
    icons) packages+=(librsvg2-bin) ;;
    web)
      packages+=(chromium)
      # The machine image ships Node 20 with its own npm; Debian's npm package conflicts with that build.
      command -v npm >/dev/null || packages+=(nodejs npm)
      ;;
    *) echo "install-deps: unknown group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/install-web-deps.sh" "$@"
