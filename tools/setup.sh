# Shared by ./run and ./test: install what is missing, then configure and build.
# Sourced, not run; expects ROOT to be the source folder.

# Installs the Debian packages among "$@" that are not installed yet, as root
# or through sudo, and says how far it has come. Where that cannot be done,
# names the command for an administrator in one line and fails.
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
        # sudo helps a user it lets in without a password, or one of the
        # group sudo, who may give it; anyone else it would only ask for a
        # password in vain.
        if ! command -v sudo >/dev/null ||
            { ! sudo -n true 2>/dev/null && ! id -Gn | grep -qw sudo; }; then
            echo "flowscale: Debian packages missing; as root, run: ${command[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "flowscale: installing Debian packages: ${missing[*]}"
    echo "flowscale: reading the package lists"
    if ! apt_get "${sudo[@]}" -- update -qq ||
        ! apt_get "${sudo[@]}" -- install -y --no-install-recommends -qq -o APT::Status-Fd=1 \
            "${missing[@]}"; then
        echo "flowscale: could not install the packages; as root, run: ${command[*]}" >&2
        return 1
    fi
    echo "flowscale: installed ${#missing[@]} Debian packages and what they need"
}

# apt_get [sudo] -- ARGUMENTS...: runs apt-get with the arguments, through
# the command before "--" if any. While another package manager holds its
# lock (as at a desktop's first boot), waits for it, five minutes at most.
# Turns apt's status lines into a line of progress every tenth; shows the
# rest of its output only when it fails.
apt_get() {
    local through=()
    while [ "$1" != "--" ]; do
        through+=("$1")
        shift
    done
    shift
    local output status waited=0
    output=$(mktemp)
    while :; do
        "${through[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 apt-get "$@" \
            2>&1 | report_progress "$output"
        status=${PIPESTATUS[0]}
        [ "$status" -eq 0 ] && break
        if ! grep -q "Could not get lock" "$output" || [ $waited -ge 300 ]; then
            cat "$output" >&2
            break
        fi
        [ $waited -eq 0 ] && echo "flowscale: waiting for another package manager to finish:" \
            "$(grep -m 1 -o "It is held by .*" "$output")"
        sleep 5
        waited=$((waited + 5))
    done
    rm -f "$output"
    return $status
}

# Reads apt-get's output: says how far the download and the installation
# have come, in tenths, and keeps every other line in the file $1.
report_progress() {
    local log=$1 line kind percent shown=-1 phase=
    # kind:package[:architecture]:percent:text, or kind:item:percent:text
    local status='^(dlstatus|pmstatus):[^:]*(:[a-z][^:]*)?:([0-9]+)[.0-9]*:(.*)$'
    : >"$log"
    while IFS= read -r line; do
        if ! [[ $line =~ $status ]]; then
            printf '%s\n' "$line" >>"$log"
            continue
        fi
        kind=${BASH_REMATCH[1]}
        percent=${BASH_REMATCH[3]}
        if [ "$kind" != "$phase" ]; then
            phase=$kind
            shown=-10
        fi
        [ "$percent" -ge $((shown + 10)) ] || continue
        shown=$((percent / 10 * 10))
        case $kind in
        dlstatus) echo "flowscale: downloading, $shown %" ;;
        pmstatus) echo "flowscale: installing, $shown % (${BASH_REMATCH[4]})" ;;
        esac
    done
}

# The window's fonts: DejaVu Sans, Bold and Bold Oblique (window/fonts.conf).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev
    fonts-dejavu-core fonts-dejavu-extra)
# The alarm's sound through the desktop's sound server, and Qt's Wayland plugin.
BUILD_PACKAGES+=(libcanberra-dev libcanberra-pulse sound-theme-freedesktop qt6-wayland)
# The plant's record, an SQLite file.
BUILD_PACKAGES+=(libsqlite3-dev)
# CPack's Debian generator finds the shared libraries with dpkg-dev and
# file; dpkg-dev also gives the release build Debian's compiler flags, and
# git the last commit's time for the package's file times.
PACKAGE_PACKAGES=(dpkg-dev file git)

# Configures and builds the folder $1 with the CMake options after it, up to
# an optional "--" that is followed by the targets to build instead of the
# default ones. The options are applied every time, so that ./run and ./test
# can share build/. Ninja runs its default number of jobs, or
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
