#!/bin/sh
# Builds the .deb as `make package` does, in a folder of its own, and checks what Debian expects
# of it: the control fields, the copyright, the changelog naming this version, a manual page for
# every program, the maintainer scripts with their modes, and how postinst tells a PC that uses
# a server from one that keeps the store in a file.
# check-deb.sh CPACK CPACK_CONFIG FOLDER CHANGELOG
set -eu
cpack=$1
config=$2
top=$3
changelog=$4

failures=0
fail() {
    printf "FAIL: %s\n" "$*"
    failures=$((failures + 1))
}

rm -rf "$top"
mkdir -p "$top"
if ! "$cpack" -G DEB --config "$config" -B "$top" >"$top/cpack.log" 2>&1; then
    cat "$top/cpack.log"
    echo "FAIL: cpack did not build the package"
    exit 1
fi
set -- "$top"/korvana_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || {
    echo "FAIL: cpack made no single korvana_*.deb in $top"
    exit 1
}
deb=$1

if ! dpkg-deb --info "$deb" >/dev/null; then
    echo "FAIL: dpkg-deb --info does not read $deb"
    exit 1
fi
field() { dpkg-deb --field "$deb" "$1"; }

# Control fields.
[ "$(field Package)" = korvana ] || fail "Package is '$(field Package)'"
echo "$(field Maintainer)" | grep -Eq '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[^@<> ]+>$' ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
summary=$(echo "$description" | head -n 1)
case "$summary" in
    [Kk]orvana*) fail "the summary starts with the package's name: $summary" ;;
esac
[ "$(echo "$description" | wc -l)" -gt 1 ] || fail "the description has no extended part"

# The newest changelog entry names the package's version; a version without a Debian revision
# would be a native package, whose changelog has another name.
version=$(field Version)
case "$version" in
    *-*) ;;
    *) fail "Version $version has no Debian revision" ;;
esac
entry=$(head -n 1 "$changelog")
case "$entry" in
    "korvana ($version) "*) ;;
    *) fail "the newest changelog entry ($entry) does not name version $version" ;;
esac

# Files.
root=$top/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/korvana
if [ -f "$doc/copyright" ]; then
    head -n 1 "$doc/copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "copyright is not in the machine-readable format"
    grep -q '^License: ' "$doc/copyright" || fail "copyright names no licence"
else
    fail "no usr/share/doc/korvana/copyright"
fi

# gzip -9n: no file name and no time in the header (flags byte 0, time bytes 0).
gzip_header_is_bare() {
    [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000 ]
}

if [ -f "$doc/changelog.Debian.gz" ]; then
    gzip -dc "$doc/changelog.Debian.gz" | cmp -s - "$changelog" ||
        fail "changelog.Debian.gz is not packaging/changelog"
    gzip_header_is_bare "$doc/changelog.Debian.gz" ||
        fail "changelog.Debian.gz keeps a name or a time (not gzip -9n)"
else
    fail "no usr/share/doc/korvana/changelog.Debian.gz"
fi

# The README that the texts of the program and of korvana-store refer to.
[ -f "$doc/README.md.gz" ] && gzip -t "$doc/README.md.gz" ||
    fail "no usr/share/doc/korvana/README.md.gz"

for name in korvana korvana-store; do
    [ -x "$root/usr/bin/$name" ] || fail "no usr/bin/$name"
done
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    page=$root/usr/share/man/man1/$name.1.gz
    if [ ! -f "$page" ]; then
        fail "no manual page for $name"
        continue
    fi
    gzip -dc "$page" | head -n 1 | grep -q "^\.TH $(echo "$name" | tr '[:lower:]' '[:upper:]') 1 " ||
        fail "$name.1.gz does not open with its .TH line"
    gzip -dc "$page" | grep -q '@[A-Z_]*@' && fail "$name.1.gz keeps an unreplaced @VARIABLE@"
    gzip_header_is_bare "$page" || fail "$name.1.gz keeps a name or a time (not gzip -9n)"
done

# Maintainer scripts: executable, and postrm known to dpkg until purge.
control=$top/control
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
    if [ -f "$control/$script" ]; then
        [ "$(stat -c %a "$control/$script")" = 755 ] ||
            fail "$script has mode $(stat -c %a "$control/$script"), not 755"
        sh -n "$control/$script" || fail "$script is not valid sh"
    else
        fail "no $script"
    fi
done
if [ -f "$control/postrm" ]; then
    for action in remove purge upgrade abort-install; do
        sh "$control/postrm" "$action" >/dev/null || fail "postrm $action fails"
    done
    sh "$control/postrm" no-such-action >/dev/null 2>&1 && fail "postrm accepts an unknown action"
fi

# postinst's reading of /etc/environment, on its own functions: "server" where the file store
# must not be made, "file" where it must.
if [ -f "$control/postinst" ]; then
    functions=$(sed -n '/^environment_store() {/,/^}/p; /^names_server() {/,/^}/p' "$control/postinst")
    [ -n "$functions" ] || fail "postinst has no environment_store and names_server"
    environment=$top/environment
    while IFS='|' read -r expected content; do
        [ -n "$expected" ] || continue
        printf '%b' "$content" >"$environment"
        if sh -c "$functions"'
names_server "$1"' sh "$environment"; then
            found=server
        else
            found=file
        fi
        [ "$found" = "$expected" ] || fail "postinst reads $found from /etc/environment: $content"
    done <<'CASES'
server|KORVANA_STORE=postgresql://korvana@servidor/korvana\n
server|LANG=pt_BR.UTF-8\nKORVANA_STORE="postgresql://korvana@servidor/korvana"\n
server|KORVANA_STORE='postgres://servidor/korvana'\n
server|  export KORVANA_STORE=POSTGRESQL://servidor/korvana  \n
server|KORVANA_STORE=postgresql://servidor/korvana
server|KORVANA_STORE=/srv/korvana/LindqorBD.db\nKORVANA_STORE=postgresql://servidor/korvana\n
file|KORVANA_STORE=postgresql://servidor/korvana\nKORVANA_STORE=/srv/korvana/LindqorBD.db\n
file|KORVANA_STORE=/srv/korvana/LindqorBD.db\n
file|# KORVANA_STORE=postgresql://servidor/korvana\n
file|KORVANA_STORE_OLD=postgresql://servidor/korvana\n
file|PGHOST=servidor\n
file|KORVANA_STORE=\n
file|
CASES
    rm -f "$environment"
    sh -c "$functions"'
names_server "$1"' sh "$top/no-such-file" && fail "postinst reads a server from a missing file"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed on $deb"
    exit 1
fi
echo "$deb: control, copyright, changelog, manual pages and maintainer scripts in order"
