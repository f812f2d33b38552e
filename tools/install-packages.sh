#!/bin/sh
# Installs those of the Debian packages named on the command line (or, with
# none, of those the program needs to build and run its tests) that are
# missing, as root or through sudo. Without either it changes nothing and
# says what to install.
set -eu

# Qt's private headers let the tests switch on what assistive tools see;
# libident is the one library the tests' IRC server needs that a minimal
# system lacks (the server itself is unpacked, never installed).
[ $# -gt 0 ] || set -- cmake g++ make qt6-base-dev qt6-base-private-dev libident fonts-dejavu-core

missing=""
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing="$missing $package"
done
[ -n "$missing" ] || exit 0
missing=${missing# }

command="apt-get update && apt-get install -y --no-install-recommends $missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
    as_root="sudo"
else
    cat >&2 <<MESSAGE
These Debian packages are missing: $missing
Install them as root, then run this again:
    su -c '$command'
MESSAGE
    exit 1
fi

echo "Installing: $missing"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update
# shellcheck disable=SC2086 # one word per package
$as_root apt-get install -y --no-install-recommends $missing
