#!/usr/bin/env bash
# Two workplaces on one database through a Firebird server on loopback.
#   fb-server-test.sh CHECK_EXECUTABLE [ARGS...]
# Starts a private Firebird server (its own root, configuration, security database, lock
# and temp folders, a free loopback port), builds the station's database in its data
# folder, runs CHECK_EXECUTABLE with LOVIRAZS_SERVER_DB=host/port:path and
# LOVIRAZS_SERVER_PASSWORD set, and stops the server whatever happens. A check that stops the
# server and starts it again finds its command in LOVIRAZS_SERVER_BIN (run with this script's
# environment) and keeps the pid of the one running in LOVIRAZS_SERVER_PIDFILE.
# Needs the server binary of the firebird3.0-server package and must run as root or as a
# user that may run it.
set -euo pipefail
check=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
fblib=/usr/lib/x86_64-linux-gnu/firebird/3.0
server=/usr/sbin/firebird
[ -x "$server" ] || { echo "fb-server-test.sh: $server missing (package firebird3.0-server)" >&2; exit 1; }
[ -d "$fblib/plugins" ] || { echo "fb-server-test.sh: $fblib missing (package firebird3.0-server-core)" >&2; exit 1; }

root=$(mktemp -d /tmp/lovir-fbserver.XXXXXX)
pid=""
cleanup() {
  [ -f "$root/server.pid" ] && pid=$(cat "$root/server.pid")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT INT TERM

# A loopback port nobody answers on.
port=""
for _ in $(seq 50); do
  p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "fb-server-test.sh: no free loopback port" >&2; exit 1; }
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
mkdir -p "$root/data" "$root/lock" "$root/tmp"
for f in plugins UDF firebird.msg plugins.conf; do ln -s "$fblib/$f" "$root/$f"; done
# The character sets are found only through a real folder under the root.
cp -rL "$fblib/intl" "$root/intl"
cat > "$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
IpcName = lovir_fbserver_$port
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
ServerMode = Super
TempDirectories = $root/tmp
DatabaseAccess = Restrict $root/data
UdfAccess = None
CONF
cat > "$root/databases.conf" <<CONF
security.db = $root/security3.fdb
{
  RemoteAccess = false
}
CONF
export FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" FIREBIRD_MSG="$root"

# The server's own security database with a SYSDBA of this run only.
isql-fb -q -b <<SQL >/dev/null
CREATE DATABASE '$root/security3.fdb' USER 'SYSDBA';
CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL

# The station's database in the server's data folder (with the demo station's data when
# LOVIRAZS_SERVER_DEMO is set).
"$here/../database/build-db.sh" "$root/data/LovirAZS.fdb" --async ${LOVIRAZS_SERVER_DEMO:+--demo}

"$server" >"$root/server.log" 2>&1 &
pid=$!
echo "$pid" > "$root/server.pid"
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  kill -0 "$pid" 2>/dev/null || { cat "$root/server.log" >&2; echo "fb-server-test.sh: the server did not start" >&2; exit 1; }
  sleep 0.1
done

LOVIRAZS_SERVER_DB="127.0.0.1/$port:$root/data/LovirAZS.fdb" LOVIRAZS_SERVER_PASSWORD="$password" \
  LOVIRAZS_SERVER_BIN="$server" LOVIRAZS_SERVER_PIDFILE="$root/server.pid" "$check" "$@"
