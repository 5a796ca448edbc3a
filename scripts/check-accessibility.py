#!/usr/bin/python3
# What a screen reader finds in Vexlo, read through AT-SPI (run by scripts/check-accessibility
# inside Xvfb and a session bus of its own). Starts the main program over a small library and
# opens every window and dialog the way a screen reader user does (menu entries and buttons pressed
# through their actions): the main window, the library, the player, the yt-dlp engine window, the
# "Set up Vexlo" window, the download queue, the download options, the "Download part" dialog and the "Formats" window of a
# preview (of a small DASH clip this check serves on 127.0.0.1). It checks:
#   - every push button, menu entry, list and input has a name;
#   - each button's name is the caption the window shows, also after a caption changes;
#   - the cards' buttons can be found by name and pressed;
#   - Tab reaches every control of the main window;
#   - every text a window shows is readable from the name, description or text of one of its
#     labels (the texts each window shows are listed below, from the program and from what this
#     check set up), and a label whose text changes tells of it (a property-change event for its
#     name or description) and then reads the new text.
# Prints each finding and ends with status 1 when there is any.
import functools
import http.server
import json
import os
import subprocess
import sys
import threading
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)  # the action calls are deprecated, not gone

PROGRAM = os.environ["VEXLO_CHECK_PROGRAM"]
WORK = os.environ["VEXLO_CHECK_DIR"]
APP_NAME = "Vexlo Video downloader"
LIBRARY_TITLE = APP_NAME + " Library"
PLAYER_TITLE = APP_NAME + " Player"
ENGINE_TITLE = "yt-dlp engine"
SETUP_TITLE = "Set up Vexlo"
QUEUE_TITLE = "Download queue"
OPTIONS_TITLE = "Download options"
PART_TITLE = "Download part"
FORMATS_TITLE = "Formats"
# The link the URL box holds at the start (from the settings): the part dialog asks for one.
START_URL = "https://youtu.be/abcdefghijk"


def is_main_title(name):
    """The main window's title: the name, one space and the version."""
    rest = name[len(APP_NAME) + 1:] if name.startswith(APP_NAME + " ") else ""
    return rest[:1].isdigit()


# The captions each window shows on its buttons (the program's own texts).
MAIN_CAPTIONS = sorted(["Open library", "Open console", "Paste URL", "Preview", "Browse", "Start download",
                        "Open library", "Save defaults", "Open folder"])
LIBRARY_CAPTIONS = sorted(["Search downloads", "Clear", "Refresh", "Show full text"])
PLAYER_CAPTIONS = sorted(["Play again", "Close player", "Open file", "Open folder"])

R = Atspi.Role
INPUT_ROLES = {R.TEXT, R.ENTRY, R.PASSWORD_TEXT, R.COMBO_BOX, R.SPIN_BUTTON}
LIST_ROLES = {R.LIST, R.LIST_BOX, R.TABLE, R.TREE, R.TREE_TABLE}
MENU_ROLES = {R.MENU_ITEM, R.CHECK_MENU_ITEM, R.RADIO_MENU_ITEM, R.MENU}

findings = []


def finding(text):
    findings.append(text)
    print("FAIL: " + text, flush=True)


def pump(seconds):
    """Lets the session's events (the listener's) arrive for `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, seconds, probe):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = probe()
        except Exception:  # the tree changes under the walk while windows come and go
            value = None
        if value:
            return value
        pump(0.2)
    raise TimeoutError("timed out waiting for " + what)


def walk(node, inside_combo=False, depth=0):
    """Every node under `node` (not `node` itself), with whether it lies inside a drop-down list."""
    if depth > 40:
        return
    try:
        count = node.get_child_count()
    except Exception:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        if child is None:
            continue
        yield child, inside_combo
        yield from walk(child, inside_combo or child.get_role() == R.COMBO_BOX, depth + 1)


def states(node):
    return node.get_state_set()


def showing(node):
    return states(node).contains(Atspi.StateType.SHOWING)


def press(node):
    action = node.get_action_iface()
    if action is None:
        raise RuntimeError("no action on " + node.get_name())
    for index in range(action.get_n_actions()):
        if action.get_action_name(index) in ("Press", "press", "click"):
            action.do_action(index)
            return
    raise RuntimeError("no Press action on " + node.get_name())


def find_app():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == APP_NAME:
            return app
    return None


def window_named(app, test):
    for index in range(app.get_child_count()):
        window = app.get_child_at_index(index)
        if window is not None and test(window.get_name()) and showing(window):
            return window
    return None


def buttons_of(window, outside_lists=True):
    """Push buttons of the window; card buttons (inside a list) are left out unless asked."""
    found = []

    def visit(node, in_list):
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is None:
                continue
            role = child.get_role()
            if role == R.PUSH_BUTTON and (not in_list or not outside_lists):
                found.append(child)
            visit(child, in_list or role in LIST_ROLES)

    visit(window, False)
    return found


def check_names(window, label):
    """Every push button, menu entry, list and input of `window` has a name."""
    counts = {"button": 0, "menu entry": 0, "list": 0, "input": 0}
    for node, inside_combo in walk(window):
        role = node.get_role()
        kind = None
        if role == R.PUSH_BUTTON:
            kind = "button"
        elif role in MENU_ROLES:
            kind = "menu entry"
        elif role in LIST_ROLES and not inside_combo:  # a drop-down's own list is named by the drop-down
            kind = "list"
        elif role in INPUT_ROLES:
            kind = "input"
        if kind is None:
            continue
        counts[kind] += 1
        if not (node.get_name() or "").strip():
            finding(f"{label}: a {kind} ({node.get_role_name()}) has no name")
    print(f"{label}: " + ", ".join(f"{n} {k}s named" for k, n in counts.items()), flush=True)
    return counts


def check_captions(window, label, expected):
    names = sorted(button.get_name() for button in buttons_of(window))
    if names != expected:
        finding(f"{label}: button names {names} are not the captions {expected}")


def focused_in(window):
    for node, _ in walk(window):
        if states(node).contains(Atspi.StateType.FOCUSED):
            return node
    return None


def describe(node):
    return f"{node.get_role_name()} '{node.get_name()}'"


def check_tab_order(window, window_id):
    """Tab from the first control on reaches every focusable control of the main window."""
    controls = []
    for node, inside_combo in walk(window):
        role = node.get_role()
        wanted = role == R.PUSH_BUTTON or role in INPUT_ROLES or (role in LIST_ROLES and not inside_combo)
        if not wanted or not showing(node):
            continue
        # Card buttons live inside a list row: the list is the Tab stop, the arrow keys move within.
        parent = node.get_parent()
        if parent is not None and parent.get_role() in {R.LIST_ITEM, R.TABLE_CELL}:
            continue
        if not states(node).contains(Atspi.StateType.FOCUSABLE):
            finding(f"main window: {describe(node)} cannot take the keyboard focus")
            continue
        controls.append(node)
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True, timeout=10)
    wait_for("the main window to hold the focus", 10, lambda: focused_in(window))
    reached = []
    for _ in range(len(controls) + 4):
        subprocess.run(["xdotool", "key", "Tab"], check=True, timeout=10)
        time.sleep(0.15)
        now = wait_for("a focused control after Tab", 5, lambda: focused_in(window))
        reached.append(now)
    for control in controls:
        if not any(control == node or (describe(control) == describe(node) and
                                       control.get_extents(Atspi.CoordType.SCREEN).x ==
                                       node.get_extents(Atspi.CoordType.SCREEN).x and
                                       control.get_extents(Atspi.CoordType.SCREEN).y ==
                                       node.get_extents(Atspi.CoordType.SCREEN).y) for node in reached):
            finding(f"main window: Tab never reaches {describe(control)}")
    print(f"main window: Tab went through {len(reached)} stops over {len(controls)} controls", flush=True)


# ---- Labels: what a window shows, as a screen reader reads it.

# Property changes the program announced, as (event type, source) in the order they came.
announced = []


def on_event(event):
    announced.append((event.type, event.source))


def readable(node):
    """All a screen reader can read of a label: its name, its description and its text."""
    parts = [node.get_name() or "", node.get_description() or ""]
    text = node.get_text_iface()
    if text is not None:
        parts.append(Atspi.Text.get_text(text, 0, -1) or "")
    return "\n".join(parts)


def labels_of(window):
    return [node for node, _ in walk(window) if node.get_role() == R.LABEL and showing(node)]


def label_reading(window, text):
    """The showing label of `window` whose readable text holds `text`, or None."""
    return next((node for node in labels_of(window) if text in readable(node)), None)


def check_labels(window, label, shown):
    """Every text of `shown` (each a text the window shows) is readable from one of its labels."""
    labels = labels_of(window)
    readings = [readable(node) for node in labels]
    missing = [text for text in shown if not any(text in reading for reading in readings)]
    for text in missing:
        finding(f"{label}: the shown text {text!r} cannot be read from any label")
    if missing:
        for node in labels:
            print(f"  {label}: label named {node.get_name()!r}, described {node.get_description()!r}",
                  flush=True)
    print(f"{label}: {len(labels)} labels, {len(shown) - len(missing)} of {len(shown)} shown texts readable",
          flush=True)


def same_node(a, b):
    try:
        return a == b or (a.get_role() == b.get_role() and a.get_name() == b.get_name() and
                          a.get_extents(Atspi.CoordType.SCREEN).x == b.get_extents(Atspi.CoordType.SCREEN).x and
                          a.get_extents(Atspi.CoordType.SCREEN).y == b.get_extents(Atspi.CoordType.SCREEN).y)
    except Exception:
        return False


def check_told(window, label, what, change, new_text, seconds=30):
    """Runs `change`; a label of `window` must then read `new_text` and have announced it."""
    del announced[:]
    change()
    try:
        node = wait_for(f"{label}: {what}", seconds, lambda: label_reading(window, new_text))
    except TimeoutError:
        finding(f"{label}: after {what}, no label reads {new_text!r}")
        return
    pump(0.5)
    told = [kind for kind, source in announced
            if kind.startswith("object:property-change:accessible-") and same_node(source, node)]
    if not told:
        finding(f"{label}: after {what}, the label reading {new_text!r} announced no change")
    else:
        print(f"{label}: {what}: the new text is read and was announced ({', '.join(sorted(set(told)))})",
              flush=True)


def menu_entry(window, name):
    entry = next((n for n, _ in walk(window) if n.get_role() in MENU_ROLES and n.get_name() == name), None)
    if entry is None:
        raise RuntimeError("the menu entry " + name + " was not found")
    return entry


def open_from_menu(app, main_window, entry, title):
    press(menu_entry(main_window, entry))
    return wait_for("the window " + title, 20, lambda: window_named(app, lambda name: name == title))


def focus_window(title):
    window_id = wait_for("the X id of " + title, 10, lambda: subprocess.run(
        ["xdotool", "search", "--name", "^" + title + "$"], capture_output=True, text=True,
        timeout=10).stdout.split()[:1])[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True, timeout=10)


def yt_dlp_version():
    engine = os.environ.get("VEXLO_CHECK_ENGINE", "")
    result = subprocess.run([os.path.join(engine, "yt-dlp"), "--version"], capture_output=True, text=True,
                            timeout=60)
    return result.stdout.strip()


def check_engine_window(app, main_window):
    engine = open_from_menu(app, main_window, "Update yt-dlp...", ENGINE_TITLE)
    check_names(engine, "engine window")
    # The programs' facts are read in the background: "Reading..." until they are there.
    try:
        wait_for("the engine facts", 30, lambda: label_reading(engine, "Reading...") is None)
    except TimeoutError:
        finding("engine window: the programs' facts still read \"Reading...\"")
    check_labels(engine, "engine window", [
        "yt-dlp: ", "Version " + yt_dlp_version(), "ffmpeg: ", "JavaScript runtime: ",
        "Updates come from the yt-dlp project's releases and go into your own engine folder.",
        "Its releases are checked against their published SHA-256 checksum; they are not signed."])
    # An update check where nothing answers (VEXLO_ENGINE_RELEASES): the status line changes.
    check = next((b for b in buttons_of(engine) if b.get_name() == "Check for updates"), None)
    if check is None:
        raise RuntimeError("the engine window's Check for updates button was not found")
    check_told(engine, "engine window", "an update check that fails", lambda: press(check), "failed")
    press(next(b for b in buttons_of(engine) if b.get_name() == "Close"))


def check_setup_window(app, main_window):
    setup = open_from_menu(app, main_window, "Set up Vexlo...", SETUP_TITLE)
    check_names(setup, "set-up window")
    check_captions(setup, "set-up window", sorted(["Set up now", "Cancel set-up", "Not now"]))
    # What is missing is read in the background; the engine folder holds every program here.
    try:
        wait_for("the set-up plan", 30, lambda: label_reading(setup, "Looking at the engine folders") is None)
    except TimeoutError:
        finding("set-up window: it still reads \"Looking at the engine folders...\"")
    check_labels(setup, "set-up window", ["What Vexlo needs", "Everything Vexlo needs is in place",
                                          "Nothing to set up."])
    press(next(b for b in buttons_of(setup) if b.get_name() == "Not now"))


def check_options_window(app, main_window):
    options = open_from_menu(app, main_window, "Download options...", OPTIONS_TITLE)
    check_names(options, "options window")
    check_labels(options, "options window", ["Download options", "File name", "Extra yt-dlp options",
                                             "Example: "])
    field = next((n for n, _ in walk(options) if n.get_role() in INPUT_ROLES and n.get_name() == "File name"),
                 None)
    if field is None:
        raise RuntimeError("the options window's File name field was not found")

    def type_refused_name():
        focus_window(OPTIONS_TITLE)
        field.get_component_iface().grab_focus()
        wait_for("the File name field's focus", 10, lambda: states(field).contains(Atspi.StateType.FOCUSED))
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "20", "../x.%(ext)s"], check=True, timeout=30)

    check_told(options, "options window", "a refused file name typed", type_refused_name,
               "The file name cannot name a folder above the download folder.")
    press(next(b for b in buttons_of(options) if b.get_name() == "Close"))


def check_part_dialog(app, main_window):
    part = open_from_menu(app, main_window, "Download part...", PART_TITLE)
    check_names(part, "part dialog")
    check_labels(part, "part dialog", ["Times as h:mm:ss, m:ss or seconds.", "Start time", "End time"])
    download = next((b for b in buttons_of(part) if b.get_name() == "Download"), None)
    if download is None:
        raise RuntimeError("the part dialog's Download button was not found")
    check_told(part, "part dialog", "Download pressed with no times", lambda: press(download),
               "Start time: write it as h:mm:ss, m:ss or seconds.")
    press(next(b for b in buttons_of(part) if b.get_name() == "Cancel"))


def serve_formats_clip():
    """A one-second DASH clip with two video sizes and audio in two languages, served on 127.0.0.1
    for as long as the check runs; returns its manifest's link."""
    folder = os.path.join(WORK, "served")
    os.makedirs(folder)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-f", "lavfi", "-i", "sine=frequency=660",
                    "-t", "1", "-map", "0:v", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-s:v:1", "160x90",
                    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata:s:a:0", "language=en",
                    "-metadata:s:a:1", "language=de", "-f", "dash", os.path.join(folder, "clip.mpd")],
                   check=True, timeout=120)

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/clip.mpd"


def check_formats_window(app, main_window, link):
    # The link previewed as a user does: typed into the URL box, then "Preview".
    box = next((n for n, _ in walk(main_window) if n.get_role() in INPUT_ROLES and n.get_name() == "YouTube URL"),
               None)
    if box is None:
        raise RuntimeError("the URL box was not found")
    box.get_editable_text_iface().set_text_contents(link)
    press(next(b for b in buttons_of(main_window) if b.get_name() == "Preview"))
    wait_for("the preview", 60, lambda: label_reading(main_window, "Preview loaded."))
    formats = open_from_menu(app, main_window, "Choose formats...", FORMATS_TITLE)
    counts = check_names(formats, "formats window")
    if counts["list"] != 2:
        finding(f"formats window: {counts['list']} lists instead of the video and the audio formats")
    check_captions(formats, "formats window", sorted(["Use these", "Automatic", "Close"]))
    check_labels(formats, "formats window", ["Formats", "Video formats", "Audio formats", "Total size: "])
    videos = next((n for n, _ in walk(formats) if n.get_role() in LIST_ROLES and n.get_name() == "Video formats"),
                  None)
    if videos is None:
        raise RuntimeError("the list of video formats was not found")
    rows = [n.get_name() for n, _ in walk(videos) if (n.get_name() or "").startswith("Video format ")]
    if len(rows) != 2:
        finding(f"formats window: the video rows read {rows}")
    else:
        print(f"formats window: a video row reads {rows[0]!r}", flush=True)
    # A row chosen through the accessibility interface: the total size follows and is announced.
    check_told(formats, "formats window", "a video format chosen",
               lambda: videos.get_table_iface().add_row_selection(0), "Total size: Unknown")
    press(next(b for b in buttons_of(formats) if b.get_name() == "Close"))


def check_queue_window(app, main_window):
    queue = open_from_menu(app, main_window, "Download queue", QUEUE_TITLE)
    check_names(queue, "queue window")
    check_labels(queue, "queue window", ["Download queue", "Downloads at once"])


def write_library():
    local = os.path.join(WORK, "local")
    data = os.path.join(local, APP_NAME)
    videos = os.path.join(WORK, "videos")
    os.makedirs(data)
    os.makedirs(videos)
    clip = os.path.join(videos, "first clip.mp4")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-t", "20", "-c:v", "mpeg4", "-c:a", "aac",
                    "-shortest", clip], check=True, timeout=60)

    def entry(title, path, when, kind="MP4", resolution="90p"):
        return {"title": title, "url": "https://youtu.be/" + title.replace(" ", "")[:11],
                "filepath": path, "downloaded_at": when, "thumbnail_url": "", "duration_text": "0:20",
                "filesize_text": "120 KB", "file_type": kind, "resolution": resolution, "video_id": "",
                "status": "Completed"}

    history = [entry("First clip", clip, "2026-12-16 12:00:00"),
               entry("Second song", os.path.join(videos, "gone.mp3"), "2026-12-16 11:00:00", "MP3", "Audio"),
               entry("Third clip " + "with a long title " * 8, os.path.join(videos, "gone.mp4"),
                     "2026-12-16 10:00:00")]
    with open(os.path.join(data, "history.json"), "w", encoding="utf-8") as out:
        json.dump(history, out, indent=2)
    with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as out:
        json.dump({"download_path": videos, "theme_profile": "normal", "last_used_url": START_URL}, out, indent=2)
    return local


def main():
    Atspi.set_timeout(5000, 15000)
    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:property-change:accessible-name", "object:property-change:accessible-description"):
        listener.register(kind)
    # Nothing answers at the update address: an update check fails at once and offline.
    formats_link = serve_formats_clip()
    env = dict(os.environ, LOCALAPPDATA=write_library(), VEXLO_ENGINE_RELEASES="http://127.0.0.1:9/releases",
               VEXLO_DENO_RELEASES="http://127.0.0.1:9/deno", VEXLO_FFMPEG_RELEASES="http://127.0.0.1:9/ffmpeg")
    program = subprocess.Popen([PROGRAM], env=env, cwd=WORK)
    try:
        app = wait_for("the program on the accessibility bus", 60, find_app)
        main_window = wait_for("the main window", 30,
                               lambda: window_named(app, is_main_title))
        main_id = wait_for("the main window's X id", 10, lambda: subprocess.run(
            ["xdotool", "search", "--name", "^" + main_window.get_name() + "$"], capture_output=True, text=True,
            timeout=10).stdout.split()[:1])[0]

        # Main window.
        counts = check_names(main_window, "main window")
        if counts["menu entry"] < 20 or counts["list"] < 1 or counts["input"] < 4:
            finding(f"main window: fewer controls than the window shows were found: {counts}")
        check_captions(main_window, "main window", MAIN_CAPTIONS)
        check_labels(main_window, "main window", ["Vexlo downloader", "Download status", "Waiting for a download.",
                                                  "ETA and timing show here.", "Downloaded: --   Total: --",
                                                  "Ready to download."])
        check_tab_order(main_window, main_id)

        # A dashboard card's button, found by name and pressed: its library button opens the
        # library window.
        dashboard = next((n for n, inside in walk(main_window)
                          if n.get_role() in LIST_ROLES and not inside and n.get_name() == "Download library"), None)
        if dashboard is None:
            raise RuntimeError("the dashboard's card list was not found")
        if dashboard.get_child_count() != 3:
            finding(f"dashboard: {dashboard.get_child_count()} cards instead of 3")
        first_card = dashboard.get_child_at_index(0)
        library_button = next((b for b, _ in walk(first_card)
                               if b.get_role() == R.PUSH_BUTTON and b.get_name() == "Library"), None)
        if library_button is None:
            raise RuntimeError("the first card's Library button was not found")
        press(library_button)
        library = wait_for("the library window", 20,
                           lambda: window_named(app, lambda name: name == LIBRARY_TITLE))

        # Library window, then its caption change.
        check_names(library, "library window")
        check_captions(library, "library window", LIBRARY_CAPTIONS)
        check_labels(library, "library window", ["Download library"])
        toggle = next(b for b in buttons_of(library) if b.get_name() == "Show full text")
        press(toggle)
        wait_for("the toggle's new name", 10, lambda: toggle.get_name() == "Hide long text")
        check_captions(library, "library window after the toggle",
                       sorted([c for c in LIBRARY_CAPTIONS if c != "Show full text"] + ["Hide long text"]))
        press(toggle)
        wait_for("the toggle's first name again", 10, lambda: toggle.get_name() == "Show full text")

        results = next((n for n, inside in walk(library) if n.get_role() in LIST_ROLES and not inside), None)
        if results is None or results.get_child_count() != 3:
            finding("library window: the results list does not show the 3 entries")
        card_buttons = [b for b, _ in walk(results.get_child_at_index(0)) if b.get_role() == R.PUSH_BUTTON]
        if len(card_buttons) < 4 or any(not b.get_name() for b in card_buttons):
            finding(f"library window: card buttons {[b.get_name() for b in card_buttons]}")
        play = next((b for b in card_buttons if b.get_name() == "Play"), None)
        if play is None:
            raise RuntimeError("the first library card's Play button was not found")
        press(play)
        player = wait_for("the player window", 20,
                          lambda: window_named(app, lambda name: name == PLAYER_TITLE))

        # Player window.
        check_names(player, "player window")
        check_captions(player, "player window", PLAYER_CAPTIONS)
        check_labels(player, "player window", ["Vexlo Player", "First clip", "Type: MP4   |   Resolution: 90p"])
        close_player = next(b for b in buttons_of(player) if b.get_name() == "Close player")
        check_told(player, "player window", "Close player pressed", lambda: press(close_player), "Player closed.")

        # The windows and dialogs of the menus, each opened through its menu entry.
        check_engine_window(app, main_window)
        check_setup_window(app, main_window)
        check_options_window(app, main_window)
        check_part_dialog(app, main_window)
        check_queue_window(app, main_window)
        check_formats_window(app, main_window, formats_link)
    except (TimeoutError, RuntimeError, StopIteration, subprocess.SubprocessError) as error:
        finding(f"the check could not go on: {error}")
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(10)

    if findings:
        print(f"{len(findings)} accessibility finding(s).", flush=True)
        return 1
    print("Accessibility check passed.", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
