# Shared by ./run and ./test: install what is missing, then configure and build.
# Sourced, not run; expects ROOT to be the source folder.

# Installs the Debian packages among "$@" that are not installed yet, as root
# or through sudo. Where that cannot be done, names the command for an
# administrator in one line and fails.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local command=(apt-get install -y --no-install-recommends "${missing[@]}")
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "flowscale: Debian packages missing; as root, run: ${command[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "flowscale: installing Debian packages: ${missing[*]}"
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
        ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${command[@]}" -qq >/dev/null; then
        echo "flowscale: could not install the packages; as root, run: ${command[*]}" >&2
        return 1
    fi
}

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev
    fonts-dejavu-core)
# The alarm's sound through the desktop's sound server, and Qt's Wayland plugin.
BUILD_PACKAGES+=(libcanberra-dev libcanberra-pulse sound-theme-freedesktop qt6-wayland)
# CPack's Debian generator finds the shared libraries with dpkg-dev and
# file; dpkg-dev also gives the release build Debian's compiler flags, and
# git the last commit's time for the package's file times.
PACKAGE_PACKAGES=(dpkg-dev file git)

# Configures and builds the folder $1 with the CMake options after it, up to
# an optional "--" that is followed by the targets to build instead of the
# default ones. The options are applied every time, so that ./run and ./test
# can share build/. Ninja runs as many jobs as there are cores, or
# CMAKE_BUILD_PARALLEL_LEVEL.
build_tree() {
    local dir=$1
    shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null &&
        cmake --build "$dir" "${targets[@]}"
}
