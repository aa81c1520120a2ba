# Sourced by the database scripts: the embedded engine's lock folder is the user's own, as the
# program chooses it (FIREBIRD_LOCK when set; else under XDG_RUNTIME_DIR, else the temp folder),
# so any user can build and upgrade a database; the machine-wide folder is open only to the
# engine's group. The engine keeps a database file to one process whatever the folder.
if [ -z "${FIREBIRD_LOCK:-}" ]; then
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then
    FIREBIRD_LOCK=$XDG_RUNTIME_DIR/LovirAZS-firebird
  else
    FIREBIRD_LOCK=${TMPDIR:-/tmp}/LovirAZS-firebird-$(id -u)
  fi
  mkdir -m 700 -p "$FIREBIRD_LOCK" 2>/dev/null || true
  if [ ! -d "$FIREBIRD_LOCK" ] || [ -L "$FIREBIRD_LOCK" ] || [ ! -O "$FIREBIRD_LOCK" ]; then
    # the name is taken by another user: a fresh folder of our own
    FIREBIRD_LOCK=$(mktemp -d "${TMPDIR:-/tmp}/LovirAZS-firebird-XXXXXX")
  fi
  export FIREBIRD_LOCK
fi
