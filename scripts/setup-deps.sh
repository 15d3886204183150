#!/usr/bin/env bash
# Installs what one command needs on a Debian machine, and nothing when it is
# all there already. Each argument is a profile below, or a package name (the
# benchmark scripts add ffmpeg and xvfb this way).
#   scripts/setup-deps.sh build          compilers and the libraries the programs and tests link
#   scripts/setup-deps.sh clang          clang, for the clang build of the tests
#   scripts/setup-deps.sh fuzz           clang and its fuzzer and sanitizer runtimes
#   scripts/setup-deps.sh tidy           clang-tidy
#   scripts/setup-deps.sh bench          the anchors make bench measures against (never needed by make test):
#                                        ffmpeg and its decoding libraries, Pillow, gifsicle, tmux, Xvfb
#   scripts/setup-deps.sh web            emscripten, node, Chromium and python3, for the page and its tests
#                                        (scripts/setup-web.sh adds npm where node came without it)
# No argument means build.
set -euo pipefail

profile_packages() {
  case $1 in
    build)
      echo g++ make cmake pkg-config \
        libgtest-dev libgmock-dev libbenchmark-dev \
        libsdl2-dev libchafa-dev libgif-dev libpng-dev zlib1g-dev libdeflate-dev libcli11-dev \
        nlohmann-json3-dev python3-jsonschema libwebp-dev ;;
    clang) echo clang ;;
    fuzz) echo clang libclang-rt-dev ;;
    tidy) echo clang-tidy ;;
    bench)
      echo ffmpeg libavcodec-dev libavformat-dev libavutil-dev python3-pil gifsicle tmux xvfb xauth ;;
    web) echo emscripten nodejs chromium python3 ;;
    *) echo "$1" ;;
  esac
}

[ $# -eq 0 ] && set -- build
packages=()
for arg in "$@"; do
  # shellcheck disable=SC2207
  packages+=($(profile_packages "$arg"))
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "error: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
