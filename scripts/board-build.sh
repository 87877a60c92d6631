#!/usr/bin/env bash
# Builds the firmware, the virtual unit, qrtool and the test programs for the board
# (ARM926EJ-S, Debian armel) into ./build-arm (or $BUILD_DIR), after installing what the cross
# build and the emulated runs need: run as root on a fresh Debian. Extra arguments go to cmake.
#
# Debian's armel libraries install next to the host's only when every shared library they
# share has the same version on both architectures. The security suite carries no armel, so
# host libraries that came from it are lined up with the armel versions of the main suite
# (usually one revision back), and the security suite gets a lower pin so that a later
# upgrade does not break the pairs again. Every package this changes is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-arm}

host_packages=(build-essential cmake pkg-config g++-arm-linux-gnueabi qemu-user qemu-user-binfmt
  ffmpeg libcli11-dev)
armel_packages=(libc6:armel libstdc++6:armel libatomic1:armel
  libavcodec-dev:armel libavformat-dev:armel libavfilter-dev:armel libavutil-dev:armel
  libswscale-dev:armel
  libtomlplusplus-dev:armel libgtest-dev:armel libgmock-dev:armel)
pin_file=/etc/apt/preferences.d/qr5150-board

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${host_packages[@]}" "${armel_packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "board-build: installing ${missing[*]} needs root" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx armel; then
    dpkg --add-architecture armel
    echo "board-build: added the foreign architecture armel"
  fi
  if [ ! -e "$pin_file" ]; then
    printf 'Package: *\nPin: release l=Debian-Security\nPin-Priority: 100\n' >"$pin_file"
    echo "board-build: wrote $pin_file (security suite pinned at 100: it carries no armel)"
  fi
  apt-get update -qq

  # Multi-Arch: same libraries the armel packages pull in, whose host version is newer than
  # the armel candidate: the host one goes back to the armel version in the same transaction.
  # (Host versions older than the armel one are raised by apt itself.)
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${armel_packages[@]}" 2>/dev/null |
    grep -E '^[a-z0-9].*:armel$' | sort -u)
  declare -A host_version
  while read -r name version; do host_version[$name]=$version; done < <(
    dpkg-query -W -f='${db:Status-Status} ${Package} ${Version} ${Architecture}\n' |
    awk '$1 == "installed" && $4 == "amd64" {print $2, $3}')
  lineup=()
  while IFS='|' read -r name version multiarch; do
    [ "$multiarch" = same ] || continue
    host=${host_version[$name]:-}
    [ -n "$host" ] || continue
    if dpkg --compare-versions "$host" gt "$version"; then
      lineup+=("$name:amd64=$version")
    fi
  done < <(apt-cache show --no-all-versions $closure 2>/dev/null | awk '
    /^Package:/ {p = $2} /^Version:/ {v = $2} /^Multi-Arch:/ {m = $2}
    /^$/ { if (p != "") print p "|" v "|" m; p = v = m = "" }')

  before=$(dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort)
  plan=$(apt-get install -s --no-install-recommends "${missing[@]}" "${lineup[@]}" 2>&1) ||
    { echo "$plan" >&2; exit 1; }
  if grep -q '^Remv ' <<<"$plan"; then
    echo "board-build: apt would remove packages; nothing changed:" >&2
    grep '^Remv ' <<<"$plan" >&2
    exit 1
  fi
  apt-get install -y -qq --no-install-recommends --allow-downgrades "${missing[@]}" "${lineup[@]}" \
    >/dev/null
  after=$(dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort)
  echo "board-build: packages changed (name, before -> after):"
  join -a1 -a2 -e '(none)' -o 0,1.2,2.2 <(echo "$before") <(echo "$after") |
    awk '$2 != $3 {print "  " $1 " " $2 " -> " $3}'
fi

# Children of the tests (qr5150-sim, qrtool) are ARM programs too: the kernel hands them to
# qemu once qemu-arm is registered with binfmt_misc.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-arm ] && [ "$(id -u)" -eq 0 ]; then
  mountpoint -q /proc/sys/fs/binfmt_misc ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ -x /lib/systemd/systemd-binfmt ] && [ -e /usr/lib/binfmt.d/qemu-arm.conf ]; then
    /lib/systemd/systemd-binfmt /usr/lib/binfmt.d/qemu-arm.conf
  else
    update-binfmts --enable qemu-arm
  fi
  echo "board-build: registered qemu-arm with binfmt_misc"
fi

source scripts/ccache-launcher.sh
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQR_BUILD_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
# BOARD_TARGETS names the targets to build (default: all of them).
targets=()
for t in ${BOARD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
