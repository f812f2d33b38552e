#!/bin/sh
# Installs what is missing, builds, and opens the program on a sample bot
# folder; "./run.sh first-run" on a bot folder without its settings.
set -eu
cd "$(dirname "$0")"
sh tools/install-packages.sh
if [ "${1:-}" = first-run ]; then
    exec make run-first
fi
exec make run
