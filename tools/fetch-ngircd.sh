#!/bin/sh
# Unpacks Debian's ngircd into FOLDER for the connection tests, without
# installing it: the package would start and enable an IRC service. Prints
# the program's path.
#   fetch-ngircd.sh FOLDER
set -eu
folder=$1
program="$folder/usr/sbin/ngircd"
if [ ! -x "$program" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/ngircd.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download ngircd >&2)
    mkdir -p "$folder"
    dpkg -x "$work"/ngircd_*.deb "$folder"
fi
echo "$program"
