#!/usr/bin/python3
"""Finds the controls of a running program's pages the way assistive
technology sees them (the accessibility bus), so that an end-to-end test can
click and type at them with real input as a person would.

  controls.py where PID ROLE NAME   brings the first shown control of that
                                    role and accessible name into view and
                                    prints its centre in screen pixels "X Y"
  controls.py focus PID ROLE NAME   brings the first shown control of that
                                    role and accessible name into view and
                                    gives it the keyboard focus (for small
                                    controls whose reported box is not where
                                    they are drawn, such as a check box that
                                    reports its whole row)
  controls.py shows PID TEXT        succeeds when an element's name or text
                                    holds TEXT (the accessibility tree holds
                                    what the pages display, not hidden parts)
  controls.py says PID TEXT         succeeds while the Bimo's bubble (the
                                    overlay page's status element) shows
                                    and holds TEXT
  controls.py typed PID TEXT        succeeds once the Bimo's bubble shows
                                    TEXT and its typing has ended (the
                                    bubble is no longer busy); prints the
                                    screen boxes "WxH+X+Y" of the bubble, of
                                    the last row of the text holding TEXT
                                    and of that row's last character, as
                                    the page laid them out
  controls.py prefix PID TEXT       prints the longest text of an element
                                    that begins TEXT (TEXT as far as typed)
  controls.py roles PID NAME        prints the roles of the elements whose
                                    accessible name is NAME, shown or not,
                                    one a line
  controls.py focused PID           prints "ROLE: TEXT" of the element that
                                    has the keyboard focus
  controls.py focused-name PID      prints "ROLE: NAME" of that element,
                                    its accessible name in place of its text
  controls.py size PID              prints "WIDTH HEIGHT" of the main page's
                                    document as its engine has laid it out

All fail (status 1, nothing printed) when nothing matches yet; callers retry.
"""
import collections
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def program(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def shown(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def elements(node, depth=0):
    """Every element under node, depth first, in document order."""
    if node is None or depth > MAX_DEPTH:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from elements(node.get_child_at_index(i), depth + 1)


def own_text(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) or ""


def where(app, role, name):
    for node in elements(app):
        if node.get_role_name() == role and node.get_name() == name and shown(node):
            Atspi.Component.scroll_to(node, Atspi.ScrollType.ANYWHERE)
            box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                print(box.x + box.width // 2, box.y + box.height // 2)
                return True
    return False


def focus(app, role, name):
    for node in elements(app):
        if node.get_role_name() == role and node.get_name() == name and shown(node):
            Atspi.Component.scroll_to(node, Atspi.ScrollType.ANYWHERE)
            return Atspi.Component.grab_focus(node)
    return False


def shows(app, wanted):
    for node in elements(app):
        try:
            if wanted in (node.get_name() or "") or wanted in own_text(node):
                return True
        except gi.repository.GLib.Error:
            continue  # an element that went away while we looked
    return False


OVERLAY_TITLE = "Bimo突袭"


def overlay_documents(node, depth=0):
    """The overlay window's documents under node. No other document is
    entered: a walk through the main page's (with the overlay's preview in a
    frame of it) takes seconds on a busy machine, longer than the Bimo
    talks."""
    if node is None or depth > MAX_DEPTH:
        return
    if node.get_role_name() == "document web":
        if (node.get_name() or "").startswith(OVERLAY_TITLE):
            yield node
        return
    for i in range(node.get_child_count()):
        yield from overlay_documents(node.get_child_at_index(i), depth + 1)


def says(app, wanted):
    for document in overlay_documents(app):
        for node in elements(document):
            try:
                if node.get_role_name() == "status bar" and shown(node) and (
                        wanted in (node.get_name() or "") or wanted in "".join(own_texts(node))):
                    return True
            except gi.repository.GLib.Error:
                continue
    return False


def box_text(box):
    return "%dx%d+%d+%d" % (box.width, box.height, box.x, box.y)


Box = collections.namedtuple("Box", "x y width height")


def last_row(node):
    """The boxes of the last row of node's text, as the page broke it into
    lines (from its first character to its last), and of its last character.
    The engine reports them only for text that may be selected, which a test
    build makes of the Bimo's line when TOVIK_TEST_LINE_BOXES is set."""
    count = Atspi.Text.get_character_count(node)
    row = Atspi.Text.get_string_at_offset(node, count - 1, Atspi.TextGranularity.LINE)
    first = Atspi.Text.get_character_extents(node, row.start_offset, Atspi.CoordType.SCREEN)
    last = Atspi.Text.get_character_extents(node, count - 1, Atspi.CoordType.SCREEN)
    top = min(first.y, last.y)
    bottom = max(first.y + first.height, last.y + last.height)
    return Box(first.x, top, last.x + last.width - first.x, bottom - top), last


def typed(app, wanted):
    for document in overlay_documents(app):
        for bubble in elements(document):
            if bubble.get_role_name() != "status bar" or not shown(bubble) or \
                    bubble.get_state_set().contains(Atspi.StateType.BUSY):
                continue
            for node in elements(bubble):
                text = own_text(node)
                if wanted not in text:
                    continue
                whole = Atspi.Component.get_extents(bubble, Atspi.CoordType.SCREEN)
                row, glyph = last_row(node)
                if any(box.width <= 0 or box.height <= 0 for box in (whole, row, glyph)):
                    return False
                print(box_text(whole), box_text(row), box_text(glyph))
                return True
    return False


def own_texts(node):
    """The text of node and of every element under it."""
    for element in elements(node):
        yield own_text(element)


def longest_prefix(app, line):
    best = ""
    for node in elements(app):
        try:
            text = own_text(node)
        except gi.repository.GLib.Error:
            continue
        if text and line.startswith(text) and len(text) > len(best):
            best = text
    if best:
        print(best)
    return bool(best)


def roles(app, name):
    found = sorted({node.get_role_name() for node in elements(app) if node.get_name() == name})
    for role in found:
        print(role)
    return bool(found)


def focused(app, show=own_text):
    # The page reports its document focused too: the last focused element
    # in document order is the one that takes the keys.
    last = None
    for window in elements(app, MAX_DEPTH - 1):
        if window.get_state_set().contains(Atspi.StateType.ACTIVE):
            for node in elements(window):
                if node.get_state_set().contains(Atspi.StateType.FOCUSED) and shown(node):
                    last = node
    if last is not None:
        print(last.get_role_name() + ": " + show(last))
    return last is not None


def size(app):
    for node in elements(app):
        if node.get_role_name() == "document web" and not (node.get_name() or "").startswith(OVERLAY_TITLE) \
                and shown(node):
            box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
            print(box.width, box.height)
            return True
    return False


def main(argv):
    commands = ("where", "focus", "shows", "says", "typed", "prefix", "roles", "focused", "focused-name", "size")
    if len(argv) < 3 or argv[1] not in commands or (argv[1] not in ("focused", "focused-name", "size") and len(argv) < 4):
        sys.exit(__doc__)
    app = program(int(argv[2]))
    if app is None:
        return 1
    try:
        if argv[1] == "where":
            found = where(app, argv[3], argv[4])
        elif argv[1] == "roles":
            found = roles(app, argv[3])
        elif argv[1] == "focus":
            found = focus(app, argv[3], argv[4])
        elif argv[1] == "says":
            found = says(app, argv[3])
        elif argv[1] == "typed":
            found = typed(app, argv[3])
        elif argv[1] == "focused":
            found = focused(app)
        elif argv[1] == "focused-name":
            found = focused(app, lambda node: node.get_name() or "")
        elif argv[1] == "size":
            found = size(app)
        elif argv[1] == "prefix":
            found = longest_prefix(app, argv[3])
        else:
            found = shows(app, argv[3])
    except gi.repository.GLib.Error:
        found = False  # the page changed under us
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
