#!/usr/bin/env bash
# Installs a build's programs, its shell module, the desktop entry and the icons under a prefix,
# and records what it installed for scripts/uninstall.sh. Usage: scripts/install.sh <build dir> <prefix>
set -euo pipefail
build=${1:?usage: scripts/install.sh <build dir> <prefix>}
prefix=${2:?usage: scripts/install.sh <build dir> <prefix>}
# The desktop entry names the program by its path; these characters would need escaping there.
if [[ "$prefix" == *[\"\`\$\\%]* || "$prefix" == *$'\n'* ]]; then
  echo "install: the prefix must not contain \", \`, \$, \\, % or a line break: $prefix" >&2
  exit 2
fi
prefix=$(mkdir -p "$prefix" && cd "$prefix" && pwd)
cmake --install "$build" --prefix "$prefix" >/dev/null
manifest="$prefix/lib/kestrovan-tasks/install_manifest.txt"
cp "$build/install_manifest.txt" "$manifest"
# Let the desktop see the new entry and icons at once where its tools are present.
if command -v gtk-update-icon-cache >/dev/null && [[ -f "$prefix/share/icons/hicolor/index.theme" ]]; then
  gtk-update-icon-cache --quiet "$prefix/share/icons/hicolor" || true
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database --quiet "$prefix/share/applications" || true
fi
echo "Installed Plovendale under $prefix (run $prefix/bin/kestrovan_tasks; remove with make uninstall)"
