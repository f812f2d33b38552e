#!/bin/sh
# Makes a Wine prefix for running the Windows tests headless: the null
# display driver, Qt's offscreen platform, Qt's messages on stderr, and
# fonts for the offscreen platform.
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all
[ -f "$WINEPREFIX/.gvconfigurator-ready" ] && exit 0

mkdir -p "$WINEPREFIX"
wine wineboot --init
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f
wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f
wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\dejavu' /f
wineserver -w
touch "$WINEPREFIX/.gvconfigurator-ready"
