#!/usr/bin/env bash
# Installs what a command needs, only when something is missing.
# Usage: scripts/deps.sh [build|run|package|test|fresh|fuzz]
#   build    what the build uses (compiler, build tools, libraries it links)
#   run      build + what the server starts at run time (scripts/run.sh)
#   package  run + what makes the Debian package (scripts/package.sh)
#   test     package + what the tests use (scripts/test.sh)
#   fresh    what the fresh-machine check uses (scripts/fresh_machine_check.sh)
#   fuzz     build + clang and its libFuzzer runtime (scripts/fuzz.sh)
set -euo pipefail
what=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)

# One package or group per line, so that adding a library is a one-line change.
build_pkgs=(
  g++ cmake ninja-build pkg-config
  ccache  # reuses objects across builds and fresh clones
  nlohmann-json3-dev
  libdbus-1-dev  # the desktop services
  libgumbo-dev  # web pages parsed into our HTML tree
  libcurl4-openssl-dev libuchardet-dev  # the web tools (headers; opened at run time)
  # the document reader module
  libpoppler-cpp-dev libzip-dev libpugixml-dev libfreexl-dev
)
run_pkgs=(
  xdg-utils  # open_file
  dbus-daemon  # the stand-in desktop's private bus (dbus-run-session)
)
package_pkgs=(
  dpkg-dev file  # cpack's dependency computation (dpkg-shlibdeps)
)
test_pkgs=(
  libgtest-dev libgmock-dev dbus-daemon python3 nodejs npm attr
)
# The real-desktop fixture (tests/real_desktop.py): the daemons the desktop
# tools' counterparts talk to, run headless on private buses by the tests.
# Installed without starting them and with their units left disabled.
desktop_pkgs=(
  dbus libglib2.0-bin  # dbus-daemon, gdbus and gsettings
  dconf-service dconf-cli gsettings-desktop-schemas  # GNOME's settings
  gnome-settings-daemon-common  # the night light schema
  xfconf  # Xfce's settings daemon
  # Xfce's settings manager, desktop, session manager and notification
  # daemon under a virtual X server; GTK for the theme a program then gets
  xvfb xfce4-settings xfdesktop4 xfce4-session xfce4-notifyd gir1.2-gtk-3.0
  x11-utils x11-xserver-utils  # xwininfo (the windows shown), xrandr (the outputs)
  polkitd power-profiles-daemon network-manager
  mpv mpv-mpris  # a music player with MPRIS
  evolution-data-server  # the calendar data service
  mutter  # the display service (headless, virtual monitors)
  xdg-utils
  python3-dbusmock  # BlueZ and logind, which cannot run in a container
  # KDE Plasma: KWin, the shell with Folder View, KScreen, kwriteconfig5
  kwin-wayland plasma-workspace plasma-desktop libkf5screen-bin libkf5config-bin qdbus-qt5
  qtwayland5  # the shell as a Wayland client of KWin
)
fresh_pkgs=(
  mmdebstrap
)
fuzz_pkgs=(
  clang-16 libclang-rt-16-dev  # 16: std::source_location with libstdc++ 12
)

case $what in
  build) pkgs=("${build_pkgs[@]}") ;;
  run) pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  package) pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}" "${package_pkgs[@]}") ;;
  test) pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}" "${package_pkgs[@]}" "${test_pkgs[@]}")
        daemon_pkgs=("${desktop_pkgs[@]}") ;;
  fresh) pkgs=("${fresh_pkgs[@]}") ;;
  fuzz) pkgs=("${build_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  *) echo "usage: $0 [build|run|package|test|fresh|fuzz]" >&2; exit 2 ;;
esac

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
updated=

# The packages of "$@" that are not installed, in $missing.
find_missing() {
  missing=()
  local p
  for p in "$@"; do
    if [ "$p" = nodejs ] || [ "$p" = npm ]; then
      command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
    fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}

apt_install() {
  echo "installing: $*" >&2
  if [ -z "$updated" ]; then
    "${sudo_cmd[@]}" apt-get update -q
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$@"
}

find_missing "${pkgs[@]}"
[ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"

# Daemons for the tests only: installing them must not change how the
# machine runs. A policy-rc.d that refuses keeps the maintainer scripts from
# starting them (invoke-rc.d and deb-systemd-invoke ask it); afterwards every
# system and user unit of a package this install added is disabled (its
# maintainer scripts then keep it disabled on upgrades, as they do after an
# admin's `systemctl disable`). A
# system unit that D-Bus activation would still start (SystemdService= in a
# system-services file, as power-profiles-daemon has) is masked as well.
policy=/usr/sbin/policy-rc.d
policy_moved=
policy_made=
restore_policy() {
  [ -z "$policy_made" ] || "${sudo_cmd[@]}" rm -f "$policy"
  [ -z "$policy_moved" ] || "${sudo_cmd[@]}" mv "$policy_moved" "$policy"
}

# The units (system/NAME or user/NAME) that package $1 ships with an
# [Install] section, and the system units named by its D-Bus activation
# files (activated/NAME).
package_units() {
  local f
  dpkg-query -L "$1" 2>/dev/null | while read -r f; do
    case $f in
      /lib/systemd/system/*.* | /usr/lib/systemd/system/*.* | \
      /lib/systemd/user/*.* | /usr/lib/systemd/user/*.*)
        [ -f "$f" ] && [ ! -L "$f" ] && grep -q '^\[Install\]' "$f" || continue
        case $f in */user/*) echo "user/${f##*/}" ;; *) echo "system/${f##*/}" ;; esac ;;
      /usr/share/dbus-1/system-services/*.service)
        sed -n 's/^SystemdService=//p' "$f" | sed 's|^|activated/|' ;;
    esac
  done
}

installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort
}

# Disables the units of the packages "$@" (systemctl works without a running
# systemd too); masks those that D-Bus activation would start.
leave_disabled() {
  command -v systemctl >/dev/null 2>&1 || return 0
  local p unit
  for p in "$@"; do
    for unit in $(package_units "$p"); do
      case $unit in
        system/*)
          echo "disabling ${unit#system/} (installed by $p)" >&2
          "${sudo_cmd[@]}" systemctl disable --quiet "${unit#system/}" ;;
        user/*)
          echo "disabling user unit ${unit#user/} (installed by $p)" >&2
          "${sudo_cmd[@]}" systemctl --global disable --quiet "${unit#user/}" ;;
        activated/*)
          unit=${unit#activated/}
          if { [ -e "/lib/systemd/system/$unit" ] || [ -e "/usr/lib/systemd/system/$unit" ]; } &&
             [ "$(systemctl is-enabled "$unit" 2>/dev/null)" != masked ]; then
            echo "masking $unit (installed by $p; D-Bus activation would start it;" \
                 "'systemctl unmask $unit' undoes this)" >&2
            "${sudo_cmd[@]}" systemctl mask --quiet "$unit"
          fi ;;
      esac
    done
  done
}

install_daemons() {
  local rc=0
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    "$policy" qelo-deps start >/dev/null 2>&1 || rc=$?
    if [ "$rc" != 101 ]; then  # it would let services start: set it aside
      policy_moved=$("${sudo_cmd[@]}" mktemp /usr/sbin/policy-rc.d.qelo-XXXXXX)
      "${sudo_cmd[@]}" mv "$policy" "$policy_moved"
    fi
  fi
  trap restore_policy EXIT
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# scripts/deps.sh: no service starts while it installs.\nexit 101\n' |
      "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    policy_made=1
  fi

  local before after
  before=$(installed_packages)
  apt_install "$@"
  after=$(installed_packages)
  leave_disabled $(comm -13 <(echo "$before") <(echo "$after"))
  restore_policy
  policy_made= policy_moved=
  trap - EXIT
}

if [ -n "${daemon_pkgs+set}" ]; then
  find_missing "${daemon_pkgs[@]}"
  [ ${#missing[@]} -eq 0 ] || install_daemons "${missing[@]}"
fi

# The official MCP client (tests/client) and the HTTP bridge of the remote
# recipe (tests/bridge), each as pinned by its lock file; reinstalled when
# the lock changes.
if [ "$what" = test ]; then
  for folder in "$here/tests/client" "$here/tests/bridge"; do
    want=$(sha256sum "$folder/package-lock.json" | cut -d' ' -f1)
    have=$(cat "$folder/node_modules/.lock-sha256" 2>/dev/null || true)
    if [ "$want" != "$have" ]; then
      (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
      echo "$want" > "$folder/node_modules/.lock-sha256"
    fi
  done
fi
