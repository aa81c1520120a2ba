#!/usr/bin/env bash
# Brings a station database built by an older set of scripts of the same main version up to
# the schema the program expects, with isql-fb on the embedded engine (the program itself never
# changes the schema). A database of pages larger than 4096 bytes is first copied into one of
# 4096-byte pages by a backup and restore (see README.md); the former file is kept beside it.
# Then every script of upgrade/ runs in order; each only adds what is missing.
# Then the screen descriptions are laid again.
#   upgrade-db.sh DATABASE.fdb
set -euo pipefail
db=$(readlink -m "${1:?usage: upgrade-db.sh DATABASE.fdb}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=engine-lock.sh
. "$here/engine-lock.sh"
[ -f "$db" ] || { echo "upgrade-db.sh: no database $db" >&2; exit 1; }
auth=(-user SYSDBA -password quibdam)

# One value of MON$DATABASE.
database_value() {
  { echo "SET HEADING OFF;"; echo "CONNECT '$1' USER 'SYSDBA' PASSWORD 'quibdam';"
    echo "SELECT $2 FROM MON\$DATABASE;"; } | isql-fb -q -b | tr -d ' \n'
}

# A page larger than the memory page can be left half written by a killed process. The station's
# data stays in the former file, under its own name, until the new one has passed the engine's
# full validation; only then does the new one take the database's name.
page_size=$(database_value "$db" 'MON$PAGE_SIZE') || { echo "upgrade-db.sh: $db does not open" >&2; exit 1; }
if [ "$page_size" != 4096 ]; then
  forced=$(database_value "$db" 'MON$FORCED_WRITES')
  old="${db%.fdb}-page$page_size.fdb"
  [ -e "$old" ] && old="${db%.fdb}-page$page_size-$(date +%Y%m%d-%H%M%S).fdb"
  work=$(mktemp -d "$(dirname "$db")/.pages.XXXXXX")
  # Moved aside first, so that nothing opens the database by its name while it is copied; one
  # that has it open already makes the backup fail, and everything is put back.
  mv "$db" "$old"
  trap '[ -e "$db" ] || mv "$old" "$db"; rm -rf "$work"' EXIT
  fail() { echo "$1" >&2; echo "upgrade-db.sh: $db left as it was (pages of $page_size bytes)" >&2; exit 1; }
  out_text=$(gbak -b "${auth[@]}" "$old" "$work/db.fbk" 2>&1) || fail "$out_text"
  out_text=$(gbak -c -page_size 4096 "${auth[@]}" "$work/db.fbk" "$work/db.fdb" 2>&1) || fail "$out_text"
  out_text=$(gfix -v -full -n "${auth[@]}" "$work/db.fdb" 2>&1) || fail "$out_text"
  [ -z "$out_text" ] || fail "$out_text"
  [ "$(database_value "$work/db.fdb" 'MON$PAGE_SIZE')" = 4096 ] || fail "the restored copy has no pages of 4096 bytes"
  if [ "$forced" = 1 ]; then gfix -write sync "${auth[@]}" "$work/db.fdb"; else gfix -write async "${auth[@]}" "$work/db.fdb"; fi
  chmod --reference="$old" "$work/db.fdb"
  mv "$work/db.fdb" "$db"
  rm -rf "$work"
  trap - EXIT
  echo "upgrade-db.sh: $db now has pages of 4096 bytes; the former file is kept as $old"
fi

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
