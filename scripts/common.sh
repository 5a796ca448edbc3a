# Shared set-up for scripts/run, scripts/test and scripts/bench: installs the Debian packages that
# are missing, configures and builds, and fills engine/ with links to the system's tools.
# Quiet when everything is already there.
set -euo pipefail

VEXLO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The tools engine/ links to the system's copies, one a line, and their Debian packages, each once
# (packaging/engine-tools.txt).
vexlo_engine_tools() {
    awk '!/^#/ && NF { print $1 }' "$VEXLO_ROOT/packaging/engine-tools.txt"
}
vexlo_engine_packages() {
    awk '!/^#/ && NF && !seen[$2]++ { print $2 }' "$VEXLO_ROOT/packaging/engine-tools.txt"
}

# The engine tools' packages come first, from the list above.
mapfile -t VEXLO_PACKAGES < <(vexlo_engine_packages)
VEXLO_PACKAGES+=(cmake ninja-build g++ qt6-base-dev qt6-image-formats-plugins libgl-dev
                 fonts-dejavu-core gpgv gnupg libarchive-dev dbus-daemon)

# Extra package names given as arguments are installed along with the usual ones.
vexlo_install_packages() {
    local missing=()
    local pkg
    for pkg in "${VEXLO_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    # Waits for another package manager that holds the lock rather than failing at once.
    local lock=(-o DPkg::Lock::Timeout=900)
    "${sudo[@]}" apt-get "${lock[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -qq "${missing[@]}" >/dev/null
}

# Builds everything of the preset, or only the targets named after it.
vexlo_build() {
    local preset=$1
    shift
    cd "$VEXLO_ROOT"
    # Configured every time: a changed preset or cache variable takes effect, and an unchanged
    # tree costs a few seconds.
    local config_log
    if ! config_log=$(cmake --preset "$preset" 2>&1); then
        printf '%s\n' "$config_log" >&2
        echo "Configuring the build failed." >&2
        exit 1
    fi
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    local log
    if ! log=$(cmake --build --preset "$preset" "${targets[@]}" 2>&1); then
        printf '%s\n' "$log" | grep -v '^\[[0-9]*/[0-9]*\]' >&2
        echo "The build failed." >&2
        exit 1
    fi
}

# Links each tool that engine/ lacks to the system's copy; a tool already there (a newer yt-dlp
# dropped in by hand, say) is kept.
vexlo_fill_engine() {
    local engine="$VEXLO_ROOT/engine"
    mkdir -p "$engine"
    local tool
    for tool in $(vexlo_engine_tools); do
        if [ ! -e "$engine/$tool" ] && [ ! -L "$engine/$tool" ]; then
            ln -s "/usr/bin/$tool" "$engine/$tool"
        fi
    done
}

# Whether every test of the last ctest run in `log_dir` (its Testing/Temporary) that failed did so
# only by LeakSanitizer's tracer crash: its output shows that crash and no failed check. Names the
# first test that failed otherwise.
vexlo_only_tracer_crashes() {
    local log_dir=$1
    local failed name output
    failed=$(cut -d: -f2- "$log_dir/LastTestsFailed.log" 2>/dev/null) || return 1
    [ -n "$failed" ] || return 1
    while IFS= read -r name; do
        # The test's block in LastTest.log: from its "N/M Test: name" line to its elapsed time.
        output=$(awk -v t="$name" '$2 == "Test:" && $3 == t { on = 1; next }
                                   on && /^"[^"]*" time elapsed:/ { exit }
                                   on' "$log_dir/LastTest.log")
        if ! grep -qE 'LeakSanitizer has encountered a fatal error|Tracer caught signal' <<<"$output" ||
            grep -qE '^FAIL!|ERROR: [A-Za-z]+Sanitizer|runtime error:' <<<"$output"; then
            echo "$name failed, and not only by LeakSanitizer's tracer crash." >&2
            return 1
        fi
    done <<<"$failed"
}
