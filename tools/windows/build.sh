#!/bin/sh
# The program for 64-bit Windows, cross-built on Debian:
#   build.sh package   lays out build-windows/gvconfigurator/ and zips it
#   build.sh test      builds the tests and runs them under Wine
#   build.sh screenshot  renders the settings window under Wine, in the
#                      Windows style, as docs/screenshots/windows-settings.png
set -eu
cd "$(dirname "$0")/../.."
mode=${1:-package}
out=build-windows
qt=$(sh tools/windows/qt-cross.sh)
mingw=/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-gcc-posix -dumpversion)

# The tests' build, and the package's, which has no tests and no fault seam.
configure() {
    folder=$1
    shift
    [ -f "$folder/CMakeCache.txt" ] && return 0
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/tools/windows/mingw.cmake" "$@"
}

# What a program of ours needs beside it to run on a Windows without Qt.
deploy() {
    folder=$1
    shift
    mkdir -p "$folder/platforms" "$folder/styles"
    for dll in Qt6Core Qt6Gui Qt6Network Qt6Widgets "$@"; do
        cp "$qt/bin/$dll.dll" "$folder/"
    done
    cp "$mingw/libstdc++-6.dll" "$mingw/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$folder/"
    cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
}

case $mode in
package)
    configure "$out/release" -DBUILD_TESTING=OFF
    cmake --build "$out/release" --target gvconfigurator gvconfig
    rm -rf "$out/gvconfigurator" "$out/gvconfigurator-windows-x86_64.zip"
    deploy "$out/gvconfigurator"
    # Qt's project setup puts every program of the build beside its libraries.
    cp "$out/release/gvconfigurator.exe" "$out/release/gvconfig.exe" "$out/gvconfigurator/"
    find "$out/gvconfigurator" -name '*.dll' -o -name '*.exe' | xargs x86_64-w64-mingw32-strip --strip-unneeded
    # The files at the top of the zip, so that unzipping it into the bot's
    # folder puts the program beside galvor.cfg.
    (cd "$out/gvconfigurator" && zip -qr ../gvconfigurator-windows-x86_64.zip .)
    echo "$out/gvconfigurator-windows-x86_64.zip"
    ;;
test)
    configure "$out/cmake" -DGV_WINE_PREFIX="$PWD/$out/wineprefix"
    cmake --build "$out/cmake"
    deploy "$out/cmake" Qt6Test
    cp "$qt/plugins/platforms/qoffscreen.dll" "$out/cmake/platforms/"
    sh tools/windows/wine-prefix.sh "$PWD/$out/wineprefix"
    # The connection tests' IRC networks are Linux programs, which a test
    # under Wine cannot start: they run here, and the tests learn their
    # ports from their environment.
    ngircd=$(sh tools/fetch-ngircd.sh "$PWD/$out/ngircd")
    network=$(sh tools/fetch-irc-network.sh "$PWD/$out/irc-network")
    rm -rf "$out/irc-run"
    ports=$(python3 -c 'import socket
ss=[socket.socket() for _ in range(7)]
[s.bind(("127.0.0.1", 0)) for s in ss]
print(" ".join(str(s.getsockname()[1]) for s in ss))' 2>/dev/null || shuf -i 40000-49999 -n 7 | tr '\n' ' ')
    # shellcheck disable=SC2086 # one word per port
    set -- $ports
    irc_port=$1
    servers=""
    for name in ngircd impostor operator; do
        sh tools/ngircd-test-server.sh "$ngircd" "$PWD/$out/irc-run/$name" "$1" > "$out/$name.log" 2>&1 &
        servers="$servers $!"
        shift
    done
    for name in anope atheme; do
        bash tools/irc-network.sh "$name" "$network" "$PWD/$out/irc-run/$name" "$1" "$2" > "$out/$name.log" 2>&1 &
        servers="$servers $!"
        shift 2
    done
    trap 'kill $servers 2>/dev/null' EXIT
    # shellcheck disable=SC2086 # one word per port
    set -- $ports
    environment="GV_IRC_TEST_PORT=$1 GV_IRC_IMPOSTOR_PORT=$2 GV_IRC_OPERATOR_PORT=$3 GV_IRC_ANOPE_PORT=$4 GV_IRC_ATHEME_PORT=$6"
    for prefix in "$PWD/$out/wineprefix" "$PWD/$out/wineprefix-native"; do
        [ -d "$prefix" ] || continue
        for pair in $environment; do
            WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKCU\Environment' /v "${pair%%=*}" /d "${pair#*=}" /f >/dev/null
        done
    done
    WINEPREFIX="$PWD/$out/wineprefix" wineserver -w
    ctest --test-dir "$out/cmake" --output-on-failure -j"$(nproc)"
    # The Linux program and the Windows one under Wine keep out of each
    # other's way.
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build --target gvconfig
    sh tools/windows/lock-pair.sh build/cli/gvconfig "$out/cmake/gvconfig.exe" "$PWD/$out/wineprefix"
    # The window tests once more on Qt's own Windows platform, where focus,
    # Enter and messages follow Windows' rules, in a virtual X display.
    native="$PWD/$out/wineprefix-native"
    xvfb-run -a sh tools/windows/wine-prefix.sh "$native" native
    WINEPREFIX="$native" WINEDEBUG=-all wine reg add 'HKCU\Environment' /v GV_IRC_TEST_PORT /d "$irc_port" /f >/dev/null
    WINEPREFIX="$native" wineserver -w
    xvfb-run -a -s "-screen 0 1280x1024x24" sh tools/windows/native-tests.sh "$native" "$out/cmake"
    ;;
screenshot)
    configure "$out/cmake" -DGV_WINE_PREFIX="$PWD/$out/wineprefix"
    cmake --build "$out/cmake" --target gvscreenshots
    deploy "$out/cmake"
    cp "$qt/plugins/platforms/qoffscreen.dll" "$out/cmake/platforms/"
    sh tools/windows/wine-prefix.sh "$PWD/$out/wineprefix"
    shots=$(mktemp -d)
    WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all wine "$out/cmake/gvscreenshots.exe" "$shots" native -style windowsvista
    cp "$shots/settings.png" docs/screenshots/windows-settings.png
    rm -rf "$shots"
    ;;
*)
    echo "usage: $0 package|test|screenshot" >&2
    exit 2
    ;;
esac
