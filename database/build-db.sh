#!/usr/bin/env bash
# Builds a database from the schema scripts with isql-fb on the embedded engine.
#   build-db.sh OUT.fdb [--demo] [--async]
# --demo adds the demo station; --async switches forced writes off (test templates only).
# Last of all the generators are moved past the keys the scripts inserted.
# The database is built under a temporary name and moved into place, so OUT is either
# complete or absent.
set -euo pipefail
out=$1; shift
demo=0; async=0
for a in "$@"; do
  case "$a" in
    --demo) demo=1 ;;
    --async) async=1 ;;
    *) echo "build-db.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=engine-lock.sh
. "$here/engine-lock.sh"
out=$(readlink -m "$out")
mkdir -p "$(dirname "$out")"
tmp="$out.building.$$"
script=$(mktemp)
trap 'rm -f "$script" "$tmp"' EXIT
{
  echo "SET SQL DIALECT 3;"
  echo "SET NAMES UTF8;"
  echo "CONNECT '$tmp' USER 'SYSDBA' PASSWORD 'quibdam';"
  for f in "$here"/[0-9][0-9]-*.sql; do
    echo "-- $(basename "$f")"
    cat "$f"
    echo
    echo "COMMIT;"
  done
  if [ "$demo" = 1 ]; then
    for f in "$here"/demo/*.sql; do
      [ -e "$f" ] || continue
      cat "$f"; echo; echo "COMMIT;"
    done
  fi
  cat "$here/sync-generators.sql"; echo; echo "COMMIT;"
} > "$script"
# Pages as large as the memory page: a process killed in the middle of writing a larger one
# can leave it half new, half old (the kernel cuts the write at a memory page), and the engine
# finds a broken page on the next start.
# The scripts run with forced writes off (many small commits); a production database gets
# them back on before it is moved into place.
if ! out_text=$(echo "CREATE DATABASE '$tmp' USER 'SYSDBA' PASSWORD 'quibdam' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251;" \
                | isql-fb -q -b -ch UTF8 2>&1); then
  echo "$out_text" >&2
  echo "build-db.sh: creating $out failed" >&2
  exit 1
fi
gfix -write async "$tmp" -user SYSDBA -password quibdam
if ! out_text=$(isql-fb -q -b -ch UTF8 -i "$script" 2>&1); then
  echo "$out_text" >&2
  echo "build-db.sh: building $out failed" >&2
  exit 1
fi
if [ -n "$out_text" ]; then echo "$out_text"; fi
if [ "$async" = 0 ]; then
  gfix -write sync "$tmp" -user SYSDBA -password quibdam
fi
mv -f "$tmp" "$out"
