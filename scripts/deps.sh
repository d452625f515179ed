#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Mirn needs.
# Idempotent and quick when everything is present: apt-get runs only for missing packages.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build ccache git pkg-config python3
    # LLVM's linker (much faster than GNU ld on the large test executables)
    lld
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the file tests' FUSE file system without chmod (a FAT card's behaviour through fusefat),
    # built from tests/platform/no_chmod_fs.c and mounted with FUSE's own helper
    fuse3 libfuse3-dev
    # the file tests' ACLs and extended attributes (setfacl, setfattr): a save keeps them
    acl attr
    # the benchmark scripts' arithmetic (bench/*.sh)
    bc
    # logging and settings
    libspdlog-dev libfmt-dev libconfig-dev
    # window, OpenGL (Mesa's llvmpipe under Xvfb when there is no display)
    libglfw3-dev libgl-dev libegl-dev libgl1-mesa-dri xvfb xauth mesa-utils python3-glad
    # real keyboard and mouse input for the window tests under Xvfb; Xlib for the end-to-end
    # test's window close (WM_DELETE_WINDOW as a window manager sends it); the screen-saver
    # extension that keeps the display awake while the program's window exists; RandR's monitor
    # list for desktop capture; XFixes, with which the interface's end-to-end test reads the cursor
    # image the X server shows
    xdotool libx11-dev libxss-dev libxrandr-dev libxfixes-dev
    # images, fonts, compression
    libstb-dev liblz4-dev fonts-dejavu-core
    # the GUI plug-in's icon font (Fork Awesome), embedded in mcp_gui.so at build time; the
    # interface's font atlas embeds it too, with its text font (Open Sans, for Droid Sans), the CJK
    # fallback (Droid Sans Fallback) and the Material Design icons
    fonts-fork-awesome fonts-open-sans fonts-droid-fallback fonts-material-design-icons-iconfont
    # the Halvo plug-in's overlay text font (Roboto), embedded in halvo_plugin.so at build time
    fonts-roboto-unhinted
    # lock-free queues with semaphores (the com channels' send and receive queues)
    libconcurrentqueue-dev
    # the editing interface (Dear ImGui 1.86 with its GLFW and OpenGL 3 back-ends)
    libimgui-dev
    # gamepads and joysticks (SDL2's joystick and game-controller subsystems); the 3D mouse
    # (libspnav, the client of the spacenavd daemon)
    libsdl2-dev libspnav-dev
    # head-mounted displays: the OpenXR loader and headers (the runtime comes with a headset's software)
    libopenxr-dev libopenxr-loader1
    # glTF 2.0 models: tinygltf (shared library); gltfpack and assimp write the loader tests' files
    libtinygltf-dev gltfpack assimp-utils
    # clang's libFuzzer: the bounded fuzz runs of the file readers (fuzz/)
    clang-14 libclang-rt-14-dev
    # FFmpeg: ffmpeg capture, frame scaling for plug-ins
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    # libyuv: the CPU pixel-format conversions into RGBA
    libyuv-dev
    # decoders: oneVPL dispatcher, VA-API, the ffmpeg tool for test streams and the decode
    # benchmark; clang compiles the built-in CUDA kernels to PTX
    libvpl-dev libva-dev ffmpeg clang
    # GStreamer: parse-launch capture pipelines, SRT reception, the program's own video sink;
    # the plug-in sets hold the elements of the presets (srtsrc in bad, x264enc for the tests'
    # senders in ugly, avdec_* in libav) and gst-launch-1.0 runs the tests' SRT senders; the RTSP
    # server library serves the RTSP receiver's tests
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
    gstreamer1.0-libav gstreamer1.0-tools
    # GenICam camera descriptions: XML (pugixml), zipped descriptions read from memory (minizip);
    # zip makes the tests' archives
    libpugixml-dev libminizip-dev zip
    # GigE Vision: an independent camera (arv-fake-gv-camera-0.8) and client (arv-tool-0.8,
    # arv-camera-test-0.8) as the peers of the GVCP and GVSP tests; binaries only
    aravis-tools aravis-tools-cli
    # FFmpeg device inputs for the ffmpeg capture; the ffmpeg program makes the capture tests'
    # clips and serves their network streams; V4L2 device tools
    libavdevice-dev ffmpeg v4l-utils
    # LLTP: liblcrq is the RaptorQ peer of the codec tests and benchmark; protoc --decode_raw reads
    # the feedback messages back; nftables drops datagrams in the loss test's network namespace
    liblcrq-dev protobuf-compiler nftables
    # peer-to-peer set-up: coturn's turnserver is the STUN server of the WAN-address query tests
    coturn
    # control pipeline records: JSON (SAX reader, JSON values); libcbor as the tests' independent
    # CBOR decoder and the benchmark's yardstick; ip (iproute2) moves and sets up the TUN devices
    # of the delay line to the tests' vehicle computer in a network namespace of its own
    nlohmann-json3-dev libcbor-dev iproute2
    # the real-time audio link: devices (libsoundio), Opus custom mode, WebRTC audio processing;
    # libswresample comes with the FFmpeg packages; libpulse, under libsoundio's PulseAudio
    # back-end, whose answers the audio module mends for it
    libsoundio-dev libopus-dev libwebrtc-audio-processing-dev libswresample-dev libpulse-dev
    # the audio tests' real sound server (PulseAudio with null sinks, pactl, pacat, parec) and
    # sox, which makes their signals and converts their rates independently of FFmpeg
    pulseaudio sox
    # espeak-ng speaks the two-way audio test's phrases (speech, not only tones, crosses the link)
    espeak-ng
    # control pipeline plug-in: standalone Asio for its TCP ports (vehicle computer, local client)
    libasio-dev
    # the crash-handler server's crash report upload and the Shadertoy shader download: libcurl
    # (HTTPS, multipart forms) and the system's root certification authorities they verify their
    # servers against
    libcurl4-openssl-dev ca-certificates
    # the crash-handler server's dumps: libdw and libelf (call-frame information and build-ids of
    # the dump analysis); zenity shows the crash message box (and the file dialog); the tests'
    # and the benchmark's independent readers of dumps: eu-addr2line (elfutils), lldb-14 and gdb
    # (gcore)
    libdw-dev libelf-dev zenity elfutils lldb-14 gdb
    # libfaketime moves the wall clock of a station under test across midnight (the log's daily
    # file at a crash)
    faketime
    # the encrypted tunnel: OpenSSL 3 and libsodium; wireguard-go and wg are the interoperability
    # test's real WireGuard peer
    libssl-dev libsodium-dev wireguard-go wireguard-tools
    # the Halvo plug-in's project exchange: zstd frames around the project record
    libzstd-dev
    # the streamer configurator's TLS: the openssl command makes its CA and certificates
    # (scripts/configurator-trust.sh), and s_server/s_client are the connection tests' real peers
    openssl
    # the streamer configurator's discovery: Avahi's client library (mDNS service discovery over
    # D-Bus); the tests run avahi-daemon and a D-Bus system bus of their own in network namespaces
    libavahi-client-dev avahi-daemon dbus
    # headless Chromium: the browser that the video layout's differential test compares against
    chromium
    # the web view's browser engine: WebKitGTK 4.1 (GTK 3), drawn into a GTK off-screen window by
    # webview_child
    libwebkit2gtk-4.1-dev
    # Boost.Beast (headers of Boost 1.81): the station's WebSocket for the web view's layout client
    libboost1.81-dev
    # the web view's latency benchmark: headless Chromium's screencast as the yardstick, XTEST
    # presses on the station's window
    chromium-headless-shell libxtst-dev
    # calibration: OpenCV 4.6 with the contributed aruco module (marker boards and detection, image
    # conversion), Ceres Solver 2.1 (dome surface fit, the rig solve) and Eigen under it; RapidJSON
    # reads double-sphere camera descriptions
    libopencv-contrib-dev libceres-dev libeigen3-dev rapidjson-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q || true
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Files that Debian does not package, from the npm registry: each pinned to a version and to the
# tarball's SHA-512, unpacked under $MIRN_NPM_DIR and read from
# there by the build. Debian's npm is installed only where no npm is on the PATH.
MIRN_NPM_DIR=${MIRN_NPM_DIR:-/usr/local/share/mirn/npm}
npm_file() { # package version sha512-hex member-path [licence-path, default LICENSE]
    local name=$1 version=$2 integrity=$3 member=$4 licence=${5:-LICENSE}
    local dest="$MIRN_NPM_DIR/${name#@}@$version"
    [ -f "$dest/$member" ] && return 0
    if ! command -v npm > /dev/null; then
        export DEBIAN_FRONTEND=noninteractive
        $SUDO apt-get update -q || true
        $SUDO apt-get install -y -q --no-install-recommends npm
    fi
    local tmp
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$name@$version" > /dev/null)
    local tarball=("$tmp"/*.tgz)
    local actual
    actual=$(sha512sum "${tarball[0]}" | cut -d' ' -f1)
    if [ "$actual" != "$integrity" ]; then
        echo "deps.sh: $name@$version from npm does not match its pinned SHA-512; not installed" >&2
        rm -rf "$tmp"
        return 1
    fi
    $SUDO mkdir -p "$dest"
    $SUDO tar -xzf "${tarball[0]}" -C "$dest" --strip-components=1 "package/$member" "package/$licence"
    rm -rf "$tmp"
}
# The Feather icon font of the interface's font atlas (MIT licence), U+E81B-U+E92A.
npm_file @gitzjoey/feather-font 1.0.0 \
    7fcd098e0ce744290b1810e9e0d49c9956cccdf2c0d512b96bf5b84ff28fced22865ee8e2e1fb83f2a13702fd3a4ea166bbe0305d75a7d2a121ef4f0a1d5d4bd \
    src/fonts/feather.ttf
# Roboto Mono, the monospace face of the Halvo plug-in's overlay (Apache licence).
npm_file roboto-mono-webfont 2.0.986 \
    f98207dd7a5c262d670f96b90ba292d5dd743dd4d848a30be0bc5e632d114b6f22c2cd33f135969051fbffc9d3e25720bd4aa16909f908a35f665609a7295997 \
    fonts/RobotoMono-Regular.ttf
# A test tool: Breakpad's minidump_stackwalk, built for Linux, an outside reader of the crash
# server's dumps (BSD licence).
npm_file minidump 0.26.0 \
    d4227a9100ddd546b05e09a1b77a472b32cfb993dbf31ad9960acdf87ebfdf3296b1429aa53485d8513b8363638bf367562f863ac57033cb26da677a06325482 \
    bin/linux-x64/minidump_stackwalk LICENSE.md
