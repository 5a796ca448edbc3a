# shellcheck shell=bash
# The steps of the Windows build, shared by scripts/build-windows, scripts/test-windows and
# .ci/run. Source after common.sh.

VEXLO_CACHE=${VEXLO_CACHE:-$HOME/.cache/vexlo}
VEXLO_QT_VERSION=6.4.2
VEXLO_WIN_QT="$VEXLO_CACHE/qt-$VEXLO_QT_VERSION-mingw"
VEXLO_WIN_ARCHIVE="$VEXLO_CACHE/libarchive-mingw"
VEXLO_WIN_BUILD="$VEXLO_ROOT/build/windows"
VEXLO_MINGW=x86_64-w64-mingw32
VEXLO_TOOLCHAIN="$VEXLO_ROOT/cmake/mingw-w64.cmake"
# Parallel compile jobs of the Windows steps: every core of the machine unless set.
VEXLO_WIN_JOBS=${VEXLO_WIN_JOBS:-$(nproc)}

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
    echo "Building Qt $VEXLO_QT_VERSION for Windows (most of an hour on 2 cores, $VEXLO_WIN_JOBS jobs here; log: $build/log)"
    (
        cd "$build"
        # The tablet feature needs wintab.h, which Debian's source tarball leaves out; a
        # downloader has no use for pen pressure.
        nice -n 10 "$src/configure" -prefix "$VEXLO_WIN_QT" -xplatform win32-g++ \
            -qt-host-path /usr -release -optimize-size -shared -nomake examples -nomake tests \
            -no-opengl -no-dbus -schannel -no-openssl -no-icu -no-zstd \
            -qt-zlib -qt-pcre -qt-harfbuzz -qt-freetype -qt-libpng -qt-libjpeg \
            -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
            -no-feature-vulkan -no-feature-tabletevent \
            -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$VEXLO_TOOLCHAIN" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake &&
            nice -n 10 cmake --build . --parallel "$VEXLO_WIN_JOBS" &&
            nice -n 10 cmake --install .
    ) >"$build/log" 2>&1 || {
        tail -40 "$build/log" >&2
        echo "The Qt build for Windows failed (log: $build/log)." >&2
        return 1
    }
    touch "$VEXLO_WIN_QT/.vexlo-complete"
    rm -rf "$build"
    echo "Qt for Windows installed in $VEXLO_WIN_QT"
}

# Qt's WebP image plugin for Windows, from Debian's qt6-imageformats source with its own copy of
# libwebp, into the Qt build above: YouTube's thumbnails are WebP pictures. Every other format of
# that package is left out.
vexlo_windows_webp() {
    if [ -f "$VEXLO_WIN_QT/.vexlo-webp-complete" ]; then
        echo "Qt's WebP plugin for Windows: reusing $VEXLO_WIN_QT/plugins/imageformats/qwebp.dll"
        return 0
    fi
    if [ ! -f "$VEXLO_WIN_QT/.vexlo-complete" ]; then
        echo "Qt for Windows is missing: run scripts/build-windows qt first." >&2
        return 1
    fi
    local src
    src=$(vexlo_debian_source qt6-imageformats)
    local build="$VEXLO_CACHE/build/qt-webp-mingw"
    rm -rf "$build"
    mkdir -p "$build"
    echo "Building Qt's WebP plugin for Windows (log: $build/log)"
    (
        cd "$build"
        nice -n 10 cmake -G Ninja "$src" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$VEXLO_WIN_QT/lib/cmake/Qt6/qt.toolchain.cmake" \
            -DQT_CHAINLOAD_TOOLCHAIN_FILE="$VEXLO_TOOLCHAIN" -DQT_HOST_PATH=/usr \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DFEATURE_webp=ON -DFEATURE_system_webp=OFF -DFEATURE_tiff=OFF -DFEATURE_mng=OFF \
            -DFEATURE_jasper=OFF -DFEATURE_wbmp=OFF -DFEATURE_tga=OFF -DFEATURE_icns=OFF \
            -DFEATURE_macheif=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF &&
            nice -n 10 cmake --build . --parallel "$VEXLO_WIN_JOBS" &&
            nice -n 10 cmake --install .
    ) >"$build/log" 2>&1 || {
        tail -40 "$build/log" >&2
        echo "The WebP plugin build for Windows failed (log: $build/log)." >&2
        return 1
    }
    if [ ! -f "$VEXLO_WIN_QT/plugins/imageformats/qwebp.dll" ]; then
        echo "The WebP plugin build for Windows made no qwebp.dll (log: $build/log)." >&2
        return 1
    fi
    touch "$VEXLO_WIN_QT/.vexlo-webp-complete"
    rm -rf "$build"
    echo "Qt's WebP plugin for Windows installed in $VEXLO_WIN_QT/plugins/imageformats"
}

# libarchive for Windows (it unpacks deno's release zip): zip reading with zlib from Debian's
# MinGW-w64 zlib, linked in statically so no zlib1.dll is needed; every other format and filter,
# the command-line tools and the tests left out.
vexlo_windows_libarchive() {
    if [ -f "$VEXLO_WIN_ARCHIVE/.vexlo-complete" ]; then
        echo "libarchive for Windows: reusing $VEXLO_WIN_ARCHIVE"
        return 0
    fi
    local src
    src=$(vexlo_debian_source libarchive)
    local build="$VEXLO_CACHE/build/libarchive-mingw"
    local zlib=/usr/$VEXLO_MINGW/lib/libz.a
    rm -rf "$build" "$VEXLO_WIN_ARCHIVE"
    mkdir -p "$build"
    echo "Building libarchive for Windows (log: $build/log)"
    (
        # The check whether zlib wants ZLIB_WINAPI runs a Windows program, which a cross-build
        # cannot; Debian's MinGW zlib is built without it, and its answer is given here.
        nice -n 10 cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$VEXLO_TOOLCHAIN" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$VEXLO_WIN_ARCHIVE" \
            -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/$VEXLO_MINGW/include \
            -DZLIB_WINAPI=OFF -DZLIB_WINAPI_WITH_LIB="$zlib" \
            -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF \
            -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
            -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF \
            -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_XATTR=OFF -DENABLE_ACL=OFF \
            -DENABLE_ICONV=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF -DPOSIX_REGEX_LIB=NONE &&
            nice -n 10 cmake --build "$build" --parallel "$VEXLO_WIN_JOBS" &&
            nice -n 10 cmake --install "$build"
    ) >"$build/log" 2>&1 || {
        tail -40 "$build/log" >&2
        echo "The libarchive build for Windows failed (log: $build/log)." >&2
        return 1
    }
    touch "$VEXLO_WIN_ARCHIVE/.vexlo-complete"
    rm -rf "$build"
    echo "libarchive for Windows installed in $VEXLO_WIN_ARCHIVE"
}

# Where the Windows libraries the programs need are found: the Qt and libarchive builds and
# MinGW-w64's runtime (libstdc++, libgcc, winpthread).
vexlo_windows_dll_dirs() {
    local gcc_dir
    gcc_dir=$(dirname "$($VEXLO_MINGW-g++-posix -print-libgcc-file-name)")
    printf '%s\n' "$VEXLO_WIN_QT/bin" "$VEXLO_WIN_ARCHIVE/bin" "$gcc_dir" "/usr/$VEXLO_MINGW/lib"
}

# Copies into `folder` every DLL that the given Windows programs and libraries import, and those
# that the copies import in turn, from vexlo_windows_dll_dirs; system DLLs (not found there) are
# Windows' own.
vexlo_copy_windows_dlls() {
    local folder=$1
    shift
    local -a queue=("$@") dirs
    mapfile -t dirs < <(vexlo_windows_dll_dirs)
    local file dll dir
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r dll; do
            [ -e "$folder/$dll" ] && continue
            for dir in "${dirs[@]}"; do
                if [ -f "$dir/$dll" ]; then
                    cp "$dir/$dll" "$folder/"
                    queue+=("$folder/$dll")
                    break
                fi
            done
        done < <($VEXLO_MINGW-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done
}

vexlo_windows_env() {
    export VEXLO_WINDOWS_PREFIXES="$VEXLO_WIN_QT;$VEXLO_WIN_ARCHIVE"
    # The Windows tests check their releases' signatures with the gpgv.exe the installer ships.
    export VEXLO_WINDOWS_GPGV="$VEXLO_WIN_GPGV/gpgv.exe"
}

# Cross-builds both programs, the network library and the Windows tests (build/windows).
vexlo_windows_program() {
    vexlo_windows_env
    if [ ! -f "$VEXLO_WIN_QT/.vexlo-complete" ] || [ ! -f "$VEXLO_WIN_ARCHIVE/.vexlo-complete" ]; then
        echo "Qt or libarchive for Windows is missing: run scripts/build-windows qt libarchive first." >&2
        return 1
    fi
    local targets=()
    [ "${VEXLO_WINDOWS_TARGETS:-}" ] && read -ra targets <<<"$VEXLO_WINDOWS_TARGETS"
    nice -n 10 bash -c "source '$VEXLO_ROOT/scripts/common.sh'; vexlo_build windows ${targets[*]}"
}

# The licence texts of the parts the Windows build ships, into `folder` (beside Vexlo.txt, which the
# install rules put there): per part, what it is, the Debian source package it is built from and
# that package's copyright file; the full texts those files name from /usr/share/common-licenses;
# and THIRD-PARTY.txt, the list the About box shows.
vexlo_windows_licenses() {
    local folder=$1
    mkdir -p "$folder"
    local index="$folder/THIRD-PARTY.txt"
    {
        echo "Parts shipped with Vexlo for Windows"
        echo
        echo "Each is built on the build machine from Debian's source package named in its file"
        echo "(apt-get source <package>=<version> fetches that source), and each keeps its own"
        echo "licence. A text that a file names as /usr/share/common-licenses/<NAME> is <NAME>.txt here."
        echo
    } >"$index"
    # name | files shipped | licence | Debian packages whose copyright files describe it
    local parts=(
        "Qt|Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6Network.dll and Qt's plugins|LGPL-3.0 (bundled parts: see the file)|libqt6core6"
        "Qt image formats and libwebp|imageformats/qwebp.dll|LGPL-3.0; libwebp: BSD-3-Clause|qt6-image-formats-plugins"
        "libarchive|libarchive.dll|BSD-2-Clause|libarchive13"
        "zlib|inside libarchive.dll|Zlib|libz-mingw-w64"
        "GnuPG gpgv|gpgv.exe, with libgcrypt, libgpg-error, libassuan, libksba, npth and zlib linked in|GPL-3.0-or-later; libraries: LGPL-2.1-or-later|gpgv libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libassuan-mingw-w64-dev libksba-mingw-w64-dev libnpth-mingw-w64-dev"
        "MinGW-w64 runtime|libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll|GPL-3.0 with the GCC Runtime Library Exception; winpthreads: MIT|gcc-mingw-w64-x86-64-posix-runtime mingw-w64-common"
    )
    local part name files licence packages pkg source copyright
    for part in "${parts[@]}"; do
        IFS='|' read -r name files licence packages <<<"$part"
        local file="$folder/$name.txt"
        {
            echo "$name"
            echo
            echo "Shipped as: $files"
            echo "Licence: $licence"
        } >"$file"
        for pkg in $packages; do
            copyright="/usr/share/doc/$pkg/copyright"
            source=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$pkg" 2>/dev/null) || source=
            if [ -z "$source" ] || [ ! -f "$copyright" ]; then
                echo "The licence of $name: $copyright is missing (the package $pkg is not installed)." >&2
                return 1
            fi
            {
                echo
                echo "==== Built from Debian's source package ${source% *}, version ${source#* } ($pkg)"
                echo
                cat "$copyright"
            } >>"$file"
        done
        printf '  %-30s %s
  %-30s %s

' "$name" "$files" "" "$licence ($name.txt)" >>"$index"
    done
    local text
    for text in GPL-2 GPL-3 LGPL-2.1 LGPL-3; do
        cp "/usr/share/common-licenses/$text" "$folder/$text.txt"
    done
    {
        echo "An ffmpeg that Vexlo installs into your own engine folder is FFmpeg's GPL build (GPL-3.0),"
        echo "with its licence notice beside it; yt-dlp (Unlicense) and deno (MIT) are separate programs"
        echo "under their own licences."
    } >>"$index"
}

# A new Wine prefix links the user's Desktop, Documents, Downloads and the like to this machine's
# home: they become plain folders inside the prefix, so what a Windows test saves there (a download
# into the Downloads folder) stays in the prefix.
vexlo_wine_own_folders() {
    local prefix=$1
    local folder
    for folder in "$prefix"/drive_c/users/*/*; do
        if [ -L "$folder" ]; then
            rm "$folder"
            mkdir "$folder"
        fi
    done
}

# Lays out the application folder (build/windows/app) and packs the installer with NSIS.
vexlo_windows_installer() {
    vexlo_windows_env
    local app="$VEXLO_WIN_BUILD/app"
    rm -rf "$app"
    cmake --install "$VEXLO_WIN_BUILD" --prefix "$app" >/dev/null
    # The programs and the network library they load, with what they import.
    vexlo_copy_windows_dlls "$app" "$app"/*.exe "$app"/*.dll
    # Qt's plugins: the Windows platform, the Windows 10/11 look, the image formats the thumbnail
    # cache reads (JPEG, GIF, ICO; WebP when built) and TLS for the HTTPS fetches (Schannel).
    local plugin
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll \
        imageformats/qjpeg.dll imageformats/qgif.dll imageformats/qico.dll imageformats/qwebp.dll \
        networkinformation/qnetworklistmanager.dll; do
        [ -f "$VEXLO_WIN_QT/plugins/$plugin" ] || continue
        mkdir -p "$app/$(dirname "$plugin")"
        cp "$VEXLO_WIN_QT/plugins/$plugin" "$app/$plugin"
    done
    vexlo_copy_windows_dlls "$app" "$app"/*/*.dll
    # gpgv checks a yt-dlp release's signature (one program, its libraries linked in).
    if [ ! -f "$VEXLO_WIN_GPGV/.vexlo-complete" ]; then
        echo "gpgv for Windows is missing: run scripts/build-windows gpgv first." >&2
        return 1
    fi
    cp "$VEXLO_WIN_GPGV/gpgv.exe" "$app/"
    vexlo_windows_licenses "$app/licenses" || return 1
    $VEXLO_MINGW-strip --strip-unneeded "$app"/*.exe "$app"/*.dll "$app"/*/*.dll
    # qt.conf: the plugins are found beside the programs, whatever folder the user installs to.
    printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$app/qt.conf"

    # The uninstaller's list: each installed file, then each folder deepest first.
    local list="$VEXLO_WIN_BUILD/uninstall-files.nsh"
    (
        cd "$app" || exit 1
        find . -type f | sed 's|^\./||' | sort | while read -r f; do
            printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
        done
        find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r d; do
            printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
        done
    ) >"$list"
    local version
    version=$(sed -n 's/^project(Vexlo VERSION \([0-9.]*\).*/\1/p' "$VEXLO_ROOT/CMakeLists.txt")
    local out="$VEXLO_WIN_BUILD/Vexlo-$version-setup.exe"
    makensis -V2 -DVERSION="$version" -DAPPDIR="$app" -DUNINSTALL_LIST="$list" -DOUTFILE="$out" \
        "$VEXLO_ROOT/packaging/windows/vexlo.nsi"
    echo "Installer: $out ($(du -h "$out" | cut -f1))"
}

# Release folders laid out as the real ones are, in `out`, around copies of the Windows stand-in
# `standin` that answer their version question as the real programs do: yt-dlp.exe with its
# SHA2-256SUMS and that list's signature (a key made for the run, `out`/key.asc), deno's zip with
# its .sha256sum, yt-dlp's FFmpeg build's zip (its top folder, bin\, the licence) with
# checksums.sha256.
vexlo_windows_first_start_releases() {
    local out=$1 standin=$2
    rm -rf "$out"
    mkdir -p "$out/yt-dlp" "$out/deno" "$out/ffmpeg" "$out/files" "$out/gnupg"
    chmod 700 "$out/gnupg"
    answer() { cat "$standin" && printf '\n#vexlo-standin-answer\nversion=%s\nexit=0\n' "$1"; }
    answer 2026.11.20 >"$out/yt-dlp/yt-dlp.exe" || return 1
    (cd "$out/yt-dlp" && sha256sum yt-dlp.exe >SHA2-256SUMS) || return 1
    (
        export GNUPGHOME="$out/gnupg"
        gpg --batch --quiet --passphrase '' --quick-gen-key "Vexlo first start <check@vexlo.invalid>" ed25519 sign 1d &&
            gpg --batch --quiet --detach-sign -o "$out/yt-dlp/SHA2-256SUMS.sig" "$out/yt-dlp/SHA2-256SUMS" &&
            gpg --batch --quiet --armor --export >"$out/key.asc"
        gpgconf --kill all
    ) 2>/dev/null || return 1
    local top=ffmpeg-master-latest-win64-gpl program
    answer 'deno 2.8.0 (stable, release, x86_64-pc-windows-msvc)' >"$out/files/deno.exe" || return 1
    mkdir -p "$out/files/$top/bin"
    for program in ffmpeg ffprobe ffplay; do
        answer "$program version 7.1-standin Copyright (c) 2000-2024 the FFmpeg developers" \
            >"$out/files/$top/bin/$program.exe" || return 1
    done
    printf 'GNU GENERAL PUBLIC LICENSE, Version 3 (a stand-in)\n' >"$out/files/$top/LICENSE.txt"
    python3 - "$out" "$top" <<'PY' || return 1
import os, sys, zipfile
out, top = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(f"{out}/deno/deno-x86_64-pc-windows-msvc.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.write(f"{out}/files/deno.exe", "deno.exe")
with zipfile.ZipFile(f"{out}/ffmpeg/{top}.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for root, _, files in sorted(os.walk(f"{out}/files/{top}")):
        name = os.path.relpath(root, f"{out}/files").replace(os.sep, "/")
        z.writestr(name + "/", "")
        for f in sorted(files):
            z.write(os.path.join(root, f), name + "/" + f)
PY
    (cd "$out/deno" && sha256sum deno-x86_64-pc-windows-msvc.zip >deno-x86_64-pc-windows-msvc.zip.sha256sum) &&
        (cd "$out/ffmpeg" && sha256sum "$top.zip" >checksums.sha256)
}

# Installs the installer silently into a fresh Wine prefix, starts both installed programs on the
# X display in $DISPLAY and waits for their windows to map, and for "Set up Vexlo" over the main
# window (a fresh install has no tools), whose "Set up now" (the space key) then installs yt-dlp,
# ffmpeg and deno from release folders served on 127.0.0.1 (vexlo_windows_first_start_releases);
# with `shots` set, takes a picture of each window first (windows_main.jpg, windows_launcher.jpg). Then uninstalls silently and checks that the
# installed files are gone and the data folder stayed. Returns non-zero at the first failure.
vexlo_windows_install_check() {
    local installer=$1 shots=${2:-}
    local prefix="$VEXLO_WIN_BUILD/wine-install"
    rm -rf "$prefix"
    export VEXLO_WINEPREFIX="$prefix"
    local run="$VEXLO_ROOT/scripts/wine-run"
    local user_dir="$prefix/drive_c/users/$(id -un)"
    local app="$user_dir/AppData/Local/Programs/Vexlo"
    local menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    local data="$user_dir/AppData/Local/Vexlo Video downloader"
    "$run" "$installer" /S
    WINEPREFIX="$prefix" wineserver -w
    vexlo_wine_own_folders "$prefix"
    local file
    for file in "$app/Vexlo Video downloader.exe" "$app/Vexlo Launcher.exe" "$app/vexlo_online.dll" "$app/gpgv.exe" \
        "$app/licenses/Vexlo.txt" "$app/licenses/THIRD-PARTY.txt" "$app/licenses/GnuPG gpgv.txt" "$app/licenses/GPL-3.txt" \
        "$app/Open Vexlo Console.cmd" "$app/platforms/qwindows.dll" "$app/imageformats/qwebp.dll" "$app/engine/README.txt" \
        "$app/Uninstall Vexlo.exe" "$menu/Vexlo Video downloader.lnk" "$menu/Vexlo Launcher.lnk"; do
        if [ ! -f "$file" ]; then
            echo "The silent install left out: ${file#"$prefix/"}" >&2
            return 1
        fi
    done
    echo "Installed silently into ${app#"$prefix/"} (per user), with both Start-menu entries."
    vexlo_windows_gpgv_check "$app/gpgv.exe" || return 1
    # The releases "Set up now" takes, served on 127.0.0.1 by a server of the check's own; the
    # program is told their folders as the tests tell it (the variables reach it through Wine).
    local releases="$VEXLO_WIN_BUILD/first-start-releases" server port
    if ! vexlo_windows_first_start_releases "$releases" "$VEXLO_WIN_BUILD/tests/programs/standin.exe"; then
        echo "The release folders for the first start could not be made." >&2
        return 1
    fi
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    (cd "$releases" && exec python3 -m http.server --bind 127.0.0.1 "$port" >"$releases/server.log" 2>&1) &
    server=$!
    local base="http://127.0.0.1:$port"
    # No setting yet: the main window opens without a history; the engine folder is empty. The main
    # window's title carries the version ("Vexlo Video downloader 1.0.9").
    local title program
    for title in "Vexlo Launcher" "Vexlo Video downloader"; do
        program="$app/$title.exe"
        (cd "$app" && VEXLO_ENGINE_RELEASES="$base/yt-dlp/" VEXLO_ENGINE_KEYRING="Z:${releases//\//\\}\\key.asc" \
            VEXLO_DENO_RELEASES="$base/deno/" VEXLO_FFMPEG_RELEASES="$base/ffmpeg/" "$run" "$program" >/dev/null 2>&1 &)
        local window
        if ! window=$(timeout 90 xdotool search --sync --onlyvisible --name "^$title( [0-9.]+)?\$" | head -1) ||
            [ -z "$window" ]; then
            echo "The installed $title did not show its window." >&2
            WINEPREFIX="$prefix" wineserver -k
            kill "$server"
            return 1
        fi
        echo "The installed $title mapped its window ($(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'))."
        if [ -n "$shots" ]; then
            sleep 4 # the first paint, fonts and the theme's first frame
            local name=main
            [ "$title" = "Vexlo Launcher" ] && name=launcher
            import -window "$window" -quality 88 "$shots/windows_$name.jpg"
            echo "Picture: $shots/windows_$name.jpg"
        fi
    done
    # A fresh install has no yt-dlp, ffmpeg or deno: the first start opens "Set up Vexlo" over the
    # main window (windows.test_first_start walks its "Set up now").
    local setup
    if ! setup=$(timeout 60 xdotool search --sync --onlyvisible --name '^Set up Vexlo$' | head -1) ||
        [ -z "$setup" ]; then
        echo "The installed Vexlo Video downloader's first start did not open \"Set up Vexlo\"." >&2
        WINEPREFIX="$prefix" wineserver -k
        kill "$server"
        return 1
    fi
    echo "Its first start opened \"Set up Vexlo\" over the main window ($(xdotool getwindowgeometry "$setup" | sed -n 's/.*Geometry: //p'))."
    # "Set up now" has the focus: the space key installs each, checked, into the per-user engine
    # folder; each program there is the release's own.
    xdotool windowfocus --sync "$setup" && xdotool key --clearmodifiers space
    local engine="$data/engine" waited=0 installed=0
    local -a expected=(yt-dlp.exe ffmpeg.exe ffprobe.exe ffplay.exe deno.exe ffmpeg-LICENSE.txt)
    while [ $waited -lt 120 ]; do
        installed=0
        for file in "${expected[@]}"; do [ -f "$engine/$file" ] && installed=$((installed + 1)); done
        [ $installed = ${#expected[@]} ] && break
        sleep 1
        waited=$((waited + 1))
    done
    kill "$server"
    if [ $installed != ${#expected[@]} ] || ! cmp -s "$engine/yt-dlp.exe" "$releases/yt-dlp/yt-dlp.exe" ||
        ! cmp -s "$engine/deno.exe" "$releases/files/deno.exe" ||
        ! cmp -s "$engine/ffprobe.exe" "$releases/files/ffmpeg-master-latest-win64-gpl/bin/ffprobe.exe"; then
        echo "\"Set up now\" did not install the releases into ${engine#"$prefix/"}:" >&2
        ls -a "$engine" >&2
        cat "$releases/server.log" >&2
        WINEPREFIX="$prefix" wineserver -k
        return 1
    fi
    echo "\"Set up now\" installed yt-dlp, ffmpeg, ffprobe, ffplay and deno from release folders on 127.0.0.1 into ${engine#"$prefix/"}."
    WINEPREFIX="$prefix" wineserver -k
    WINEPREFIX="$prefix" wineserver -w
    if [ ! -d "$data" ]; then
        echo "The programs made no data folder at ${data#"$prefix/"}." >&2
        return 1
    fi
    "$run" "$app/Uninstall Vexlo.exe" /S
    WINEPREFIX="$prefix" wineserver -w
    sleep 2
    WINEPREFIX="$prefix" wineserver -w
    if [ -e "$app" ] || [ -e "$menu/Vexlo Launcher.lnk" ]; then
        echo "The silent uninstall left files behind:" >&2
        find "$app" "$menu" -name '*Vexlo*' 2>/dev/null | head >&2
        return 1
    fi
    if [ ! -d "$data" ]; then
        echo "The uninstaller removed the data folder." >&2
        return 1
    fi
    echo "Uninstalled silently: the installed files are gone, the data folder stayed."
}

VEXLO_WIN_GPGV="$VEXLO_CACHE/gpgv-mingw"

# gpgv for Windows, which checks the signature of a yt-dlp release there as on Linux: Debian's own
# recipe for its gpgv-win32 package (gnupg2's source, Debian's MinGW-w64 builds of libgcrypt,
# libgpg-error and friends, linked statically into one gpgv.exe), for 64-bit Windows.
vexlo_windows_gpgv() {
    if [ -f "$VEXLO_WIN_GPGV/.vexlo-complete" ]; then
        echo "gpgv for Windows: reusing $VEXLO_WIN_GPGV"
        return 0
    fi
    vexlo_install_packages libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libassuan-mingw-w64-dev \
        libksba-mingw-w64-dev libnpth-mingw-w64-dev
    local src
    src=$(vexlo_debian_source gnupg2)
    local build="$VEXLO_CACHE/build/gpgv-mingw"
    local prefix=/usr/$VEXLO_MINGW
    rm -rf "$build" "$VEXLO_WIN_GPGV"
    mkdir -p "$build"
    echo "Building gpgv for Windows (log: $build/log)"
    # Debian's static libgpg-error calls Winsock (ioctlsocket), which the link must name last.
    local flags=(LDFLAGS="-Xlinker --no-insert-timestamp -static" CFLAGS="-g -Os" CPPFLAGS= LIBS=-lws2_32)
    local option
    local configure=("$src/configure" --host "$VEXLO_MINGW" --prefix "$prefix" --enable-gpg2-is-gpg
                     --with-zlib="$prefix")
    for option in gpgtar bzip2 gpgsm scdaemon dirmngr doc tofu exec ldap gnutls sqlite libdns; do
        configure+=(--disable-$option)
    done
    for option in libgpg-error libgcrypt libassuan ksba npth; do
        configure+=(--with-$option-prefix="$prefix")
    done
    (
        cd "$build" &&
            env "${flags[@]}" nice -n 10 "${configure[@]}" &&
            env "${flags[@]}" nice -n 10 make -C common -j"$VEXLO_WIN_JOBS" libcommon.a libgpgrl.a libsimple-pwquery.a &&
            env "${flags[@]}" nice -n 10 make -C kbx -j"$VEXLO_WIN_JOBS" libkeybox.a &&
            env "${flags[@]}" nice -n 10 make -C regexp -j"$VEXLO_WIN_JOBS" libregexp.a &&
            env "${flags[@]}" nice -n 10 make -C g10 -j"$VEXLO_WIN_JOBS" gpgv.exe
    ) >"$build/log" 2>&1 || {
        tail -40 "$build/log" >&2
        echo "The gpgv build for Windows failed (log: $build/log)." >&2
        return 1
    }
    mkdir -p "$VEXLO_WIN_GPGV"
    $VEXLO_MINGW-strip -o "$VEXLO_WIN_GPGV/gpgv.exe" "$build/g10/gpgv.exe"
    touch "$VEXLO_WIN_GPGV/.vexlo-complete"
    rm -rf "$build"
    echo "gpgv for Windows installed in $VEXLO_WIN_GPGV"
}

# The shipped gpgv.exe, run under Wine, accepts a detached signature made by the build machine's gpg
# with a key made for the check, and refuses the same signature over changed data.
vexlo_windows_gpgv_check() {
    local gpgv=$1
    local work
    work=$(mktemp -d)
    (
        export GNUPGHOME="$work/home"
        mkdir -m 700 "$GNUPGHOME"
        gpg --batch --quiet --passphrase '' --quick-gen-key "Vexlo check <check@vexlo.invalid>" ed25519 sign 1d &&
            printf 'e3b0c442  yt-dlp.exe\n' >"$work/SHA2-256SUMS" &&
            gpg --batch --quiet --detach-sign -o "$work/SHA2-256SUMS.sig" "$work/SHA2-256SUMS" &&
            gpg --batch --quiet --export -o "$work/key.gpg"
    ) 2>/dev/null || { rm -rf "$work"; echo "Could not make a signature for the gpgv check." >&2; return 1; }
    local run="$VEXLO_ROOT/scripts/wine-run" status=0
    local w="Z:${work//\//\\}"
    if ! "$run" "$gpgv" --homedir "$w" --keyring "$w\\key.gpg" "$w\\SHA2-256SUMS.sig" "$w\\SHA2-256SUMS" >/dev/null 2>&1; then
        echo "The shipped gpgv.exe refused a good signature." >&2
        status=1
    fi
    printf 'changed\n' >>"$work/SHA2-256SUMS"
    if [ $status = 0 ] &&
        "$run" "$gpgv" --homedir "$w" --keyring "$w\\key.gpg" "$w\\SHA2-256SUMS.sig" "$w\\SHA2-256SUMS" >/dev/null 2>&1; then
        echo "The shipped gpgv.exe accepted a signature over changed data." >&2
        status=1
    fi
    rm -rf "$work"
    [ $status = 0 ] && echo "The shipped gpgv.exe checks a signature under Wine (good accepted, bad refused)."
    return $status
}
