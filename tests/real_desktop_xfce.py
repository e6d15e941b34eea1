"""The Xfce part of the real-desktop fixture (tests/real_desktop.py, part
"xfce"): a virtual X server (Xvfb) with Xfce's settings manager
(xfsettingsd, which hands the theme to GTK programs), desktop (xfdesktop,
which draws the wallpaper), notification daemon (xfce4-notifyd) and session
manager (xfce4-session, whose logout dialog open_shutdown_front shows), all
on the fixture's session bus with xfconfd. Read-back helpers ask what a fresh
GTK program gets and what the screen shows.

    with RealDesktop(parts={"xfce"}) as desk:
        xfce.gtk_theme(desk)            # ("Adwaita", "rgb(246,245,244)")
        xfce.pixel(desk, 320, 240)      # [200, 10, 10]
        xfce.windows(desk, "Xfce4-session")  # [("xfce4-session", 346, 227)]
"""
import os
import select
import shutil
import subprocess

# The virtual screen: one output, named "screen" by the X server.
SCREEN = "640x480x24"
NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"
PROGRAMS = ["Xvfb", "xfsettingsd", "xfdesktop", "xfce4-session", NOTIFYD, "xwininfo", "xrandr"]

XFSETTINGSD_NAME = "org.xfce.SettingsDaemon"
XFDESKTOP_NAME = "org.xfce.xfdesktop"
NOTIFYD_NAME = "org.freedesktop.Notifications"
SESSION_MANAGER = "org.xfce.SessionManager"
SESSION_MANAGER_PATH = "/org/xfce/SessionManager"

# Settings the channels start with (xfconfd reads them on its first start):
# no desktop icons (nothing for xfdesktop to ask a file manager for), and a
# session of one client that ends at once, without the agents and the
# system's autostart programs a real session starts.
CHANNELS = {
    "xfce4-desktop": """<channel name="xfce4-desktop" version="1.0">
  <property name="desktop-icons" type="empty">
    <property name="style" type="int" value="0"/>
  </property>
</channel>""",
    "xfce4-session": """<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="SaveOnExit" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
    <property name="gpg-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="true"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>""",
}

# Prints the theme a fresh GTK 3 program gets: its name and the background
# colour of its style (a theme GTK cannot find falls back to light Adwaita,
# whatever the name says).
GTK_THEME_QUERY = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
ok, colour = Gtk.Window().get_style_context().lookup_color("theme_bg_color")
print(Gtk.Settings.get_default().props.gtk_theme_name)
print(colour.to_string() if ok else "")
"""
# Prints the colour of the root window's pixel at (x, y) as "r g b".
PIXEL_QUERY = """
import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
pixels = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(),
                                    int(sys.argv[1]), int(sys.argv[2]), 1, 1).get_pixels()
print(*pixels[:3])
"""


def gtk_python():
    """A Python with GTK 3's introspection data (python3-gi,
    gir1.2-gtk-3.0), or None."""
    for python in ("python3", "/usr/bin/python3"):
        found = shutil.which(python)
        if found and subprocess.run(
                [found, "-c", "import gi; gi.require_version('Gtk', '3.0')"],
                capture_output=True, timeout=60).returncode == 0:
            return found
    return None


def missing():
    """What the part needs that is not installed."""
    lost = [p for p in PROGRAMS if not (os.path.exists(p) if os.path.isabs(p) else shutil.which(p))]
    if gtk_python() is None:
        lost.append("python3-gi with gir1.2-gtk-3.0")
    return lost


def env(desk):
    """The Xfce programs' environment: the fixture's, the virtual display,
    no accessibility bus."""
    e = desk._base_env()
    e.update(DISPLAY=desk.display, XDG_CURRENT_DESKTOP="XFCE", NO_AT_BRIDGE="1")
    return e


def start(desk, timeout):
    """Writes the channels' start settings, starts Xvfb (waiting for it),
    then the Xfce programs; returns the (bus, name, process) to wait for."""
    channels = os.path.join(desk.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channels, exist_ok=True)
    for name, xml in CHANNELS.items():
        with open(os.path.join(channels, name + ".xml"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + xml + "\n")

    # Xvfb picks a free display and writes its number once it accepts clients.
    read_end, write_end = os.pipe()
    try:
        proc = desk._spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                                    "-nolisten", "tcp", "-nolisten", "unix-abstract"],
                           pass_fds=(write_end,))
        os.close(write_end)
        # It writes the number and the line end apart: the pipe stays open
        # until both are there (a closed one ends Xvfb).
        answer = b""
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], timeout)
            chunk = os.read(read_end, 32) if ready else b""
            if not chunk:
                break
            answer += chunk
        number = answer.decode().strip()
    finally:
        os.close(read_end)
    if not number:
        raise RuntimeError("Xvfb did not start (exit status %s): %s"
                           % (proc.poll(), desk._log_tail(proc)))
    desk.display = ":" + number

    # The session manager starts none of the system's autostart programs:
    # each is hidden by an entry of the same name in the user's folder.
    autostart = os.path.join(desk.config_home, "autostart")
    os.makedirs(autostart, exist_ok=True)
    for folder in ("/etc/xdg/autostart",):
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            with open(os.path.join(autostart, name), "w", encoding="utf-8") as f:
                f.write("[Desktop Entry]\nType=Application\nName=off\nHidden=true\n")
    e = env(desk)
    # One after another, as a session starts them: xfdesktop started beside
    # the settings manager and the session manager crashed now and then
    # (SIGSEGV after "gdk_x11_window_get_xid: assertion failed").
    desk._wait_for_name("session", XFSETTINGSD_NAME,
                        desk._spawn("xfsettingsd", ["xfsettingsd", "--no-daemon"], env=e))
    # No window manager runs: xfdesktop would wait for one.
    desk._wait_for_name("session", XFDESKTOP_NAME,
                        desk._spawn("xfdesktop", ["xfdesktop", "--disable-wm-check"], env=e))
    return [
        ("session", NOTIFYD_NAME, desk._spawn("xfce4-notifyd", [NOTIFYD], env=e)),
        ("session", SESSION_MANAGER, desk._spawn("xfce4-session", ["xfce4-session"],
                                                 env=e)),
    ]


def _query(desk, program, *args):
    result = subprocess.run([gtk_python(), "-c", program] + [str(a) for a in args],
                            capture_output=True, env=env(desk), timeout=60)
    if result.returncode != 0:
        raise RuntimeError("GTK query failed: " + result.stderr.decode(errors="replace"))
    return result.stdout.decode().split("\n")


def gtk_theme(desk):
    """(theme name, background colour) of a fresh GTK 3 program."""
    name, colour = _query(desk, GTK_THEME_QUERY)[:2]
    return name, colour


def pixel(desk, x, y):
    """The screen's colour at (x, y), as [r, g, b]."""
    return [int(v) for v in _query(desk, PIXEL_QUERY, x, y)[0].split()]


def windows(desk, klass):
    """The windows of class `klass` shown on the screen, larger than the
    10x10 leader windows programs keep: [(name, width, height)], from
    xwininfo."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, env=env(desk),
                         timeout=60, check=True).stdout.decode()
    shown = []
    for line in out.splitlines():
        # 0x600006d "xfce4-session": ("xfce4-session" "Xfce4-session")  346x227+147+126  +147+126
        quoted = line.split('"')
        if len(quoted) < 7 or quoted[5] != klass:
            continue
        width, height = (int(v) for v in quoted[6].split(")")[1].split()[0].split("+")[0].split("x"))
        if width <= 10 and height <= 10:
            continue
        info = subprocess.run(["xwininfo", "-id", line.split()[0]], capture_output=True,
                              env=env(desk), timeout=60).stdout.decode()
        if "Map State: IsViewable" in info:
            shown.append((quoted[1], width, height))
    return shown
