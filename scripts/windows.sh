# The steps of the Windows build, shared by scripts/build-windows, scripts/test-windows and
# .ci/run. Source after common.sh.

VEXLO_CACHE=${VEXLO_CACHE:-$HOME/.cache/vexlo}
VEXLO_QT_VERSION=6.4.2
VEXLO_WIN_QT="$VEXLO_CACHE/qt-$VEXLO_QT_VERSION-mingw"
VEXLO_WIN_ARCHIVE="$VEXLO_CACHE/libarchive-mingw"
VEXLO_WIN_BUILD="$VEXLO_ROOT/build/windows"
VEXLO_MINGW=x86_64-w64-mingw32
VEXLO_TOOLCHAIN="$VEXLO_ROOT/cmake/mingw-w64.cmake"

vexlo_sudo() {
    if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Adds deb-src entries mirroring the machine's own Debian deb entries (the same archive, suite,
# components and key), so that `apt-get source` works. Nothing is added when some exist.
vexlo_enable_sources() {
    if grep -qsE '^(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list \
        /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
        return 0
    fi
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    local tmp
    tmp=$(mktemp -d)
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E "^deb[[:space:]][^#]*[[:space:]]$codename(-[a-z]+)?[[:space:]].*main" "$f" |
            sed 's/^deb[[:space:]]/deb-src /' >>"$tmp/vexlo-deb-src.list" || true
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822: one stanza per paragraph; a deb stanza of the system's suite with the main
        # component is copied with its type changed.
        awk -v code="$codename" 'BEGIN { RS = ""; FS = "\n" }
            {
                deb = 0; suite = 0; main = 0
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
                    if ($i ~ /^Suites:/ && $i ~ ("[[:space:]]" code "([-[:space:]]|$)")) suite = 1
                    if ($i ~ /^Components:/ && $i ~ /[[:space:]]main([[:space:]]|$)/) main = 1
                }
                if (!(deb && suite && main)) next
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^#/) continue
                    if ($i ~ /^Types:/) print "Types: deb-src"; else print $i
                }
                print ""
            }' "$f" >>"$tmp/vexlo-deb-src.sources"
    done
    local found=0
    for f in "$tmp"/*; do
        [ -s "$f" ] || continue
        vexlo_sudo install -m 644 "$f" /etc/apt/sources.list.d/
        found=1
    done
    rm -rf "$tmp"
    if [ $found -eq 0 ]; then
        echo "No Debian deb entry of '$codename' to mirror as deb-src." >&2
        return 1
    fi
    echo "Added deb-src entries for Debian's source packages."
    vexlo_sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}

vexlo_windows_packages() {
    vexlo_install_packages g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev nsis \
        dpkg-dev qt6-base-dev-tools perl
}

# Fetches and unpacks a Debian source package into the cache once; prints its folder.
vexlo_debian_source() {
    local package=$1
    local dir="$VEXLO_CACHE/src"
    mkdir -p "$dir"
    local found
    found=$(find "$dir" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -1)
    if [ -z "$found" ]; then
        vexlo_enable_sources >&2
        (cd "$dir" && apt-get source -qq "$package" >&2 2>/dev/null ||
            apt-get source -qq "$package" >&2)
        found=$(find "$dir" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -1)
    fi
    [ -n "$found" ] || { echo "apt-get source $package gave no folder" >&2; return 1; }
    echo "$found"
}

# Builds in a scratch folder and installs into the cache; a stamp file marks a complete install.
vexlo_windows_qt() {
    if [ -f "$VEXLO_WIN_QT/.vexlo-complete" ]; then
        echo "Qt $VEXLO_QT_VERSION for Windows: reusing $VEXLO_WIN_QT"
        return 0
    fi
    local src
    src=$(vexlo_debian_source qt6-base)
    local build="$VEXLO_CACHE/build/qt-$VEXLO_QT_VERSION-mingw"
    rm -rf "$build" "$VEXLO_WIN_QT"
    mkdir -p "$build"
    echo "Building Qt $VEXLO_QT_VERSION for Windows (about 50 minutes on 2 cores; log: $build/log)"
    (
        cd "$build"
        # The tablet feature needs wintab.h, which Debian's source tarball leaves out; a
        # downloader has no use for pen pressure.
        nice -n 19 "$src/configure" -prefix "$VEXLO_WIN_QT" -xplatform win32-g++ \
            -qt-host-path /usr -release -shared -nomake examples -nomake tests \
            -no-opengl -no-dbus -schannel -no-openssl -no-icu -no-zstd \
            -qt-zlib -qt-pcre -qt-harfbuzz -qt-freetype -qt-libpng -qt-libjpeg \
            -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
            -no-feature-vulkan -no-feature-tabletevent \
            -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$VEXLO_TOOLCHAIN" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
        nice -n 19 cmake --build . --parallel 2
        nice -n 19 cmake --install .
    ) >"$build/log" 2>&1 || {
        tail -40 "$build/log" >&2
        echo "The Qt build for Windows failed (log: $build/log)." >&2
        return 1
    }
    touch "$VEXLO_WIN_QT/.vexlo-complete"
    rm -rf "$build"
    echo "Qt for Windows installed in $VEXLO_WIN_QT"
}
