#!/usr/bin/env python3
"""Runs a command so that every process it starts ends with it, those that
leave their parent or their session too, and then removes the run's folder.

    own_guard.py FOLDER COMMAND [ARG...]

The first process only waits and passes on INT, TERM and HUP. Its child, the
keeper, is a child subreaper: every orphan of the run becomes its child, so
it always sees the whole run. It ends the run when the command ends, on one
of those signals, and when the first process dies (killed at a test's limit),
by a signal the kernel sends it then. It ends the youngest processes first,
each with TERM, so that an X server or a bus removes its files; whatever
still runs after a while is killed. Should both be killed at once, a third
process, outside the run, still removes the folder.
"""
import ctypes
import os
import shutil
import signal
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
GRACE_SECONDS = 20  # bounds only the ending, which a process may ignore


def prctl(option, value):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")


def live_descendants(root):
    """The descendants of ROOT that have not ended, each with its parent."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != b"Z":
            parents[int(name)] = int(fields[1])
    found, todo = {}, [root]
    while todo:
        pid = todo.pop()
        for child, parent in parents.items():
            if parent == pid and child not in found:
                found[child] = parent
                todo.append(child)
    return found


def reap():
    """Reaps every ended child; keeps the command's status once it ends."""
    global status
    while True:
        try:
            pid, wait_status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        if pid == command and status is None:
            status = os.waitstatus_to_exitcode(wait_status)


def end_run():
    """Ends every process of the run, the youngest first, then kills the rest."""
    asked = set()
    deadline = time.monotonic() + GRACE_SECONDS
    while True:
        reap()
        tree = live_descendants(os.getpid())
        if not tree:
            return
        late = time.monotonic() > deadline
        for pid in tree if late else set(tree) - set(tree.values()) - asked:
            try:
                os.kill(pid, signal.SIGKILL if late else signal.SIGTERM)
            except ProcessLookupError:
                pass
            asked.add(pid)
        time.sleep(0.05)


def remove(folder):
    """Removes the folder, read-only folders in it too."""
    for top, folders, _ in os.walk(folder):
        for name in folders:
            path = os.path.join(top, name)
            if not os.path.islink(path):
                os.chmod(path, 0o700)
    shutil.rmtree(folder, ignore_errors=True)


def watch_folder(folder):
    """Starts a process outside the run's tree that removes the folder once
    the guard has gone, however it went: a test runner's time limit stops
    and kills the whole tree, the guard too. Returns the pipe end that the
    guard's two processes hold (and the command does not) until then."""
    read_end, write_end = os.pipe()
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            os.close(write_end)
            quiet = os.open(os.devnull, os.O_RDWR)
            for descriptor in (0, 1, 2):
                os.dup2(quiet, descriptor)
            os.read(read_end, 1)  # the end of the file: the guard has gone
            remove(folder)
        os._exit(0)
    os.close(read_end)
    os.wait()
    return write_end


def keep(folder, argv):
    global command, status
    prctl(PR_SET_CHILD_SUBREAPER, 1)
    status = None
    stop = []
    for number in ENDING_SIGNALS:
        signal.signal(number, lambda number, _: stop.append(number))
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGCHLD])
    command = os.fork()
    if command == 0:
        for number in ENDING_SIGNALS:
            signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGCHLD])
        try:
            os.execvp(argv[0], argv)
        except OSError as error:
            print(f"{argv[0]}: {error.strerror}", file=sys.stderr)
            os._exit(127)
    while status is None and not stop:
        reap()
        if status is None and not stop:
            signal.sigtimedwait([signal.SIGCHLD], 0.5)
    end_run()
    remove(folder)
    if status is None:
        status = 128 + stop[0]
    return status


def main():
    folder, argv = sys.argv[1], sys.argv[2:]
    first = os.getpid()
    watch_folder(folder)
    keeper = os.fork()
    if keeper == 0:
        # The first process's death (SIGKILL at a time limit) ends the run too.
        prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if os.getppid() != first:
            os.kill(os.getpid(), signal.SIGTERM)
        os._exit(keep(folder, argv))
    for number in ENDING_SIGNALS:
        signal.signal(number, lambda number, _: os.kill(keeper, number))
    while True:
        try:
            _, wait_status = os.waitpid(keeper, 0)
            break
        except InterruptedError:
            continue
    sys.exit(os.waitstatus_to_exitcode(wait_status))


if __name__ == "__main__":
    main()
