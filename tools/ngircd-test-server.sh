#!/bin/sh
# Runs Debian's ngircd in the foreground on 127.0.0.1:PORT with a
# configuration of the tests' own in FOLDER: a channel #admins with the key
# "adminkey", a channel #public, an operator "opuser" with the password
# "oppass". Never a system service: it ends with its caller.
#   ngircd-test-server.sh NGIRCD FOLDER PORT
set -eu
ngircd=$1
folder=$2
port=$3
mkdir -p "$folder"
: > "$folder/motd"
cat > "$folder/ngircd.conf" <<CONF
[Global]
Name = irc.test.local
Info = test network
Listen = 127.0.0.1
Ports = $port
MotdFile = $folder/motd
PidFile = $folder/ngircd.pid
ServerUID = $(id -u)
ServerGID = $(id -g)
[Limits]
ConnectRetry = 60
MaxConnectionsIP = 0
MaxNickLength = 30
[Options]
PAM = no
Ident = no
DNS = no
[Operator]
Name = opuser
Password = oppass
[Channel]
Name = #admins
Modes = tnk adminkey
[Channel]
Name = #public
Modes = tn
CONF
exec "$ngircd" -n -f "$folder/ngircd.conf"
