#!/usr/bin/env bash
# Brings a station database built by an older set of scripts of the same main version up to
# the schema the program expects, with isql-fb on the embedded engine (the program itself never
# changes the schema). A database of pages larger than 4096 bytes is first copied into one of
# 4096-byte pages by a backup and restore (see README.md); the former file is kept beside it.
# Then every script of upgrade/ runs in order; each only adds what is missing.
# Then the screen descriptions are laid again.
#   upgrade-db.sh DATABASE.fdb
#   upgrade-db.sh --demo DEMO.fdb DATABASE.fdb
# With --demo (the build) DEMO is laid as DATABASE when the station has no file under any of
# its names; a station's file is brought up as above and never replaced.
#
# The station's file stays under its name at every instant: the copy is made in a work folder
# beside it and takes the name by one rename. A run killed at any point (no trap runs then)
# leaves what the next run, the build or the program's start recognises: the station's file
# under a former name LovirAZS-page*.fdb with no LovirAZS.fdb (an earlier version of this
# script moved it aside while copying) is put back; a former name that is only a second link of
# the database, and the work folders .pages.* and .demo.*, are removed.
set -euo pipefail
demo=""
if [ "${1:-}" = --demo ]; then
  demo=$(readlink -m "${2:?usage: upgrade-db.sh --demo DEMO.fdb DATABASE.fdb}")
  shift 2
fi
db=$(readlink -m "${1:?usage: upgrade-db.sh [--demo DEMO.fdb] DATABASE.fdb}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=engine-lock.sh
. "$here/engine-lock.sh"
auth=(-user SYSDBA -password quibdam)
dir=$(dirname "$db")
stem=$(basename "$db" .fdb)
[ -d "$dir" ] || { echo "upgrade-db.sh: no database $db" >&2; exit 1; }

# The folder to this run alone: a lock on the folder, held until this script and every program it
# started have ended, a kill included. A program working in a database of the folder holds it
# shared, so neither starts while the other works.
exec 9<"$dir"
flock -n 9 || { echo "upgrade-db.sh: a program works with a database in $dir (a desk, or another upgrade); run this again when it has ended" >&2; exit 1; }

# The files under the database's former names, the most recently written first.
formers() {
  find "$dir" -maxdepth 1 -type f -name "$stem-page*.fdb" -printf '%T@ %p\n' | sort -rn | cut -d' ' -f2-
}

if [ ! -e "$db" ]; then
  # sed reads to the end: a head that quits early ends cut by SIGPIPE, and pipefail the script
  station=$(formers | sed -n 1p)
  if [ -n "$station" ]; then
    mv -T "$station" "$db"
    echo "upgrade-db.sh: there was no $db; the station's file $station, left by an upgrade that did not end, is back under its name" >&2
  fi
fi
find "$dir" -maxdepth 1 -type d -name '.demo.*' -exec rm -rf {} +
if [ -e "$db" ]; then
  while IFS= read -r f; do
    if [ "$f" -ef "$db" ]; then rm -f "$f"; fi
  done < <(formers)
  # A work folder holds copies only: the station's file never left its name or a former one.
  find "$dir" -maxdepth 1 -type d -name '.pages.*' -exec rm -rf {} +
elif [ -n "$(find "$dir" -maxdepth 1 -type d -name '.pages.*' -print -quit)" ]; then
  echo "upgrade-db.sh: there is no $db, but $dir holds work folders .pages.* of an upgrade that did not end;" \
       "look in them for the station's data and remove them before the demo database is laid" >&2
  exit 1
elif [ -n "$demo" ]; then
  # Copied under a work name and renamed: the name holds the whole demo or nothing.
  work=$(mktemp -d "$dir/.demo.XXXXXX")
  cp "$demo" "$work/db.fdb"
  mv -T "$work/db.fdb" "$db"
  rm -rf "$work"
  echo "upgrade-db.sh: $db laid from the demo database"
  exit 0
else
  echo "upgrade-db.sh: no database $db" >&2
  exit 1
fi

# One value of MON$DATABASE.
database_value() {
  { echo "SET HEADING OFF;"; echo "CONNECT '$1' USER 'SYSDBA' PASSWORD 'quibdam';"
    echo "SELECT $2 FROM MON\$DATABASE;"; } | isql-fb -q -b | tr -d ' \n'
}
# What changes when any program writes the file (the engine writes its header at every attach).
written() { stat -c '%i %s %y' "$1"; }

# A page larger than the memory page can be left half written by a killed process. The station's
# data stays in the former file, under its own name, until the new one has passed the engine's
# full validation; only then does the new one take the database's name.
page_size=$(database_value "$db" 'MON$PAGE_SIZE') || { echo "upgrade-db.sh: $db does not open" >&2; exit 1; }
if [ "$page_size" != 4096 ]; then
  forced=$(database_value "$db" 'MON$FORCED_WRITES')
  old="$dir/$stem-page$page_size.fdb"
  [ -e "$old" ] && old="$dir/$stem-page$page_size-$(date +%Y%m%d-%H%M%S).fdb"
  work=$(mktemp -d "$dir/.pages.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  fail() { echo "$1" >&2; echo "upgrade-db.sh: $db left as it was (pages of $page_size bytes)" >&2; exit 1; }
  # A program that has the database open makes the backup fail; one that opens it later changes
  # what the file was when the backup ended, and the copy is not switched in.
  out_text=$(gbak -b "${auth[@]}" "$db" "$work/db.fbk" 2>&1) || fail "$out_text"
  copied=$(written "$db")
  out_text=$(gbak -c -page_size 4096 "${auth[@]}" "$work/db.fbk" "$work/db.fdb" 2>&1) || fail "$out_text"
  out_text=$(gfix -v -full -n "${auth[@]}" "$work/db.fdb" 2>&1) || fail "$out_text"
  [ -z "$out_text" ] || fail "$out_text"
  [ "$(database_value "$work/db.fdb" 'MON$PAGE_SIZE')" = 4096 ] || fail "the restored copy has no pages of 4096 bytes"
  if [ "$forced" = 1 ]; then gfix -write sync "${auth[@]}" "$work/db.fdb"; else gfix -write async "${auth[@]}" "$work/db.fdb"; fi
  # The file keeps its owner, group and mode: a station's folder upgraded by root stays its user's.
  chown --reference="$db" "$work/db.fdb" 2>/dev/null \
    || fail "upgrade-db.sh: the new file cannot be given the owner of $db ($(stat -c %U:%G "$db")); run the script as that user or as root"
  chmod --reference="$db" "$work/db.fdb"
  # The former file keeps its name beside the new one: a second link, made before the switch.
  if ! ln "$db" "$old" 2>/dev/null; then
    cp -p "$db" "$work/former.fdb"
    mv -T "$work/former.fdb" "$old"
  fi
  if [ "$(written "$db")" != "$copied" ]; then
    [ "$old" -ef "$db" ] && rm -f "$old"
    fail "upgrade-db.sh: $db was opened while it was copied; run the script again while no program uses it"
  fi
  mv -T "$work/db.fdb" "$db"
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
