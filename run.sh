#!/bin/sh
# Installs what is missing, builds, and opens the program on a sample bot folder.
set -eu
cd "$(dirname "$0")"
sh tools/install-packages.sh
exec make run
