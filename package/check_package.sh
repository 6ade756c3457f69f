#!/usr/bin/env bash
# The checks of the Debian package, one per test:
#   check_package.sh CHECK BUILD_DIR VERSION [CMAKE_OPTION...]
# "make" runs CPack in BUILD_DIR and unpacks the package into
# BUILD_DIR/package-root; every other check looks at those two.
# "reproducible" builds a second clone of the commit in another folder, with
# the CMake options.
set -euo pipefail
check=$1
build=$2
version=$3
shift 3
deb=$build/flowscale_${version}_$(dpkg --print-architecture).deb
root=$build/package-root
programs=("$root/usr/bin/flowscale" "$root/usr/bin/flowscale-sim" "$root/usr/bin/flowscale-report")

case $check in
make)
    rm -f "$deb"
    (cd "$build" && cpack -G DEB)
    rm -rf "$root"
    dpkg -x "$deb" "$root"
    ;;
lintian)
    # No error, no warning and no hardening tag of any level; other
    # info-level tags are shown but pass.
    output=$(lintian --fail-on error,warning --display-info "$deb") || { echo "$output"; exit 1; }
    echo "$output"
    if grep -q 'hardening' <<<"$output"; then
        echo "lintian names a hardening tag"
        exit 1
    fi
    ;;
hardening)
    # Debian 12's C start files carry no note of control-flow protection, so
    # no program linked there is marked as protected: its instructions at
    # every function's entry stand for it.
    for program in "${programs[@]}"; do
        hardening-check --nocfprotection "$program"
        objdump -d "$program" | grep -c endbr64 >/dev/null || { echo "$program: no endbr64"; exit 1; }
        if readelf -p .comment "$program" 2>/dev/null | grep -c GCC >/dev/null; then
            echo "$program: keeps its .comment section"
            exit 1
        fi
    done
    ;;
reproducible)
    # The same commit, cloned into another folder, whose files are checked
    # out at another time, and built there: the same package, byte for byte.
    # Changes not committed yet go along as a commit of their own, with the
    # time of the last one, which the package's file times are.
    other=$build/reproduce
    rm -rf "$other"
    source="$(cd "$(dirname "$0")/.." && pwd)"
    last=$(git -C "$source" log -1 --format=%cI)
    # Files whose times or owner changed since checkout (a copy, a chown)
    # look changed until the index is refreshed, and stash create then fails.
    git -C "$source" update-index -q --refresh || true
    commit=$(GIT_AUTHOR_DATE=$last GIT_COMMITTER_DATE=$last git -C "$source" \
        -c user.name=check -c user.email=check@flowscale.example stash create)
    : "${commit:=$(git -C "$source" rev-parse HEAD)}"
    git clone --quiet --shared --no-checkout "$source" "$other/source"
    git -C "$other/source" checkout --quiet --detach "$commit"
    cmake -S "$other/source" -B "$other/build" -G Ninja -DBUILD_TESTING=OFF "$@" >/dev/null
    cmake --build "$other/build" --target package >/dev/null
    again=$other/build/$(basename "$deb")
    if ! cmp "$deb" "$again"; then
        mkdir -p "$other/unpacked"
        dpkg -x "$again" "$other/unpacked"
        diff -r "$root" "$other/unpacked" || true
        exit 1
    fi
    rm -rf "$other"
    ;;
contents)
    expected=(
        ./usr/bin/flowscale
        ./usr/bin/flowscale-report
        ./usr/bin/flowscale-sim
        ./usr/share/applications/flowscale.desktop
        ./usr/share/doc/flowscale/README.md
        ./usr/share/doc/flowscale/changelog.gz
        ./usr/share/doc/flowscale/copyright
        ./usr/share/man/man1/flowscale-report.1.gz
        ./usr/share/man/man1/flowscale-sim.1.gz
        ./usr/share/man/man1/flowscale.1.gz
        ./usr/share/metainfo/local.flowscale.flowscale.metainfo.xml
    )
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/flowscale.png")
    done
    # The files of the package, without its folders, against the list.
    diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
    file "$root/usr/bin/flowscale" | grep -q ', stripped' || { echo "flowscale is not stripped"; exit 1; }
    # The window's fonts (window/fonts.conf) come with the package.
    for fonts in fonts-dejavu-core fonts-dejavu-extra; do
        dpkg-deb --field "$deb" Depends | grep -qw -- "$fonts" || { echo "Depends lacks $fonts"; exit 1; }
    done
    ;;
relations)
    # libcanberra and libsqlite3 found by the binaries; the sound and Wayland
    # parts recommended.
    for library in libcanberra0 libsqlite3-0; do
        dpkg-deb --field "$deb" Depends | tr ',' '\n' | grep -q "^ *$library " \
            || { echo "Depends: $(dpkg-deb --field "$deb" Depends)"; exit 1; }
    done
    recommends=$(dpkg-deb --field "$deb" Recommends)
    [ "$recommends" = "libcanberra-pulse, sound-theme-freedesktop, qt6-wayland" ] \
        || { echo "Recommends: $recommends"; exit 1; }
    ;;
version)
    # Without a display: the answer comes before Qt would look for one.
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/flowscale" --version)
    [ "$output" = "flowscale $version" ] || { echo "got: $output"; exit 1; }
    "$root/usr/bin/flowscale-sim" --help | grep -q -- '--total' || { echo "flowscale-sim --help"; exit 1; }
    "$root/usr/bin/flowscale-report" --help | grep -q -- '--shifts' || { echo "flowscale-report --help"; exit 1; }
    ;;
manpages)
    # The page itself is thrown away; what is left are groff's warnings.
    for page in "$root"/usr/share/man/man1/*.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    done
    ;;
icons)
    /usr/bin/python3 "$(dirname "$0")/check_icons.py" "$root/usr/share/icons/hicolor"
    ;;
appstream)
    appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
    ;;
desktop)
    # It fails on errors only; hints and warnings fail here too.
    output=$(desktop-file-validate "$root/usr/share/applications/flowscale.desktop" 2>&1)
    [ -z "$output" ] || { echo "$output"; exit 1; }
    ;;
*)
    echo "check_package.sh: unknown check $check" >&2
    exit 2
    ;;
esac
