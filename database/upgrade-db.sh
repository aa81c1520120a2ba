#!/usr/bin/env bash
# Brings a station database built by an older set of scripts of the same main version up to
# the schema the program expects, with isql-fb on the embedded engine (the program itself never
# changes the schema). Every script of upgrade/ runs in order; each only adds what is missing.
# Then the screen descriptions are laid again.
#   upgrade-db.sh DATABASE.fdb
set -euo pipefail
db=$(readlink -m "${1:?usage: upgrade-db.sh DATABASE.fdb}")
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$db" ] || { echo "upgrade-db.sh: no database $db" >&2; exit 1; }
# The screen descriptions are the program's own texts: laid again after the upgrades.
for f in "$here"/upgrade/*.sql "$here"/12-seed-descriptions.sql; do
  [ -e "$f" ] || continue
  if ! out_text=$({ echo "SET SQL DIALECT 3;"; echo "SET NAMES UTF8;"
                    echo "CONNECT '$db' USER 'SYSDBA' PASSWORD 'quibdam';"
                    cat "$f"; echo; echo "COMMIT;"; } | isql-fb -q -b -ch UTF8 2>&1); then
    echo "$out_text" >&2
    echo "upgrade-db.sh: $(basename "$f") failed on $db" >&2
    exit 1
  fi
  echo "upgrade-db.sh: $(basename "$f") done"
done
