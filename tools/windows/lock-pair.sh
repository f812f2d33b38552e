#!/bin/sh
# The Linux gvconfig and the Windows one under Wine add names to one
# Moderators.cfg at the same time: each save must see the other's, so that
# every name is there at the end.
#   lock-pair.sh LINUX_GVCONFIG WINDOWS_GVCONFIG WINEPREFIX
set -eu
linux=$1
windows=$2
export WINEPREFIX="$3" WINEDEBUG=-all
rounds=${ROUNDS:-25}
bot=$(mktemp -d "${TMPDIR:-/tmp}/lock-pair.XXXXXX")
trap 'rm -rf "$bot"' EXIT

# The Linux side adds names for as long as the Windows side, whose every
# start takes Wine a while, is busy.
touch "$bot/running"
(
    i=0
    while [ -e "$bot/running" ]; do
        i=$((i + 1))
        "$linux" -C "$bot" mods add admin "linux$i"
        echo "$i" > "$bot/linux-count"
    done
) &
linux_side=$!
i=1
while [ "$i" -le "$rounds" ]; do
    wine "$windows" -C "Z:$bot" mods add admin "wine$i"
    i=$((i + 1))
done
rm "$bot/running"
wait "$linux_side"

missing=0
expect() {
    if ! tr -d '\r' < "$bot/Moderators.cfg" | grep -qx "$1"; then
        echo "lock-pair: $1 was lost" >&2
        missing=$((missing + 1))
    fi
}
linux_count=$(cat "$bot/linux-count")
i=1; while [ "$i" -le "$linux_count" ]; do expect "linux$i"; i=$((i + 1)); done
i=1; while [ "$i" -le "$rounds" ]; do expect "wine$i"; i=$((i + 1)); done
total=$((linux_count + rounds))
if [ "$missing" -ne 0 ]; then
    echo "lock-pair: $missing of $total names lost: the two programs saved over each other" >&2
    exit 1
fi
echo "lock-pair: the Linux and the Windows program kept all $total names"
