#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Korvex needs.
# Idempotent: when everything is there it only checks, quietly and quickly.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libjpeg-dev libpng-dev libtiff-dev libfontconfig-dev
  # the system browser of the preview's browser window (optional: without it that window is not built)
  qt6-webengine-dev
  # event sounds: decoding and output
  libsndfile1-dev libasound2-dev
  # spelling and thesaurus: the engines, the US English dictionary and thesaurus, and hunspell itself
  # (the tests compare the spelling walk with it)
  libhunspell-dev hunspell-en-us libmythes-dev mythes-en-us hunspell
  # a second dictionary, which the Dictionaries page of the preferences offers beside the first
  hunspell-en-gb
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 python3 python3-html5lib file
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
  # peers the benchmarks are measured against (linked only into bench/)
  libxml2-dev liblitehtml-dev libqscintilla2-qt6-dev libgif-dev
  # real style sheets for the style-sheet round trip; the fonts that make page layouts the same everywhere
  # (the corpus tests read the .css files of libjs-bootstrap4, libjs-jquery-ui, docutils-common and
  # fonts-font-awesome, and the HTML pages of dos2unix, giflib-tools and libjs-bootstrap4:
  # tests/common/testsupport.cpp)
  libjs-bootstrap4 libjs-jquery-ui docutils-common fonts-font-awesome fonts-dejavu-core fonts-liberation2
  # test servers and clients
  python3-pyftpdlib vsftpd lftp curl lighttpd tinyproxy nginx-light
  # libraries of pure-ftpd and proftpd, which are unpacked below rather than installed
  libacl1 libcap2 libcrypt1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libpam0g libpcre2-8-0
  libpcre2-posix3 libsodium23 libssl3
  # a browser whose computed styles check that written-back style sheets look the same
  chromium
  # a second browser, which the first-run browser search finds beside chromium
  firefox-esr
)

# pure-ftpd and proftpd conflict with vsftpd as Debian packages (each is "the" ftp-server), and the
# tests run each as a plain foreground process anyway: their files are unpacked into a private
# folder instead of installed.
PRIVATE_SERVERS_DIR=/opt/korvex-ftpd
PRIVATE_SERVERS=(pure-ftpd proftpd-core)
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
  "${SUDO[@]}" mkdir -p "$PRIVATE_SERVERS_DIR"
  for deb in "$tmp"/*.deb; do
    "${SUDO[@]}" dpkg-deb -x "$deb" "$PRIVATE_SERVERS_DIR"
  done
  rm -rf "$tmp"
}

missing=()
for pkg in "${PACKAGES[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

SUDO=()
if [[ "$(id -u)" != 0 ]]; then
  SUDO=(sudo)
fi

if ((${#missing[@]} == 0)); then
  install_private_servers
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The test servers (vsftpd, lighttpd, nginx, tinyproxy) are started by the tests themselves: keep
# their packages from starting system services while they install, which could also fail the install
# when two of them want the same port.
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${SUDO[@]}" chmod 755 /usr/sbin/policy-rc.d
  trap '"${SUDO[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The unpacked servers need the libraries of the packages above.
install_private_servers
