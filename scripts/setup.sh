#!/usr/bin/env bash
# Installs the Debian packages Korvex needs, from the one list below.
#
#   scripts/setup.sh            what building and running the program needs (scripts/run.sh)
#   scripts/setup.sh --tests    that and what the tests need: tools, browsers, test servers (scripts/test.sh)
#   scripts/setup.sh --bench    that and the peer libraries the benchmarks in bench/ are measured against
#
# Idempotent: when everything is there it only checks, quietly and quickly.
# No server it installs for the tests is left to start at boot: the tests start each as a process of
# their own.
set -euo pipefail

# What building and running the program needs.
PROGRAM_PACKAGES=(
  # toolchain and build
  g++ cmake ninja-build pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libjpeg-dev libpng-dev libtiff-dev libfontconfig-dev
  # the system browser of the preview's browser window (optional: without it that window is not built)
  qt6-webengine-dev
  # event sounds: decoding and output
  libsndfile1-dev libasound2-dev
  # spelling and thesaurus: the engines, the US English dictionary and thesaurus
  libhunspell-dev hunspell-en-us libmythes-dev mythes-en-us
  # a second dictionary, which the Dictionaries page of the preferences offers beside the first
  hunspell-en-gb
)

# What the tests need besides.
TEST_PACKAGES=(
  # the compiler cache (rebuilds of a fresh build folder), the test framework, the unity build's grouping
  ccache libgtest-dev libgmock-dev sqlite3 python3 python3-html5lib file
  # hunspell itself: the tests compare the spelling walk with it
  hunspell
  # independent tools the tests compare against
  wget imagemagick pngquant python3-olefile python3-xlwt libole-storage-lite-perl libspreadsheet-writeexcel-perl wixl msitools libgsf-bin dos2unix gifsicle giflib-tools python3-tinycss2 linkchecker
  libjpeg-turbo-progs libtiff-tools ghostscript tidy poppler-utils xvfb xauth xdotool x11-utils x11-xkb-utils xclip
  # a window manager for the tests that check which window stands above which (error boxes)
  openbox
  # the syntax check of generated scripts
  nodejs
  # fault injection (a write killed at a given system call)
  strace
  # checks of the installed menu entry and file types
  desktop-file-utils shared-mime-info
  # the trash, folder watching and .desktop files beside GLib's and the freedesktop tools
  libglib2.0-bin gvfs dbus-daemon inotify-tools
  # a second automation client beside gdbus, for the bus activation test
  python3-dbus
  # event sounds and the version reader's reference
  sox python3-pefile
  # real style sheets for the style-sheet round trip; the fonts that make page layouts the same everywhere
  # (the corpus tests read the .css files of libjs-bootstrap4, libjs-jquery-ui, docutils-common and
  # fonts-font-awesome, and the HTML pages of dos2unix, giflib-tools and libjs-bootstrap4:
  # tests/common/testsupport.cpp)
  libjs-bootstrap4 libjs-jquery-ui docutils-common fonts-font-awesome fonts-dejavu-core fonts-liberation2
  # test servers and clients (the servers' system services are turned off below; tinyproxy-bin is the
  # proxy without its service)
  python3-pyftpdlib vsftpd lftp curl lighttpd tinyproxy-bin nginx-light
  # libraries of pure-ftpd and proftpd, which are unpacked below rather than installed
  libacl1 libcap2 libcrypt1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libpam0g libpcre2-8-0
  libpcre2-posix3 libsodium23 libssl3
  # a browser whose computed styles check that written-back style sheets look the same
  chromium
  # a second browser, which the first-run browser search finds beside chromium
  firefox-esr
)

# The peers the benchmarks are measured against (linked only into bench/), and the benchmark library.
BENCH_PACKAGES=(
  libbenchmark-dev libxml2-dev liblitehtml-dev libqscintilla2-qt6-dev libgif-dev
)

# The system services that come with the test servers' packages (package=service). Debian enables a
# service when its package is installed; the tests run these programs as plain processes, so the
# services are turned off right after the install and stay off through upgrades (the packages'
# scripts keep a service the administrator turned off turned off).
SERVER_SERVICES=(vsftpd=vsftpd lighttpd=lighttpd nginx-light=nginx tinyproxy=tinyproxy)

# pure-ftpd and proftpd conflict with vsftpd as Debian packages (each is "the" ftp-server), and the
# tests run each as a plain foreground process anyway: their files are unpacked into a private
# folder instead of installed. The folder also keeps what this script did to the services above.
PRIVATE_SERVERS_DIR=/opt/korvex-ftpd
PRIVATE_SERVERS=(pure-ftpd proftpd-core)
# Services this script installed and has still to turn off (left by a run that stopped halfway).
SERVICES_PENDING=$PRIVATE_SERVERS_DIR/.services-to-turn-off
# Written once the services an earlier version of this script left enabled have been turned off.
SERVICES_CHECKED=$PRIVATE_SERVERS_DIR/.services-turned-off

mode=program
case "${1:-}" in
  "") ;;
  --tests) mode=tests ;;
  --bench) mode=bench ;;
  *) echo "usage: $0 [--tests | --bench]" >&2; exit 2 ;;
esac

PACKAGES=("${PROGRAM_PACKAGES[@]}")
[[ $mode == program ]] || PACKAGES+=("${TEST_PACKAGES[@]}")
[[ $mode != bench ]] || PACKAGES+=("${BENCH_PACKAGES[@]}")

SUDO=()
if [[ "$(id -u)" != 0 ]]; then
  SUDO=(sudo)
fi

# Turns the system service off at boot (SysV's start links and systemd's links) and stops it when
# systemd runs it, the way an administrator's "disable" does, which the package's scripts respect on
# upgrades (they enable a service again only while all the links they once made are there).
turn_off_service() {
  local name=$1
  if compgen -G "/etc/rc[S2345].d/S[0-9][0-9]$name" >/dev/null; then
    "${SUDO[@]}" update-rc.d "$name" disable >/dev/null 2>&1 || true
  fi
  if command -v systemctl >/dev/null && [[ -e /lib/systemd/system/$name.service ]]; then
    "${SUDO[@]}" systemctl --quiet disable "$name.service" >/dev/null 2>&1 || true
  fi
  # Without systemctl (or should it have failed): the links themselves.
  local link
  for link in /etc/systemd/system/*.wants/"$name".service; do
    if [[ -L $link ]]; then "${SUDO[@]}" rm -f "$link"; fi
  done
  if [[ -d /run/systemd/system ]] && systemctl --quiet is-active "$name.service" 2>/dev/null; then
    "${SUDO[@]}" systemctl stop "$name.service" || true
  fi
}

# Turns off the services named in the pending file, then forgets them.
turn_off_pending_services() {
  [[ -f $SERVICES_PENDING ]] || return 0
  local name
  while read -r name; do
    [[ -n $name ]] && turn_off_service "$name"
  done <"$SERVICES_PENDING"
  "${SUDO[@]}" rm -f "$SERVICES_PENDING"
}

# An earlier version of this script installed the test servers and left their services enabled at
# boot; it always made the private folder. Turn those off once; a service enabled by hand later is
# left alone.
turn_off_earlier_services() {
  [[ -d $PRIVATE_SERVERS_DIR && ! -e $SERVICES_CHECKED ]] || return 0
  local entry
  for entry in "${SERVER_SERVICES[@]}"; do
    turn_off_service "${entry#*=}"
  done
  "${SUDO[@]}" touch "$SERVICES_CHECKED"
}

install_private_servers() {
  if [[ -x "$PRIVATE_SERVERS_DIR/usr/sbin/pure-ftpd" && -x "$PRIVATE_SERVERS_DIR/usr/sbin/proftpd" ]]; then
    return
  fi
  local tmp
  tmp="$(mktemp -d)"
  if ! (cd "$tmp" && apt-get download "${PRIVATE_SERVERS[@]}" >/dev/null 2>&1); then
    "${SUDO[@]}" apt-get update -qq
    (cd "$tmp" && apt-get download "${PRIVATE_SERVERS[@]}" >/dev/null)
  fi
  local fresh=0
  [[ -d $PRIVATE_SERVERS_DIR ]] || fresh=1
  "${SUDO[@]}" mkdir -p "$PRIVATE_SERVERS_DIR"
  for deb in "$tmp"/*.deb; do
    "${SUDO[@]}" dpkg-deb -x "$deb" "$PRIVATE_SERVERS_DIR"
  done
  rm -rf "$tmp"
  # A folder made now is not an earlier version's: what that version left has nothing to undo.
  if ((fresh)); then
    "${SUDO[@]}" touch "$SERVICES_CHECKED"
  fi
}

turn_off_pending_services
turn_off_earlier_services

# One query for every package (a package dpkg has never heard of gives no line).
declare -A installed=()
while read -r pkg status; do
  [[ $status == "install ok installed" ]] && installed[${pkg%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for pkg in "${PACKAGES[@]}"; do
  [[ -n ${installed[$pkg]:-} ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The services of the servers about to be installed are turned off after the install, or by the next
  # run should this one stop halfway.
  pending=()
  for entry in "${SERVER_SERVICES[@]}"; do
    for pkg in "${missing[@]}"; do
      [[ $pkg == "${entry%%=*}" ]] && pending+=("${entry#*=}")
    done
  done
  if ((${#pending[@]})); then
    "${SUDO[@]}" mkdir -p "$PRIVATE_SERVERS_DIR"
    printf '%s\n' "${pending[@]}" | "${SUDO[@]}" tee -a "$SERVICES_PENDING" >/dev/null
    "${SUDO[@]}" touch "$SERVICES_CHECKED"
  fi
  # Keep the packages from starting system services while they install, which could also fail the
  # install when two of them want the same port.
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${SUDO[@]}" chmod 755 /usr/sbin/policy-rc.d
    trap '"${SUDO[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  turn_off_pending_services
fi

if [[ $mode != program ]]; then
  # The unpacked servers need the libraries of the packages above.
  install_private_servers
fi
