#!/usr/bin/python3
"""Tests the Linux download as a user meets it: unpacks the tarball into a new folder that holds a
small tree, copies the program to the top of the tree as its README says, starts it there, and
presses "Make files readable" as a screen reader would, through the accessibility bus (AT-SPI);
then checks that the walk rewrote the tree's chosen files and nothing else.

The program runs on Qt's X11 platform against a virtual X server: Qt's offscreen platform has no
accessibility bridge. Nothing is typed and nothing waits for a time: the button is pressed by its
action, and the test moves on at the events the program sends, until "Done. Try out!".

Usage: tarball_test.py TARBALL"""
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import warnings

# What the README promises a user's system: the newest symbol versions the program may need.
NEWEST = {"GLIBC": (2, 34), "GLIBCXX": (3, 4, 30), "Qt": (6, 4)}
FILES = ["README.txt", "tavrolin", "tavrolin.desktop", "tavrolin.png"]
# The tree before and after the walk: the php files rewritten, the others as they were.
TREE = {
    "a.php": (b"a\nb", b"a\r\nb"),
    "sub/b.php": (b"c\rd\r\n", b"c\r\nd\r\n"),
    "sub/notes.txt": (b"e\nf", b"e\nf"),
}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_archive(tarball, top):
    """The archive holds its one folder with the four files, of root, and no library."""
    with tarfile.open(tarball) as archive:
        members = {m.name: m for m in archive.getmembers()}
        check(sorted(members) == [top] + [top + "/" + f for f in FILES], "the archive holds %s" % sorted(members))
        check(all(m.uid == 0 and m.gid == 0 for m in members.values()), "an entry is not root's")
        check(members[top + "/tavrolin"].mode == 0o755, "the program's mode is %o" % members[top + "/tavrolin"].mode)
        check(members[top].isdir() and all(members[top + "/" + f].isfile() for f in FILES), "an entry of another type")
        return {f: archive.extractfile(top + "/" + f).read() for f in FILES}


def check_symbol_versions(program):
    """The program needs no C library, C++ library or Qt newer than the README names, and none of
    their private symbols, which would tie it to one build of them."""
    dynamic = subprocess.run(["objdump", "-T", program], check=True, capture_output=True, text=True).stdout
    check("PRIVATE" not in dynamic, "the program needs private symbols")
    needed = set(re.findall(r"\b(GLIBC|GLIBCXX|Qt)_(\d+(?:\.\d+)*)\b", dynamic))
    check(any(kind == "Qt" for kind, _ in needed), "no Qt symbol versions read: %s" % dynamic[:500])
    for kind, version in needed:
        check(tuple(map(int, version.split("."))) <= NEWEST[kind], "the program needs %s_%s" % (kind, version))


class Display:
    """A virtual X server and a session bus of this test's own; the session bus starts the
    accessibility bus when the first client asks for it."""

    def __init__(self):
        self.processes = []
        try:
            self.open()
        except BaseException:
            self.close()
            raise

    def open(self):
        shown, told = os.pipe()
        self.start(["Xvfb", "-displayfd", str(told), "-nolisten", "tcp", "-screen", "0", "640x400x24"], pass_fds=(told,))
        os.close(told)
        # The server writes its display's number once it takes clients.
        with os.fdopen(shown, "rb") as number:
            display = number.readline().strip().decode()
        check(display.isdigit(), "the X server did not start")
        os.environ["DISPLAY"] = ":" + display
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().strip().decode()
        check(address, "the session bus did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        # The program and this test find the accessibility bus through this session bus alone.
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def start(self, command, **how):
        process = subprocess.Popen(command, stderr=subprocess.DEVNULL, **how)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()


class Driver:
    """Starts the program and drives it through the accessibility bus: presses "Make files
    readable" once the window is there, and "Close" once the status reads "Done. Try out!"."""

    def __init__(self, Atspi, GLib, program, env, log):
        self.Atspi, self.GLib = Atspi, GLib
        self.stage, self.failure, self.exit_code = "starting", None, None
        self.listener = Atspi.EventListener.new(self.on_event)
        # Registered before the program starts, so that no event it sends goes unheard.
        for kind in ("object:", "window:"):
            self.listener.register(kind)
        self.process = subprocess.Popen([program], cwd=env["HOME"], env=env, stdout=log, stderr=log)
        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, self.process.pid, self.on_exit)

    def run(self):
        self.Atspi.event_main()
        if self.failure:
            raise Failure(self.failure)
        return self.exit_code

    def stop(self, failure=None):
        if failure and not self.failure:
            self.failure = failure
        self.Atspi.event_quit()

    def on_event(self, event):
        try:
            self.advance()
        except Exception as error:  # an exception would not leave the bindings' loop
            self.stop("driving the program: %r" % error)

    def on_exit(self, pid, status):
        self.exit_code = os.waitstatus_to_exitcode(status)
        self.process.returncode = self.exit_code  # the loop has reaped it
        self.stop(None if self.stage == "closing" else "the program ended while %s (%d)" % (self.stage, self.exit_code))

    def application(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def descendants(self, node):
        yield node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from self.descendants(child)

    def find(self, role, name=None):
        for node in self.descendants(self.window):
            if node.get_role() == role and name in (None, node.get_name()):
                return node
        return None

    def status_text(self):
        # Its text is its name (Qt 6.4 gives a label no text interface), read anew each time.
        self.status.clear_cache()
        return self.status.get_name()

    def press(self, button):
        Action = self.Atspi.Action
        # The action's name, not its localized one, which follows the program's language; the newer
        # call for it is missing from these bindings.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            names = [Action.get_action_name(button, i) for i in range(Action.get_n_actions(button))]
        check("Press" in names, "the button %r has the actions %s" % (button.get_name(), names))
        Action.do_action(button, names.index("Press"))

    def advance(self):
        Role = self.Atspi.Role
        if self.stage == "starting":
            app = self.application()
            if app is None or app.get_child_count() == 0:
                return
            self.app, self.window = app, app.get_child_at_index(0)
            work = self.find(Role.PUSH_BUTTON, "Make files readable")
            self.close_button = self.find(Role.PUSH_BUTTON, "Close")
            # The status line, the window's one label, read as a screen reader reads it.
            self.status = self.find(Role.LABEL)
            if work is None or self.close_button is None or self.status is None:
                return
            check(self.status_text() == "Nothing edited yet", "the status reads %r" % self.status_text())
            self.stage = "walking"
            self.press(work)
        elif self.stage == "walking":
            # A failure box is a window of its own beside the main one.
            self.app.clear_cache()
            if self.app.get_child_count() > 1:
                box = self.app.get_child_at_index(1)
                texts = [n.get_name() for n in self.descendants(box) if n.get_name()]
                self.stop("the program showed %s" % texts)
                return
            if self.status_text() == "Done. Try out!":
                self.stage = "closing"
                self.press(self.close_button)


def walk(program, home, log):
    display = Display()
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        Atspi.init()
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", HOME=home,
                   XDG_RUNTIME_DIR=runtime)
        driver = Driver(Atspi, GLib, program, env, log)
        try:
            return driver.run()
        finally:
            if driver.process.returncode is None:
                driver.process.kill()
                driver.process.wait()
    finally:
        display.close()


def main(tarball):
    top = os.path.basename(tarball).removesuffix(".tar.gz")
    packed = check_archive(tarball, top)
    scratch = tempfile.mkdtemp(prefix="tavrolin-tarball-")
    try:
        # The user's tree, and beside it the program's home and working folder, outside the tree.
        tree, home = os.path.join(scratch, "tree"), os.path.join(scratch, "home")
        os.mkdir(home)
        for name, (before, _) in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            with open(os.path.join(tree, name), "wb") as f:
                f.write(before)
        subprocess.run(["tar", "-xzf", os.path.abspath(tarball)], cwd=tree, check=True)
        unpacked = os.path.join(tree, top)
        subprocess.run(["desktop-file-validate", os.path.join(unpacked, "tavrolin.desktop")], check=True)
        check(b"@PROJECT_VERSION@" not in packed["README.txt"] and top.split("-")[1].encode() in packed["README.txt"],
              "the README names no version")
        check_symbol_versions(os.path.join(unpacked, "tavrolin"))

        program = os.path.join(tree, "tavrolin")
        shutil.copy2(os.path.join(unpacked, "tavrolin"), program)
        with open(os.path.join(scratch, "program.log"), "wb") as log:
            try:
                code = walk(program, home, log)
            except Failure:
                with open(log.name, errors="replace") as printed:
                    sys.stderr.write(printed.read())
                raise
        check(code == 0, "the program's exit code is %d" % code)

        for name, (_, after) in TREE.items():
            with open(os.path.join(tree, name), "rb") as f:
                got = f.read()
            check(got == after, "%s holds %r, not %r" % (name, got, after))
        for name, path in [(f, os.path.join(unpacked, f)) for f in FILES] + [("tavrolin", program)]:
            with open(path, "rb") as f:
                check(f.read() == packed[name], "%s changed" % path)
    finally:
        shutil.rmtree(scratch)
    print("tarball_test: %s unpacked, walked and closed as a user would" % tarball)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Failure as failure:
        sys.exit("tarball_test: FAILED: %s" % failure)
