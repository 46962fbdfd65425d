#!/usr/bin/env bash
# Checks the print family's table of format cases (tests/platform/printfamilycases.h), which the
# platform's print is tested against, with an independent runtime of the family: the table is
# built for Windows with mingw-w64 and run under Wine against the _snwprintf of its msvcrt.dll
# (or of the DLL named, e.g. msvcr120.dll). Prints each case that differs and "N passed, N
# failed"; the exit status is 1 when a case differs that is not one of the runtime's own known
# differences. Optional: not part of scripts/test.sh.
# usage: scripts/printfamily-wine.sh [DLL]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
TOVREL_PRINTFAMILY_PACKAGES=(wine64 g++-mingw-w64-x86-64)
TOVREL_PRINTFAMILY_PURPOSE="the check of the print family's table under Wine"
ensure_packages "${TOVREL_PRINTFAMILY_PACKAGES[@]}"

dll="${1:-msvcrt.dll}"
out=build/printfamily
mkdir -p "$out"
x86_64-w64-mingw32-g++ -std=c++17 -O1 -Wall -Wextra -Werror -static \
    -o "$out/printfamily.exe" tests/platform/printfamily_windows.cpp

wine=wine64
wineserver=wineserver
command -v "$wine" > /dev/null || wine=/usr/lib/wine/wine64
command -v "$wineserver" > /dev/null || wineserver=/usr/lib/wine/wineserver64
# The prefix is made once, before the first run; a crash ends the program instead of waiting in
# Wine's debugger.
export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d"
if [ ! -d "$WINEPREFIX" ]; then
    "$wine" wineboot --init > "$out/wine.log" 2>&1 || true
    "$wineserver" -w
fi
"$wine" "$out/printfamily.exe" "$dll" 2>> "$out/wine.log" | tr -d '\r'
