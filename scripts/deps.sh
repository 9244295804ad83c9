#!/usr/bin/env bash
# Installs the Debian packages Korvanel needs to build, test and demo, only
# those that are missing (apt-get, with sudo when not root); more packages may
# be named as arguments (bench/run.sh asks for binutils-m68hc1x this way).
set -euo pipefail
want=(build-essential cmake pkg-config libncurses-dev googletest libgtest-dev tmux
      srecord
      cups-daemon cups-client)  # the default printer's tests start a CUPS scheduler of their own
want+=("$@")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq "${missing[@]}"
