#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Korvex needs.
# Idempotent: when everything is there it only checks, quietly and quickly.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libjpeg-dev libpng-dev libtiff-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 python3 python3-html5lib
  # independent tools the tests compare against
  imagemagick pngquant python3-olefile libgsf-bin dos2unix gifsicle giflib-tools python3-tinycss2
  libjpeg-turbo-progs libtiff-tools ghostscript tidy poppler-utils xvfb xauth xdotool x11-utils
  # peers the benchmarks are measured against (linked only into bench/)
  libxml2-dev liblitehtml-dev libqscintilla2-qt6-dev libgif-dev
  # real style sheets for the style-sheet round trip; the fonts that make page layouts the same everywhere
  # (the corpus tests read the .css files of libjs-bootstrap4, libjs-jquery-ui, docutils-common and
  # fonts-font-awesome, and the HTML pages of dos2unix, giflib-tools and libjs-bootstrap4:
  # tests/common/testsupport.cpp)
  libjs-bootstrap4 libjs-jquery-ui docutils-common fonts-font-awesome fonts-dejavu-core fonts-liberation2
  # test servers and clients
  python3-pyftpdlib vsftpd lftp curl lighttpd tinyproxy
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=()
if [[ "$(id -u)" != 0 ]]; then
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
