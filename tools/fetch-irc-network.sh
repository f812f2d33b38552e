#!/bin/sh
# Unpacks Debian's inspircd, anope and atheme-services into FOLDER for the
# connection tests, without installing them: the packages would start IRC
# services. Prints FOLDER.
#   fetch-irc-network.sh FOLDER
set -eu
folder=$1
if [ ! -e "$folder/.unpacked" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/irc-network.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download inspircd anope atheme-services >&2)
    mkdir -p "$folder"
    for package in "$work"/*.deb; do
        dpkg -x "$package" "$folder"
    done
    # atheme looks for its modules below folders fixed when it was built: it
    # changes to /usr and loads from /usr/lib/.../atheme/modules. Unpacked
    # elsewhere, it stays in the folder it is started in and loads from
    # ./atheme/modules there (strings of the same length, ended early).
    core="$folder/usr/lib/x86_64-linux-gnu/libathemecore.so.1.0.0"
    perl -pi -e 's{\0/usr\0}{\0.\0\0\0\0}g;
                 s{/usr/lib/x86_64-linux-gnu/atheme/modules\0}{"./atheme/modules" . ("\0" x 25)}ge;
                 s{/usr/lib/x86_64-linux-gnu/atheme\0}{"./atheme" . ("\0" x 25)}ge' "$core"
    # The packages keep some configuration from other users; the tests'
    # copies are theirs to read, whoever runs them.
    chmod -R a+rX "$folder"
    touch "$folder/.unpacked"
fi
echo "$folder"
