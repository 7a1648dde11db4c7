#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks that the program, its
# desktop entry and its icons land where desktop menus look for them.
# Usage: install_check.sh <cmake> <build folder>
set -euo pipefail
cmake="$1"
build="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "$1" >&2
  exit 1
}
for file in bin/kelvo-file-converter \
  share/applications/kelvo-file-converter.desktop \
  share/icons/hicolor/scalable/apps/kelvo-file-converter.svg \
  share/icons/hicolor/48x48/apps/kelvo-file-converter.png; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/kelvo-file-converter" ] || fail "the installed program is not executable"
# Start-up reads the version block back from the installed file.
sections="$(readelf -S "$prefix/bin/kelvo-file-converter")"
grep -qF '.kelvo_version' <<<"$sections" || fail "the installed program carries no version block"
entry="$prefix/share/applications/kelvo-file-converter.desktop"
for line in 'Name=Kelvo File Converter' 'Exec=kelvo-file-converter' 'Icon=kelvo-file-converter'; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks: $line"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" >/dev/null || fail "$(desktop-file-validate "$entry")"
fi
echo "installed and checked: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
