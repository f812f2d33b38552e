#!/bin/sh
# Makes a Wine prefix for running the Windows tests: Qt's messages on stderr,
# and either (offscreen, the default) the null display driver, Qt's
# offscreen platform and fonts for it, or (native) Qt's own Windows platform
# on the X display the caller provides.
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all
mode=${2:-offscreen}
[ -f "$WINEPREFIX/.gvconfigurator-ready" ] && exit 0

mkdir -p "$WINEPREFIX"
wine wineboot --init
wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f
if [ "$mode" = native ]; then
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d windows /f
else
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:\usr\share\fonts\truetype\dejavu' /f
fi
wineserver -w
touch "$WINEPREFIX/.gvconfigurator-ready"
