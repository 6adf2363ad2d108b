#!/usr/bin/env bash
# Installs the desktop editors that bench/startup.py times Korvex against (Geany, Bluefish, Kate).
# They are large and used only by that benchmark, so scripts/setup.sh does not install them.
set -euo pipefail
SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)
PEERS=(geany bluefish kate)
missing=()
for pkg in "${PEERS[@]}"; do
  [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
