#!/bin/sh
# Installs the Debian packages the build needs, where they are missing. Sourced by the other scripts.
VEXLO_PACKAGES="cmake ninja-build g++ clang-14 libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libcairo2-dev pkg-config"
vexlo_install_deps() {
  missing=""
  for p in $VEXLO_PACKAGES ${VEXLO_EXTRA_PACKAGES:-}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "installing:$missing"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
  fi
}
