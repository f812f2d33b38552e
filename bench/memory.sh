#!/usr/bin/env bash
# The most memory each gvconfig command and output form takes, as a
# multiple of the file it works on, for files of several shapes near the
# size limit: many short lines, CR-only lines, one long value, a file of
# one key repeated, and many short lines in a second [Config] section. Each command runs on a fresh copy of the file.
#   memory.sh GVCONFIG [MIB]
set -eu
gvconfig=$1
mib=${2:-48}
work=$(mktemp -d "${TMPDIR:-/tmp}/memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$mib" <<'PY'
import sys
work, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
lines, total, i = [b"[Config]", b"IrcServer=irc.example.net", b"IrcPort=6667"], 0, 0
while total < size:
    for line in (b"# comment %d, which the clean-up drops" % i, b"Key%d=value %d" % (i, i), b"  "):
        lines.append(line)
        total += len(line) + 2
    i += 1
short = b"\r\n".join(lines) + b"\r\n"
open(work + "/short.cfg", "wb").write(short)
open(work + "/cr-only.cfg", "wb").write(short.replace(b"\r\n", b"\r"))
open(work + "/long-value.cfg", "wb").write(b"[Config]\r\nIrcServer = " + b"x" * (size // 2) + b"\r\n# c\r\nIrcPort=1\r\n")
open(work + "/one-key.cfg", "wb").write(b"[Config]\r\n" + b"# same\r\nA=1\r\n" * (size // 14))
open(work + "/second-block.cfg", "wb").write(short.replace(b"IrcPort=6667\r\n", b"IrcPort=6667\r\n[config]\r\n", 1))
PY

printf '%-16s %-34s %10s %8s\n' file command "peak KiB" "x file"
for shape in short cr-only long-value one-key second-block; do
    size=$(stat -c %s "$work/$shape.cfg")
    for command in "show" "--json show" "get IrcServer" "set IrcPort=7000" "--json -n --diff set IrcServer=new" \
                   "clean" "--json -n clean" "--json -n --diff clean" "check" "check --fix" "--json -n check --fix"; do
        mkdir -p "$work/bot"
        cp "$work/$shape.cfg" "$work/bot/galvor.cfg"
        # shellcheck disable=SC2086
        /usr/bin/time -f %M -o "$work/peak" "$gvconfig" -C "$work/bot" $command > /dev/null 2>&1 || true
        peak=$(tail -1 "$work/peak")
        rm -rf "$work/bot"
        awk -v f="$shape" -v c="$command" -v p="$peak" -v s="$size" 'BEGIN { printf "%-16s %-34s %10d %8.2f\n", f, c, p, p * 1024 / s }'
    done
done
