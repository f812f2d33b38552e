#!/bin/sh
# Runs the window tests on Qt's own Windows platform under Wine, one after
# the other (they take the focus of one display), in the prefix $1 and the
# build folder $2; run it inside a display (xvfb-run).
set -u
prefix=$1
build=$2
failed=0
for test in tst_frmgvsettings tst_frmmods tst_frmmain tst_windowfit; do
    if WINEPREFIX="$prefix" WINEDEBUG=-all wine "$build/$test.exe" -platform windows > "$build/$test-native.log" 2>&1; then
        result=passed
    else
        result=FAILED
        failed=1
    fi
    echo "$test on the Windows platform: $result"
    grep -E "^(FAIL|Totals)|Loc:" "$build/$test-native.log"
done
exit $failed
