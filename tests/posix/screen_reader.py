#!/usr/bin/python3
# Listens to a program as a screen reader does, through AT-SPI's events, and prints what such a
# reader speaks, from the program's first step on: the name of each text field; the control that gets
# the focus, by its role and name, and the text of the alert it is in; a change of the focused
# control's description.
#
# Usage: screen_reader.py PROGRAM
# Runs on a display and a session bus of its own: a virtual X server (Xvfb), a D-Bus session bus and
# on it the accessibility bus with its registry, as a desktop has them. PROGRAM starts once the reader
# listens, with the toolkit's accessibility on, and tells of each of its steps by the name of its
# window ("ready", "step ..."), waiting until the reader writes a byte to its input: the events come
# through one bus connection in the order they were sent, so every event before that name has been
# heard by then, and what the reader reads of them is still as it was at that step; no clock decides.
# At "end" the reader stops, and closes the program's input, at which it ends.
import os
import subprocess
import sys
import tempfile


def own_desktop():
    """Runs this script again inside an X server and a session bus of its own."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as told:
        display = told.readline().strip()  # written once the server takes clients
    try:
        if not display:
            print("the X server did not start", file=sys.stderr)
            return 1
        env = dict(os.environ, DISPLAY=":" + display, TAVROLIN_READER_DESKTOP="1")
        env.pop("AT_SPI_BUS_ADDRESS", None)
        with tempfile.TemporaryDirectory() as runtime:
            env["XDG_RUNTIME_DIR"] = runtime
            # The buses and the services they start print to the output they were given: the reader
            # speaks on this script's own output and errors, which it is handed as 3 and 4.
            os.dup2(1, 3, inheritable=True)
            os.dup2(2, 4, inheritable=True)
            return subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv, env=env, pass_fds=[3, 4],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        xvfb.terminate()
        xvfb.wait()


def listen(program):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    spoken = []
    state = {"focus": None, "ended": False}

    def role(obj):
        return obj.get_role_name()

    def describe(obj):
        return "%s '%s'" % (role(obj), obj.get_name())

    def window_of(obj):
        while obj is not None and obj.get_role() not in (Atspi.Role.FRAME, Atspi.Role.DIALOG, Atspi.Role.ALERT,
                                                         Atspi.Role.WINDOW):
            obj = obj.get_parent()
        return obj

    def labels(obj, found):
        if obj.get_role() == Atspi.Role.LABEL and obj.get_name():
            found.append(obj.get_name())
        for i in range(obj.get_child_count()):
            labels(obj.get_child_at_index(i), found)
        return found

    def fields(obj, found):
        if obj.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY):
            found.append(obj.get_name())
        for i in range(obj.get_child_count()):
            fields(obj.get_child_at_index(i), found)
        return found

    def on_focus(event):
        if not event.detail1:
            return
        obj = event.source
        state["focus"] = obj
        window = window_of(obj)
        line = "focus " + describe(obj)
        # A reader speaks an alert's text as the focus comes into it.
        if window is not None and window.get_role() == Atspi.Role.ALERT:
            line += " in alert: " + " | ".join(labels(window, []))
        spoken.append(line)

    def on_description(event):
        if event.source == state["focus"] and event.source.get_description():
            spoken.append("description of %s '%s': %s" % (role(event.source), event.source.get_name(),
                                                         event.source.get_description()))

    def on_name(event):
        # The program's steps: it names its window and waits until the reader has heard that far.
        if event.source.get_role() not in (Atspi.Role.FRAME, Atspi.Role.FILLER, Atspi.Role.WINDOW):
            return
        step = event.source.get_name()
        if step == "ready":
            # What came before the toolkit was surely on the bus, such as the first focus, may or may
            # not have been heard: the reader's account starts here.
            spoken[:] = ["field '%s'" % name for name in fields(event.source, [])]
        elif step == "end":
            state["ended"] = True
            Atspi.event_quit()
            return
        elif not step.startswith("step "):
            return
        spoken.append("-- " + step)
        child.stdin.write(b"h")
        child.stdin.flush()

    listeners = [Atspi.EventListener.new(on_focus), Atspi.EventListener.new(on_description),
                 Atspi.EventListener.new(on_name)]
    listeners[0].register("object:state-changed:focused")
    listeners[1].register("object:property-change:accessible-description")
    listeners[2].register("object:property-change:accessible-name")

    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    # The program goes on answering the reader until its input ends.
    child = subprocess.Popen([program], env=env, stdin=subprocess.PIPE)

    def ended(pid, status):
        state["code"] = os.waitstatus_to_exitcode(status)
        # The program ended without naming its window "end": what it was heard to say still counts.
        if not state["ended"]:
            spoken.append("ended first with %d" % state["code"])
            Atspi.event_quit()

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
    Atspi.event_main()
    child.stdin.close()
    code = state["code"] if "code" in state else child.wait()
    for line in spoken:
        print(line)
    sys.stdout.flush()
    return 0 if code == 0 else 1


if __name__ == "__main__":
    if os.environ.get("TAVROLIN_READER_DESKTOP") != "1":
        sys.exit(own_desktop())
    sys.stdout = os.fdopen(3, "w")
    sys.stderr = os.fdopen(4, "w")
    sys.exit(listen(sys.argv[1]))
