#!/usr/bin/env bash
# How long `gvconfig check --connect` takes on a good bot folder, beside a
# minimal client that does what the bot does and waits for the same
# answers: the welcome, NickServ's login (900), each channel's names, the
# operator login, the server's goodbye after QUIT, and the game server's
# port. Both run in turn, ROUNDS times, against inspircd with anope on
# loopback (tools/irc-network.sh).
#   connection-check.sh GVCONFIG NETWORK_ROOT [ROUNDS]
set -eu
gvconfig=$1
root=$2
rounds=${3:-7}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/connection-bench.XXXXXX")
port=$((20000 + RANDOM % 20000))
bash "$here/tools/irc-network.sh" anope "$root" "$work/network" "$port" $((port + 1)) > "$work/network.log" 2>&1 &
network=$!
trap 'kill $network 2>/dev/null; rm -rf "$work"' EXIT

send() { printf '%s\r\n' "$1" >&3; }
await() {
    local line
    while IFS= read -r -t 10 line <&3; do
        line=${line%$'\r'}
        case $line in PING*) send "PONG ${line#PING }" ;; esac
        case $line in *"$1"*) return 0 ;; esac
    done
    return 1
}
client() {
    local nick=$1
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    send "NICK $nick"
    send "USER $nick 0 * :$nick"
    await " 001 $nick " || return 1
    if [ "${2:-}" = register ]; then
        send "PRIVMSG NickServ :REGISTER right-password $nick@test.invalid"
        await " 900 " || return 1
        send "QUIT"
        await "ERROR" || true
        exec 3<&-
        return 0
    fi
    send "PRIVMSG NickServ :identify right-password"
    await " 900 " || return 1
    send "JOIN #admins"
    await " 366 " || return 1
    send "JOIN #public"
    await " 366 " || return 1
    send "OPER opuser oppass"
    await " 381 " || return 1
    send "QUIT"
    await "ERROR" || true
    exec 3<&-
    (exec 4<>"/dev/tcp/127.0.0.1/$port")
}

for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
sleep 3 # the services link
client BenchBot register

mkdir -p "$work/bot"
cp "$here/sample/galvor.cfg" "$work/bot/"
"$gvconfig" -C "$work/bot" set IrcServer=127.0.0.1 IrcPort=$port BotName=BenchBot Nickservauth="identify right-password" \
    ircAdminChannel=#admins ircAdminChannelKey= ircPublicChannel=#public operEnable=1 operAuthUser=opuser \
    operAuthPass=oppass RenRemLinuxHost=127.0.0.1 RenRemLinuxPort=$port > /dev/null

now() { date +%s%N; }
minimal=()
check=()
for _ in $(seq "$rounds"); do
    start=$(now); client BenchBot; minimal+=($(( ($(now) - start) / 1000000 )))
    start=$(now); "$gvconfig" -C "$work/bot" check --connect > "$work/check.out" || { cat "$work/check.out"; exit 1; }
    check+=($(( ($(now) - start) / 1000000 )))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
m=$(median "${minimal[@]}")
c=$(median "${check[@]}")
echo "minimal client: ${minimal[*]} ms (median $m)"
echo "gvconfig check --connect: ${check[*]} ms (median $c)"
awk -v c="$c" -v m="$m" 'BEGIN { printf "ratio: %.2f\n", c / m }'
