#!/usr/bin/env bash
# Makes the README's picture of the main window, docs/window.png, from the
# real window as it opens at its designed size, drawn offscreen (no display
# needed) with the window's fonts and no other (window/fonts.conf), as the
# tests draw it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tools/setup.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
build_tree "$ROOT/build" -DBUILD_TESTING=OFF -- flowscale-screenshot
mkdir -p "$ROOT/docs"
QT_QPA_PLATFORM=offscreen FONTCONFIG_FILE="$ROOT/window/fonts.conf" "$ROOT/build/flowscale-screenshot" "$ROOT/docs/window.png"
echo "flowscale: wrote docs/window.png"
