#!/usr/bin/env bash
# Installs the Debian packages Korvex needs, from the one list below.
#
#   scripts/setup.sh            what building and running the program needs (scripts/run.sh)
#   scripts/setup.sh --tests    that and what the tests need: tools, browsers, test servers (scripts/test.sh)
#   scripts/setup.sh --bench    that and the peer libraries the benchmarks in bench/ are measured against
#
# Idempotent: when everything is there it only checks, quietly and quickly.
#
# It changes nothing of what is on the machine already: apt-get may install and upgrade packages but
# never remove one (it stops instead, showing what it would have removed), and no package installed
# here runs a service. The servers the tests run (vsftpd, lighttpd, nginx, pure-ftpd, proftpd) are
# not installed: --tests unpacks their Debian packages into a folder of their own, from which the
# tests start each as a plain process, so that they never replace or conflict with a server of the
# machine's. What those servers need from the system, the user and group "ftp" and the user's
# home /srv/ftp, is made when it is missing.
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
  # the trash, folder watching and .desktop files beside GLib's, trash-cli's and the freedesktop tools
  # (gvfs, for gio's trash, would bring udisks2, udev and the system bus, services started at boot)
  libglib2.0-bin trash-cli inotify-tools
  # the session bus; dbus-x11 is the session bus the browsers' settings service (dconf) takes, in
  # place of dbus-user-session, which would bring the system bus, a service started at boot
  dbus-daemon dbus-x11
  # a second automation client beside gdbus, for the bus activation test
  python3-dbus
  # event sounds and the version reader's reference
  sox python3-pefile
  # real style sheets for the style-sheet round trip; the fonts that make page layouts the same everywhere
  # (the corpus tests read the .css files of libjs-bootstrap4, libjs-jquery-ui, docutils-common and
  # fonts-font-awesome, and the HTML pages of dos2unix, giflib-tools and libjs-bootstrap4:
  # tests/common/testsupport.cpp)
  libjs-bootstrap4 libjs-jquery-ui docutils-common fonts-font-awesome fonts-dejavu-core fonts-liberation2
  # test servers and clients that come without a system service (tinyproxy-bin is the proxy without
  # its service, python3-pyftpdlib a library)
  python3-pyftpdlib lftp curl tinyproxy-bin
  # the libraries of the servers unpacked below rather than installed
  libacl1 libcap2 libcrypt1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libpam0g libpcre2-8-0
  libpcre2-posix3 libsodium23 libssl3 libwrap0 libnettle8 libxxhash0 zlib1g
  # a browser whose computed styles check that written-back style sheets look the same
  chromium
  # a second browser, which the first-run browser search finds beside chromium
  firefox-esr
)

# The peers the benchmarks are measured against (linked only into bench/), and the benchmark library.
BENCH_PACKAGES=(
  libbenchmark-dev libxml2-dev liblitehtml-dev libqscintilla2-qt6-dev libgif-dev
  # the tool the upload to a local folder is timed against (bench/sitewalks_bench.cpp)
  rsync
  # the editor a page's save is timed against (bench/pagesave_bench.cpp)
  vim
)

# The servers the tests run, unpacked from their Debian packages (apt-get download, dpkg-deb -x) into
# a folder of their own instead of installed: as packages, vsftpd, pure-ftpd and proftpd each
# conflict with every other FTP server, and each package would bring a system service. Each package
# is named with a file the tests run from it. The tests and benchmarks know the folder by the same
# name (KORVEX_TEST_SERVERS_DIR in buildpaths.h).
# An earlier set-up used /opt/korvex-ftpd, which nothing reads any more.
TEST_SERVERS_DIR=/opt/korvex-test-servers
TEST_SERVERS=(
  vsftpd=usr/sbin/vsftpd
  lighttpd=usr/sbin/lighttpd
  nginx=usr/sbin/nginx
  pure-ftpd=usr/sbin/pure-ftpd
  proftpd-core=usr/sbin/proftpd
)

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

# apt's output goes to a log that is shown only when apt fails.
APT_LOG=$(mktemp)
trap 'rm -f "$APT_LOG"' EXIT

# Runs the command with its output in the log; when it fails, shows the log and stops the script.
quietly() {
  if ! "$@" >"$APT_LOG" 2>&1; then
    cat "$APT_LOG" >&2
    echo "$0: failed: $*" >&2
    exit 1
  fi
}

apt_updated=0
apt_update() {
  ((apt_updated)) && return 0
  quietly "${SUDO[@]}" apt-get update
  apt_updated=1
}

install_packages() {
  echo "Installing: $*"
  apt_update
  # --no-remove: a package that conflicts with one of the machine's makes apt stop (and say which)
  # instead of removing that one.
  if ! "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-remove --no-install-recommends "$@" \
      >"$APT_LOG" 2>&1; then
    cat "$APT_LOG" >&2
    echo "$0: apt-get failed (its output is above) and installed none of: $*" >&2
    echo "$0: it is not allowed to remove packages: a package of yours that it would have removed" \
      "(\"REMOVED\" above) stays; remove it yourself first if you want the packages above." >&2
    exit 1
  fi
}

# The user and group "ftp" that the FTP servers hand their sessions to, and that user's home, which
# vsftpd enters before its own folder, each made when it is missing as the Debian packages of FTP
# servers make them (a system user without a log-in, home /srv/ftp). What is there is left as it is
# (proftpd's package makes the user with the group nogroup and no group "ftp").
make_ftp_user() {
  if ! getent group ftp >/dev/null; then
    "${SUDO[@]}" groupadd --system ftp
  fi
  if ! getent passwd ftp >/dev/null; then
    "${SUDO[@]}" useradd --system --gid ftp --home-dir /srv/ftp --no-create-home --shell /usr/sbin/nologin \
      --comment "ftp daemon" ftp
  fi
  local home
  home=$(getent passwd ftp | cut -d: -f6)
  if [[ $home == /srv/ftp && ! -e $home ]]; then
    "${SUDO[@]}" mkdir -p "$home"
  fi
}

# Unpacks the test servers (again) when one of their files is missing. They are unpacked beside the
# folder and put in its place when complete, so that a run stopped halfway leaves no half folder.
unpack_test_servers() {
  local entry complete=1
  for entry in "${TEST_SERVERS[@]}"; do
    [[ -x $TEST_SERVERS_DIR/${entry#*=} ]] || complete=0
  done
  ((complete)) && return 0
  local names=()
  for entry in "${TEST_SERVERS[@]}"; do
    names+=("${entry%%=*}")
  done
  echo "Unpacking into $TEST_SERVERS_DIR: ${names[*]}"
  local tmp
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && apt-get download "${names[@]}" >"$APT_LOG" 2>&1); then
    apt_update
    (cd "$tmp" && quietly apt-get download "${names[@]}")
  fi
  local staging=$TEST_SERVERS_DIR.new
  "${SUDO[@]}" rm -rf "$staging"
  "${SUDO[@]}" mkdir -p "$staging"
  local deb
  for deb in "$tmp"/*.deb; do
    "${SUDO[@]}" dpkg-deb -x "$deb" "$staging"
  done
  rm -rf "$tmp"
  "${SUDO[@]}" chmod 755 "$staging"
  "${SUDO[@]}" rm -rf "$TEST_SERVERS_DIR"
  "${SUDO[@]}" mv "$staging" "$TEST_SERVERS_DIR"
}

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
  install_packages "${missing[@]}"
fi

if [[ $mode != program ]]; then
  make_ftp_user
  unpack_test_servers
fi
