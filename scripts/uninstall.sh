#!/usr/bin/env bash
# Removes what scripts/install.sh installed under a prefix, as its record lists, and the module's
# own folder. Folders shared with other programs (bin/, share/applications/, the icon theme's)
# stay. Usage: scripts/uninstall.sh <prefix>
set -euo pipefail
prefix=${1:?usage: scripts/uninstall.sh <prefix>}
[[ -d "$prefix" ]] || { echo "uninstall: no folder $prefix" >&2; exit 1; }
prefix=$(cd "$prefix" && pwd)
manifest="$prefix/lib/kestrovan-tasks/install_manifest.txt"
if [[ ! -f "$manifest" ]]; then
  echo "uninstall: nothing recorded under $prefix (no $manifest)" >&2
  exit 1
fi
# The record's last line has no line break.
while IFS= read -r file || [[ -n "$file" ]]; do
  # Only what lies under this prefix, whatever else the record says.
  [[ "$file" == "$prefix"/* ]] || continue
  rm -f -- "$file"
done <"$manifest"
rm -f -- "$manifest"
rmdir -- "$prefix/lib/kestrovan-tasks" 2>/dev/null || true
if command -v update-desktop-database >/dev/null && [[ -d "$prefix/share/applications" ]]; then
  update-desktop-database --quiet "$prefix/share/applications" || true
fi
echo "Removed Plovendale from $prefix"
