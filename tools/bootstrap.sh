#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and runs the demo or the tests.
#   tools/bootstrap.sh demo    build and play the bundled demo game in a window
#   tools/bootstrap.sh test    build and run every test tier (what CI runs)
#   tools/bootstrap.sh deps    only install missing packages
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

packages=(
    build-essential cmake ninja-build pkg-config ccache mold git patch debian-archive-keyring
    clang libclang-rt-14-dev clang-format-14 libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libpng-dev libjpeg62-turbo-dev libboost-dev
    libsdl2-dev libfreetype-dev libfontconfig-dev libogg-dev libvorbis-dev libtheora-dev
    libpixman-1-dev lua-socket-dev imagemagick vorbis-tools sound-theme-freedesktop fonts-ipafont-gothic
    fonts-ipafont-mincho fonts-noto-color-emoji fonts-dejavu-core xvfb xdotool chromium curl iproute2
    libepoxy-dev glslang-dev glslang-tools libspirv-cross-c-shared-dev libgl1-mesa-dri libegl-mesa0
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    ffmpeg dbus-daemon libglib2.0-bin
    openbox wmctrl
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "bootstrap: installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() { # dir, cmake args...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

check_format() {
    # The tree stays formatted: any tracked source clang-format would change fails the run.
    git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format-14 --dry-run --Werror
}

run_tests() {
    check_format
    # CI keeps only line tables as debug information (enough for every backtrace and sanitizer report):
    # full debug information makes the two builds of a fresh clone several minutes slower on two cores.
    local debug_info=()
    if [ "${CI:-}" = true ]; then
        debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
    fi
    # Warnings are errors here; a developer's own build keeps them as warnings.
    configure_and_build build -DTOLVANE_WERROR=ON "${debug_info[@]}"
    # Every tier, and each benchmark once in a short mode (label bench) so that none rots.
    ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300
    # Second stage: clang with AddressSanitizer and UndefinedBehaviorSanitizer over the unit, engine and
    # games tests (the real executable instrumented), the layer rule's probes under clang, and the fuzz targets
    # run briefly in the same build.
    CC=clang CXX=clang++ configure_and_build build-san -DTOLVANE_WERROR=ON -DTOLVANE_SANITIZE=ON -DTOLVANE_FUZZ=ON \
        -DTOLVANE_BENCH=OFF "${debug_info[@]}"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-san -j "$jobs" --output-on-failure --timeout 600 -L 'unit|engine|games|fuzz|layers'
}

# Lua 5.1.5's source from Debian's source package (a private sources list; see tools/fetch_lua.sh).
fetch_sources() {
    "$root/tools/fetch_lua.sh"
}

case "${1:-}" in
deps)
    install_missing
    fetch_sources
    ;;
test)
    install_missing
    fetch_sources
    run_tests
    ;;
demo)
    install_missing
    fetch_sources
    configure_and_build build
    exec "$root/build/tolvane" "$root/examples/demo"
    ;;
*)
    echo "usage: $0 demo|test|deps" >&2
    exit 2
    ;;
esac
