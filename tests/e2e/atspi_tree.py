#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Prints a running program's accessible tree as a screen reader reads it.

The program is found on the accessibility bus (AT_SPI_BUS_ADDRESS, else the
one the session announces) by its process id or its name. What is printed is
JSON on standard output: the whole tree under the application, or every
subtree whose accessible name is --name. Each node carries its role, name,
description, states, child count and action names, and the text of a text
object; a table carries its column headers, its selected rows and the cells'
texts of its first --max-rows rows instead of its cells as children.

Everything is bounded, since the program read may be wedged or huge: the
whole run by --timeout, each call on the bus by the library's own timeout,
the rows, the children per node and the depth by their limits.

Exit status: 0 something matched, 1 nothing matched, 2 wrong usage,
3 the application did not show on the bus in time, 4 the time ran out or
the program stopped answering.
"""

import argparse
import faulthandler
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402  (needs the version pinned first)
from gi.repository import Atspi, GLib  # noqa: E402

EXIT_MATCHED, EXIT_NO_MATCH, EXIT_NO_APP, EXIT_TIMEOUT = 0, 1, 3, 4
# A text object's content is printed up to this many characters.
MAX_TEXT = 2000
# Each call on the bus gives up after this long; a program that starts
# registering its objects gets longer.
CALL_TIMEOUT_MS = 3000
STARTUP_TIMEOUT_MS = 10000


class OutOfTime(Exception):
    pass


class Reader:
    def __init__(self, args):
        self.args = args
        self.deadline = time.monotonic() + args.timeout

    def check_time(self):
        if time.monotonic() > self.deadline:
            raise OutOfTime()

    def find_app(self):
        """The application asked for, waited for until the deadline."""
        while True:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is None:
                    continue
                try:
                    if self.args.app_pid is not None and app.get_process_id() == self.args.app_pid:
                        return app
                    if self.args.app_name is not None and app.name == self.args.app_name:
                        return app
                except GLib.Error:
                    continue  # an application that ended meanwhile
            if time.monotonic() + 0.2 > self.deadline:
                return None
            time.sleep(0.2)

    def matches(self, root):
        """Objects under root (root included) that --name and --role select,
        breadth first; without either, root alone."""
        if self.args.name is None and self.args.role is None:
            return [root]
        found, queue = [], [(root, 0)]
        while queue:
            self.check_time()
            node, depth = queue.pop(0)
            if self.selected(node):
                found.append(node)
            if depth < self.args.max_depth and not is_table(node):
                queue.extend((child, depth + 1) for child in self.children(node))
        return found

    def selected(self, node):
        if self.args.name is not None and node.name != self.args.name:
            return False
        return self.args.role is None or node.getRoleName() == self.args.role

    def children(self, node):
        return [c for c in (node.getChildAtIndex(i) for i in range(min(node.childCount, self.args.max_children))) if c]

    def describe(self, node, depth=0):
        self.check_time()
        out = {
            "role": node.getRoleName(),
            "name": node.name or "",
            "description": node.description or "",
            "states": sorted(state_name(s) for s in node.getState().getStates()),
            "child_count": node.childCount,
        }
        actions = action_names(node)
        if actions:
            out["actions"] = actions
        text = text_of(node)
        if text is not None and text != out["name"]:
            out["text"] = text
        table = self.table(node)
        if table is not None:
            out["table"] = table
        elif depth < self.args.max_depth and node.childCount:
            out["children"] = [self.describe(c, depth + 1) for c in self.children(node)]
        return out

    def table(self, node):
        try:
            t = node.queryTable()
        except NotImplementedError:
            return None
        rows = min(t.nRows, self.args.max_rows)
        columns = min(t.nColumns, self.args.max_children)
        headers = []
        for c in range(columns):
            header = t.getColumnHeader(c)
            headers.append((header.name if header else "") or t.getColumnDescription(c) or "")
        cells = []
        for r in range(rows):
            self.check_time()
            cells.append([cell_text(t.getAccessibleAt(r, c)) for c in range(columns)])
        return {
            "rows": t.nRows,
            "columns": t.nColumns,
            "column_headers": headers,
            "selected_rows": list(t.getSelectedRows()),
            "cells": cells,
        }


def is_table(node):
    try:
        node.queryTable()
        return True
    except NotImplementedError:
        return False


def state_name(state):
    return getattr(state, "value_nick", None) or pyatspi.stateToString(state)


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, min(text.characterCount, MAX_TEXT))


def cell_text(cell):
    """What a screen reader says of a cell: its name, else its text, else
    the texts of its parts (a cell of an icon and a text is two)."""
    if cell is None:
        return ""
    if cell.name:
        return cell.name
    text = text_of(cell)
    if text:
        return text
    parts = (cell_text(cell.getChildAtIndex(i)) for i in range(min(cell.childCount, 8)))
    return " ".join(p for p in parts if p)


def select_row(node, row):
    """Selects a row as a screen reader's user would; true when the
    program took it. A table whose rows cannot be selected whole may still
    let its cells be."""
    try:
        table = node.queryTable()
    except NotImplementedError:
        table = None
    if table is not None and table.addRowSelection(row):
        return True
    try:
        selection = node.querySelection()
    except NotImplementedError:
        return False
    return bool(selection.selectChild(table.getIndexAt(row, 0) if table is not None else row))


def to_json(value, level=0):
    """JSON with one member a line, but a list of plain values (states, a
    table row) on one line, so that a tree stays readable in a test log."""
    pad, inner = " " * level, " " * (level + 1)
    if isinstance(value, dict) and value:
        members = ",\n".join(inner + json.dumps(k) + ": " + to_json(v, level + 1) for k, v in value.items())
        return "{\n" + members + "\n" + pad + "}"
    if isinstance(value, list) and any(isinstance(v, (dict, list)) for v in value):
        return "[\n" + ",\n".join(inner + to_json(v, level + 1) for v in value) + "\n" + pad + "]"
    return json.dumps(value, ensure_ascii=False)


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    which = p.add_mutually_exclusive_group(required=True)
    which.add_argument("--app-pid", type=int, help="the application's process id")
    which.add_argument("--app-name", help="the application's accessible name")
    p.add_argument("--name", help="print only the subtrees of objects with this accessible name")
    p.add_argument("--role", help='... and this role name ("table", "push button")')
    p.add_argument("--select-row", type=int, metavar="ROW", help="first select this row of the first match")
    p.add_argument("--max-rows", type=int, default=50, help="table rows whose cells are read (default 50)")
    p.add_argument("--max-children", type=int, default=200,
                   help="children, or table columns, read per object (default 200)")
    p.add_argument("--max-depth", type=int, default=40, help="levels read below the application (default 40)")
    p.add_argument("--timeout", type=float, default=20, help="seconds for the whole run (default 20)")
    args = p.parse_args(argv)
    for limit in ("max_rows", "max_children", "max_depth", "timeout"):
        if getattr(args, limit) <= 0:
            p.error("--%s must be positive" % limit.replace("_", "-"))
    return args


def main(argv):
    args = parse(argv)
    # A call stuck inside the library never returns to Python: past the
    # deadline and a grace period the process ends regardless.
    faulthandler.dump_traceback_later(args.timeout + 10, exit=True)
    Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    reader = Reader(args)
    result = {"app": None, "matches": []}
    status = EXIT_NO_MATCH
    try:
        app = reader.find_app()
        if app is None:
            result["error"] = "the application did not show on the accessibility bus"
            status = EXIT_NO_APP
        else:
            result["app"] = {"name": app.name or "", "pid": app.get_process_id()}
            found = reader.matches(app)
            if found and args.select_row is not None:
                result["row_selected"] = select_row(found[0], args.select_row)
            result["matches"] = [reader.describe(n) for n in found]
            status = EXIT_MATCHED if found else EXIT_NO_MATCH
    except OutOfTime:
        result["error"] = "out of time after %g s" % args.timeout
        status = EXIT_TIMEOUT
    except GLib.Error as e:
        result["error"] = "the program stopped answering: " + e.message
        status = EXIT_TIMEOUT
    sys.stdout.write(to_json(result) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
