#!/usr/bin/env bash
# Runs a small IRC network on 127.0.0.1 for the connection tests: Debian's
# inspircd with anope or atheme as its services, unpacked under ROOT (never
# installed), with configurations of the tests' own in FOLDER. Clients use
# PORT; the services link on LINKPORT. The network: a channel mode +k and
# +R as usual, an operator "opuser" with the password "oppass" allowed from
# anywhere, and NickServ and ChanServ on the server services.test.local.
# Both programs end with this script, and with its caller.
#   irc-network.sh anope|atheme ROOT FOLDER PORT LINKPORT
set -eu
kind=$1
root=$2
folder=$3
port=$4
link=$5
mkdir -p "$folder/data" "$folder/log" "$folder/run"
: > "$folder/motd"

cat > "$folder/inspircd.conf" <<CONF
<server name="irc.test.local" description="test network" network="TestNet">
<admin name="test" nick="test" email="test@test.invalid">
<bind address="127.0.0.1" port="$port" type="clients">
<bind address="127.0.0.1" port="$link" type="servers">
<connect allow="*" timeout="60" threshold="1000" pingfreq="120" hardsendq="1048576" softsendq="65536" recvq="65536" localmax="1000" globalmax="1000" useident="no" resolvehostnames="no">
<class name="All" commands="*" usermodes="*" chanmodes="*" privs="*">
<type name="NetAdmin" classes="All">
<oper name="opuser" password="oppass" host="*@*" type="NetAdmin">
<path configdir="$folder" datadir="$folder/data" logdir="$folder/log" runtimedir="$folder/run" moduledir="$root/usr/lib/inspircd/modules">
<pid file="$folder/run/inspircd.pid">
<files motd="$folder/motd">
<dns server="127.0.0.1" timeout="1">
<options syntaxhints="no" announcets="yes">
<security hideulines="no" flatlinks="no">
<performance softlimit="1024" clonesonconnect="no" quietbursts="yes">
<module name="spanningtree">
<module name="services_account">
<module name="cap">
<module name="hidechans">
<module name="servprotect">
<module name="svshold">
<module name="chghost">
<module name="chgident">
<module name="sethost">
<module name="globops">
<module name="deaf">
<module name="conn_waitpong">
<waitpong sendsnotice="no" killonbadreply="yes">
<link name="services.test.local" ipaddr="127.0.0.1" port="$link" allowmask="127.0.0.0/8" sendpass="linkpass" recvpass="linkpass" timeout="30">
<uline server="services.test.local" silent="yes">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="$folder/log/inspircd.log">
CONF

"$root/usr/sbin/inspircd" --nofork --runasroot --config="$folder/inspircd.conf" > "$folder/log/inspircd.out" 2>&1 &
ircd=$!
services=""
trap 'kill -KILL $ircd $services 2>/dev/null; wait' EXIT INT TERM
# Nothing outlives the test that started it, even one that was killed.
parent=$PPID
(while [ -d "/proc/$parent" ]; do sleep 1; done; kill $$) 2>/dev/null &

# Services link only once the server listens.
tries=0
until (exec 3<>"/dev/tcp/127.0.0.1/$link") 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "inspircd does not listen on $link" >&2; cat "$folder/log/inspircd.out" >&2; exit 1; }
    sleep 0.1
done

start_anope() {
    conf="$folder/anope"
    mkdir -p "$conf"
    sed -e 's/^\(\s*regdelay\s*=\).*/\1 0s/' -e 's/^\(\s*forceemail\s*=\).*/\1 no/' \
        "$root/etc/anope/nickserv.conf" > "$conf/nickserv.conf"
    cp "$root/etc/anope/chanserv.conf" "$conf/chanserv.conf"
    cat > "$conf/services.conf" <<CONF
define { name = "services.host"; value = "services.test.local" }
uplink { host = "127.0.0.1"; ipv6 = no; ssl = no; port = $link; password = "linkpass" }
serverinfo { name = "services.test.local"; description = "Services"; id = "00A"; pid = "$folder/run/anope.pid"; motd = "$folder/motd" }
module { name = "inspircd3"; use_server_side_mlock = yes; use_server_side_topiclock = yes }
networkinfo { networkname = "TestNet"; nicklen = 31; userlen = 10; hostlen = 64; chanlen = 32; modelistsize = 100
    vhost_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"; allow_undotted_vhosts = false
    disallow_start_or_end = ".-" }
options { casemap = "rfc1459"; strictpasswords = yes; badpasslimit = 1000; badpasstimeout = 1h; updatetimeout = 5m
    expiretimeout = 30m; readtimeout = 5s; warningtimeout = 4h; timeoutcheck = 1s; retrywait = 1s
    hideprivilegedcommands = yes; hideregisteredcommands = yes; defaultlanguage = "en" }
include { type = "file"; name = "nickserv.conf" }
include { type = "file"; name = "chanserv.conf" }
module { name = "db_flatfile"; database = "anope.db"; fork = no }
module { name = "enc_sha256" }
CONF
    "$root/usr/sbin/anope" --nofork --confdir="$conf" --dbdir="$folder/data" --logdir="$folder/log" \
        --modulesdir="$root/usr/lib/anope" > "$folder/log/services.out" 2>&1 &
    services=$!
}

start_atheme() {
    modules=""
    for module in protocol/inspircd backend/opensex crypto/pbkdf2v2 nickserv/main nickserv/identify nickserv/register \
        nickserv/help chanserv/main chanserv/register chanserv/akick chanserv/set_core chanserv/set_mlock chanserv/flags; do
        modules="${modules}loadmodule \"$root/usr/lib/x86_64-linux-gnu/atheme/modules/$module\";
"
    done
    cat > "$folder/atheme.conf" <<CONF
$modules
serverinfo { name = "services.test.local"; desc = "Services"; numeric = "00A"; recontime = 1; netname = "TestNet";
    hidehostsuffix = "users.test"; adminname = "test"; adminemail = "test@test.invalid"; registeremail = "test@test.invalid";
    mta = "/bin/true"; loglevel = { error; info; }; maxlogins = 5; maxusers = 1000; mdlimit = 30; emaillimit = 10;
    emailtime = 300; auth = none; casemapping = rfc1459; };
uplink "irc.test.local" { host = "127.0.0.1"; send_password = "linkpass"; receive_password = "linkpass"; port = $link; };
nickserv { nick = "NickServ"; user = "NickServ"; host = "services.test.local"; real = "Nickname Services"; maxnicks = 5; expire = 30; };
chanserv { nick = "ChanServ"; user = "ChanServ"; host = "services.test.local"; real = "Channel Services"; maxchans = 5;
    templates { founder = "+AFORaefhiorstv"; }; expire = 30; maxfounders = 4; };
general { flood_msgs = 0; flood_time = 10; ratelimit_uses = 1000; ratelimit_period = 1; commit_interval = 5;
    uplink_sendq_limit = 1048576; language = "en"; };
CONF
    # The library looks for its modules in ./atheme (see fetch-irc-network.sh).
    ln -sfn "$root/usr/lib/x86_64-linux-gnu/atheme" "$folder/atheme"
    ln -sfn "$root/usr/lib/x86_64-linux-gnu/atheme" "$folder/data/atheme"
    cd "$folder"
    LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu" "$root/usr/bin/atheme-services" -n -c "$folder/atheme.conf" \
        -D "$folder/data" -l "$folder/log/atheme.log" -p "$folder/run/atheme.pid" > "$folder/log/services.out" 2>&1 &
    services=$!
}

case $kind in
anope) start_anope ;;
atheme) start_atheme ;;
*) echo "unknown services: $kind" >&2; exit 2 ;;
esac
wait $services
