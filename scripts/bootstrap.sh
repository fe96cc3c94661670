#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are missing; does nothing when all are there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
missing=()
while read -r pkg; do
  pkg=${pkg%%#*}
  pkg=$(echo "$pkg" | xargs)
  [ -z "$pkg" ] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done <"$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0

# The tests run a throw-away server of their own and need only the server's programs. Installing
# postgresql-common for the first time would also make and start a system cluster (15/main);
# Debian skips it when createcluster.conf says so, and a drop-in is read from the first install.
# A machine where postgresql-common is already set up, or that has a cluster, keeps its own
# choice and clusters.
no_cluster=/etc/postgresql-common/createcluster.d/korvana-no-main-cluster.conf
prepare=
for pkg in "${missing[@]}"; do
  case $pkg in postgresql*) ;; *) continue ;; esac
  common=$(dpkg-query -W -f='${Status}' postgresql-common 2>/dev/null || true)
  clusters=$(compgen -G '/etc/postgresql/*/*/postgresql.conf' || true)
  if [ "$common" != "install ok installed" ] && [ -z "$clusters" ] && [ ! -e "$no_cluster" ]; then
    prepare="mkdir -p ${no_cluster%/*} && echo 'create_main_cluster = false' >$no_cluster && "
  fi
  break
done

# What is run below as root; a user who is not root is given it to run as root.
install="${prepare}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: $install" >&2
  exit 1
fi
if [ -n "$prepare" ]; then
  echo "No system PostgreSQL cluster will be made: $no_cluster"
  mkdir -p "${no_cluster%/*}"
  printf '%s\n' "# Written by Korvana's scripts/bootstrap.sh: the tests run a server of their own." \
    'create_main_cluster = false' >"$no_cluster"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
