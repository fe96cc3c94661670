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
case "$store" in
  postgres://* | postgresql://*) ;;
  *) [ -e "$store" ] || "$build/tools/korvana-store" init "$store" >/dev/null ;;
esac
echo "Korvana store: $store ($why)"
KORVANA_STORE=$store exec "$build/src/korvana"
