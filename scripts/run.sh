#!/usr/bin/env bash
# `make run`: starts the built program on KORVANA_STORE when set; otherwise on the machine's store
# when this user can use it or, as root, make it; otherwise on a store under the build folder.
# A missing store file is made first. One line says which store and why.
#   scripts/run.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
default=/var/lib/korvana/BD/LindqorBD.db
if [ -n "${KORVANA_STORE:-}" ]; then
  store=$KORVANA_STORE why="KORVANA_STORE"
elif [ -w "$default" ] || { [ ! -e "$default" ] && [ "$(id -u)" -eq 0 ]; }; then
  store=$default why="the machine's store"
else
  store=$build/store/LindqorBD.db
  why="$default needs root to be made, or the group korvana to be used"
fi
# The machine's store made by root is set up as the package sets it up: the group korvana shares
# it, so every local user in that group can use it (adduser NAME korvana), not root alone.
machine_store() {
  getent group korvana >/dev/null || groupadd --system korvana
  mkdir -p "$(dirname "$default")"
  chown root:root /var/lib/korvana && chmod 0755 /var/lib/korvana
  # setgid: the journal files SQLite makes beside the store belong to the group too.
  chown root:korvana "$(dirname "$default")" && chmod 2770 "$(dirname "$default")"
  [ -e "$default" ] || "$build/tools/korvana-store" init "$default" >/dev/null
  for file in "$default" "$default-wal" "$default-shm"; do
    if [ -e "$file" ]; then chown root:korvana "$file" && chmod 0660 "$file"; fi
  done
}
case "$store" in
  postgres://* | postgresql://*) ;;
  "$default") if [ "$(id -u)" -eq 0 ]; then machine_store; fi ;;
  *) [ -e "$store" ] || "$build/tools/korvana-store" init "$store" >/dev/null ;;
esac
echo "Korvana store: $store ($why)"
KORVANA_STORE=$store exec "$build/src/korvana"
