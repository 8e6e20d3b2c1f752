#!/usr/bin/env bash
# Installs what Tarnwick needs on Debian 12 and fetches the pinned JUCE and ONNX Runtime files
# into .deps/. Safe to run again: whatever is already in place is skipped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
mkdir -p "$deps"

# --- Debian 12 packages --------------------------------------------------------------------------
packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates curl xz-utils
    libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libgl-dev libx11-dev libxext-dev libxi-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libxcomposite-dev libxrender-dev libxss-dev libflac-dev libogg-dev libvorbis-dev libopus-dev
    libopusfile-dev libopusenc-dev libpng-dev libjpeg-dev libwebp-dev zlib1g-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libfftw3-dev
    libsimdjson-dev rapidjson-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev librubberband-dev libsoundtouch-dev
    fonts-inter fonts-jetbrains-mono python3 python3-onnx python3-numpy ffmpeg sox xvfb xauth
    clang-14 libclang-rt-14-dev ccache mold
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm may come with a Node.js of another origin; Debian's package is needed only without one.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "[setup] installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -q
    $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- Pinned Debian packages from the unstable suite ----------------------------------------------
# They are only extracted into .deps/, never installed: the helper binary inside needs a newer libc.
declare -A debs=(
    [juce-modules-source-data]="9.0.4+ds-1 414b839f43f9f8ac5c373c5b626580abebf92d482daa25e5654403e544b07373"
    [juce-modules-source]="9.0.4+ds-1 98fdae43ed32890ac381329b55b6e9f5bf5dbf72facd6c1c8ae4b40f8b67334d"
    [libonnxruntime-dev]="1.23.2+dfsg-6.1 4630a94adb36dc056feb124e51c6e952e2cab5188bc093a25bee8a7e1ac5196d"
)

sha_ok() { [ -f "$1" ] && echo "$2  $1" | sha256sum -c --status; }

# The mirror already configured on this machine, read from its apt sources.
configured_mirror() {
    local uri
    uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' |
              grep -v -- '-security' | head -n 1 || true)
    if [ -z "$uri" ]; then
        uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' |
                  awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' | head -n 1 || true)
    fi
    echo "$uri"
}

apt_private_download() {
    local name=$1 version=$2 dest=$3
    local aptdir="$deps/apt"
    local mirror
    mirror=$(configured_mirror)
    [ -n "$mirror" ] || return 1
    mkdir -p "$aptdir/lists/partial" "$aptdir/cache/partial" "$aptdir/etc/preferences.d"
    printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s sid main\n' "$mirror" > "$aptdir/etc/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$aptdir/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                -o "Dir::Etc::PreferencesParts=$aptdir/etc/preferences.d"
                -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache"
                -o "Dir::State::status=/dev/null" -o "APT::Architecture=amd64" -o "Debug::NoLocking=1")
    if [ ! -f "$aptdir/.updated" ]; then
        apt-get "${opts[@]}" update -q >/dev/null 2>&1 || return 1
        touch "$aptdir/.updated"
    fi
    (cd "$(dirname "$dest")" && apt-get "${opts[@]}" download "$name=$version" >/dev/null 2>&1) || return 1
    local got
    got=$(ls "$(dirname "$dest")"/"${name}_"*.deb 2>/dev/null | head -n 1)
    [ -n "$got" ] && [ "$got" != "$dest" ] && mv -f "$got" "$dest"
    [ -f "$dest" ]
}

mkdir -p "$deps/debs" "$deps/extract"
for name in "${!debs[@]}"; do
    read -r version sha <<< "${debs[$name]}"
    deb="$deps/debs/${name}_${version}_pinned.deb"
    stamp="$deps/extract/.${name}-${version}"
    [ -f "$stamp" ] && continue
    if ! sha_ok "$deb" "$sha"; then
        rm -f "$deb"
        if ! apt_private_download "$name" "$version" "$deb" || ! sha_ok "$deb" "$sha"; then
            rm -f "$deb"
            cache="${TARNWICK_DEPS_CACHE:-}"
            found=""
            if [ -n "$cache" ]; then
                for f in "$cache"/"${name}_"*.deb; do
                    [ -f "$f" ] && sha_ok "$f" "$sha" && found=$f && break
                done
            fi
            if [ -z "$found" ]; then
                echo "[setup] $name $version is not served and no verified copy is in TARNWICK_DEPS_CACHE" >&2
                exit 1
            fi
            echo "[setup] $name: using the verified copy in $cache"
            cp "$found" "$deb"
        fi
    fi
    sha_ok "$deb" "$sha" || { echo "[setup] checksum mismatch for $name" >&2; exit 1; }
    dpkg -x "$deb" "$deps/extract"
    touch "$stamp"
done

# --- ONNX Runtime shared library from its npm package --------------------------------------------
ort_sha=733854c3d7ce45256cc1c22cd4a30373247e1f7b7de8f40beab24211ef8e2a76
ort_lib="$deps/onnxruntime/lib/libonnxruntime.so.1"
if ! sha_ok "$ort_lib" "$ort_sha"; then
    work="$deps/npm"
    rm -rf "$work" && mkdir -p "$work" "$(dirname "$ort_lib")"
    (cd "$work" && npm pack --silent onnxruntime-node@1.23.2 >/dev/null)
    tar -xzf "$work"/onnxruntime-node-1.23.2.tgz -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
    cp "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort_lib"
    rm -rf "$work"
    sha_ok "$ort_lib" "$ort_sha" || { echo "[setup] checksum mismatch for libonnxruntime.so.1" >&2; exit 1; }
fi
ln -sf libonnxruntime.so.1 "$deps/onnxruntime/lib/libonnxruntime.so"

echo "[setup] dependencies ready in $deps"
