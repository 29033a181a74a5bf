#!/bin/sh
# Installs the Debian packages the build needs, where they are missing. Sourced by the other scripts.
VEXLO_PACKAGES="cmake ninja-build g++ clang-14 libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libcairo2-dev pkg-config python3-pytest python3-numpy python3-venv python3-pip doxygen help2man man-db"
# The module server (vexlo serve) and its Python client (vexlo.remote): gRPC and protobuf, their compilers, and
# openssl for the test certificates its tests make.
VEXLO_PACKAGES="$VEXLO_PACKAGES libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc python3-grpcio python3-protobuf openssl"
VEXLO_PACKAGES="$VEXLO_PACKAGES libboost-dev chromium"
# scripts/test's compiler cache, which lets the package build reuse the default build's objects.
VEXLO_PACKAGES="$VEXLO_PACKAGES ccache"
# The soft front panel's page takes its plot library from npm (npm ci at configure time, from the lock file),
# and its browser test drives Debian's chromium with playwright-core: Node.js and npm, from Debian where the
# machine has none of its own.
command -v node >/dev/null 2>&1 || VEXLO_PACKAGES="$VEXLO_PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || VEXLO_PACKAGES="$VEXLO_PACKAGES npm"
# The Windows cross-build: MinGW-w64's compiler (posix threads), 64-bit Wine to run the tests, and GoogleTest's
# sources to build for Windows.
VEXLO_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64 googletest"

# vexlo_install_packages "APT-OPTIONS" PACKAGE...: installs those not installed yet; fails when apt-get does.
vexlo_install_packages() {
  options=$1
  shift
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $options $missing || return 1
}

vexlo_install_deps() {
  vexlo_install_packages "" $VEXLO_PACKAGES ${VEXLO_EXTRA_PACKAGES:-}
}

# Succeeds when the Windows cross-build and Wine are installed or could be installed now.
vexlo_install_windows_deps() {
  vexlo_install_packages --no-install-recommends $VEXLO_WINDOWS_PACKAGES
}
