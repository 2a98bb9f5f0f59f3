#!/usr/bin/env python3
"""mp_grid_path through callbuiltins against a breadth-first search written here
from the grid's rules, on random grids with and without diagonal steps, and the
grid's edge rows.

usage: mp_grid_oracle_test.py CALLBUILTINS
"""
import json
import random
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
FAILURES = []
SENTINEL = (-7.0, -9.0, 55.0)


def run(calls):
    with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
        json.dump(calls, f)
        f.flush()
        done = subprocess.run([TOOL, f.name], capture_output=True, text=True, check=True)
    results = [json.loads(line) for line in done.stdout.splitlines() if line.startswith('{"call"')]
    assert len(results) == len(calls), (len(results), len(calls), done.stdout[-2000:])
    return [r.get("value", r.get("error")) for r in results], done.stderr


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Grid:
    """The grid and its search as the rules state them, cells column-major."""

    def __init__(self, left, top, cols, rows, cw, ch):
        self.left, self.top, self.cols, self.rows, self.cw, self.ch = left, top, cols, rows, cw, ch
        self.cells = [0] * (cols * rows)

    def at(self, c, r):
        return c * self.rows + r

    def inside(self, x, y):
        return (self.left <= x < self.left + self.cols * self.cw
                and self.top <= y < self.top + self.rows * self.ch)

    def path(self, xs, ys, xg, yg, diag):
        if not self.inside(xs, ys) or not self.inside(xg, yg):
            return None
        cells = list(self.cells)
        start = self.at(trunc_div(xs - self.left, self.cw), trunc_div(ys - self.top, self.ch))
        goal = self.at(trunc_div(xg - self.left, self.cw), trunc_div(yg - self.top, self.ch))
        if cells[start] < 0 or cells[goal] < 0:
            return None
        cells[start] = 1
        queue = [start]
        found = False
        while queue:
            cell = queue.pop(0)
            if cell == goal:
                found = True
                break
            c, r = divmod(cell, self.rows)
            n = cells[cell] + 1

            def free(cc, rr):
                return 0 <= cc < self.cols and 0 <= rr < self.rows and cells[self.at(cc, rr)] == 0

            fl, fr, fu, fd = free(c - 1, r), free(c + 1, r), free(c, r - 1), free(c, r + 1)
            fdl, ful = free(c - 1, r + 1), free(c - 1, r - 1)
            fdr, fur = free(c + 1, r + 1), free(c + 1, r - 1)
            takes = [(fl, c - 1, r), (fr, c + 1, r), (fu, c, r - 1), (fd, c, r + 1)]
            if diag:
                takes += [(fdl and fd and fl, c - 1, r + 1), (ful and fu and fl, c - 1, r - 1),
                          (fdr and fd and fr, c + 1, r + 1), (fur and fu and fr, c + 1, r - 1)]
            for on, cc, rr in takes:
                if on:
                    cells[self.at(cc, rr)] = n
                    queue.append(self.at(cc, rr))
        if not found:
            return None
        points = [(xg, yg)]
        order = [(-1, 0), (1, 0), (0, -1), (0, 1)] + ([(-1, 1), (1, 1), (-1, -1), (1, -1)] if diag else [])
        cell = goal
        while cell != start:
            c, r = divmod(cell, self.rows)
            for dc, dr in order:
                cc, rr = c + dc, r + dr
                if 0 <= cc < self.cols and 0 <= rr < self.rows and cells[self.at(cc, rr)] == cells[cell] - 1:
                    cell = self.at(cc, rr)
                    break
            if cell != start:
                c, r = divmod(cell, self.rows)
                points.append((self.left + c * self.cw + self.cw // 2, self.top + r * self.ch + self.ch // 2))
        points.append((xs, ys))
        return points[::-1]


def random_case(rng):
    cols, rows = rng.randint(1, 14), rng.randint(1, 14)
    cw, ch = rng.randint(1, 40), rng.randint(1, 40)
    left, top = rng.randint(-60, 60), rng.randint(-60, 60)
    grid = Grid(left, top, cols, rows, cw, ch)
    density = rng.choice([0.0, 0.15, 0.3, 0.45])
    blocked = [(c, r) for c in range(cols) for r in range(rows) if rng.random() < density]
    for c, r in blocked:
        grid.cells[grid.at(c, r)] = -1

    def point(axis_origin, count, size):
        # Mostly inside; now and then on the far edge or just before the near one.
        roll = rng.random()
        if roll < 0.05:
            return axis_origin + count * size
        if roll < 0.08:
            return axis_origin - 1
        return rng.randint(axis_origin, axis_origin + count * size - 1)

    xs, ys = point(left, cols, cw), point(top, rows, ch)
    xg, yg = point(left, cols, cw), point(top, rows, ch)
    return grid, blocked, (xs, ys, xg, yg)


def random_grids(diag, seed):
    rng = random.Random(seed)
    cases = [random_case(rng) for _ in range(150)]
    calls = [["path_add"]]
    marks = []
    for grid, blocked, (xs, ys, xg, yg) in cases:
        want = grid.path(xs, ys, xg, yg, diag)
        mark = {"create": len(calls)}
        calls.append(["mp_grid_create", grid.left, grid.top, grid.cols, grid.rows, grid.cw, grid.ch])
        for c, r in blocked:
            calls.append(["mp_grid_add_cell", 0, c, r])
        calls += [["path_clear_points", 0], ["path_add_point", 0, *SENTINEL]]
        mark["path"] = len(calls)
        calls.append(["mp_grid_path", 0, 0, xs, ys, xg, yg, diag])
        mark["number"] = len(calls)
        calls.append(["path_get_number", 0])
        mark["points"] = len(calls)
        for i in range(len(want) if want else 1):
            calls += [["path_get_point_x", 0, i], ["path_get_point_y", 0, i], ["path_get_point_speed", 0, i]]
        mark["cells"] = len(calls)
        for c in range(grid.cols):
            for r in range(grid.rows):
                calls.append(["mp_grid_get_cell", 0, c, r])
        calls.append(["mp_grid_destroy", 0])
        marks.append((mark, want))
    got, _ = run(calls)
    for n, ((grid, blocked, args), (mark, want)) in enumerate(zip(cases, marks)):
        what = f"diagonal={diag} case {n} {grid.cols}x{grid.rows} cells {grid.cw}x{grid.ch} at " \
               f"({grid.left},{grid.top}) blocked {blocked} from/to {args}"
        check(what + " index", got[mark["create"]], 0)
        check(what + " result", got[mark["path"]], 1 if want else 0)
        p = mark["points"]
        if want:
            check(what + " point count", got[mark["number"]], len(want))
            points = [(got[p + 3 * i], got[p + 3 * i + 1]) for i in range(len(want))]
            check(what + " points", points, [(float(x), float(y)) for x, y in want])
            check(what + " speeds", {got[p + 3 * i + 2] for i in range(len(want))}, {100})
        else:
            check(what + " path kept", (got[mark["number"]], got[p], got[p + 1], got[p + 2]), (1, *SENTINEL))
        cells = got[mark["cells"]:mark["cells"] + grid.cols * grid.rows]
        check(what + " cells after", cells, grid.cells)


def edge_rows():
    calls = [
        ["path_add"],
        ["mp_grid_create", 0, 0, 4, 4, 32, 32],                    # 1: grid 0
        ["mp_grid_add_rectangle", 0, -10, 0, -5, 0],               # 2
        ["mp_grid_get_cell", 0, 0, 0],                             # 3: blocked
        ["mp_grid_clear_all", 0],                                  # 4
        ["mp_grid_add_rectangle", 0, -40, 0, -33, 0],              # 5
        ["mp_grid_get_cell", 0, 0, 0],                             # 6: free
        ["mp_grid_path", 0, 0, 40, 40, 50, 60, True],              # 7: one cell
        ["path_get_number", 0],                                    # 8
        ["mp_grid_path", 0, 0, 128, 10, 10, 10, False],            # 9: start on the right edge
        ["mp_grid_path", 0, 0, 10, 10, 10, 128, False],            # 10: goal on the bottom edge
        ["mp_grid_create", 0, 0, 2, 2, 8, 8],                      # 11: grid 1
        ["mp_grid_destroy", 0],                                    # 12
        ["mp_grid_create", 5, 5, 3, 3, 8, 8],                      # 13: takes slot 0 again
        ["mp_grid_get_cell", 7, 0, 0],                             # 14: no grid
        ["mp_grid_get_cell", 1, 2, 0],                             # 15: outside
        ["mp_grid_create", 0, 0, 0, 4, 32, 32],                    # 16: refused
        ["mp_grid_create", 0, 0, 4, 4, 0, 32],                     # 17
        ["mp_grid_create", 0, 0, 4, 4, 32, -1],                    # 18
        ["mp_grid_create", 0, 0, 100000, 100000, 1, 1],            # 19
        ["mp_grid_path", 0, 99, 0, 0, 1, 1, False],                # 20: missing path
        ["ds_grid_create", 3, 3],                                  # 21
        ["mp_grid_add_cell", 0, 2, 1],                             # 22
        ["mp_grid_to_ds_grid", 0, 0],                              # 23
        ["ds_grid_get", 0, 2, 1],                                  # 24
        ["ds_grid_get", 0, 1, 2],                                  # 25
        ["mp_grid_to_ds_grid", 1, 0],                              # 26: sizes differ
        ["mp_grid_to_ds_grid", 9, 0],                              # 27
        ["mp_grid_to_ds_grid", 0, 9],                              # 28
        ["mp_grid_destroy", 1],                                    # 29
        ["mp_grid_to_ds_grid", 1, 0],                              # 30
        ["ds_grid_get", 0, 1, 2],                                  # 31
    ]
    got, errors = run(calls)
    check("rectangle -10..-5 blocks column 0", got[3], -1)
    check("rectangle -40..-33 blocks nothing", got[6], 0)
    check("start and goal in one cell", (got[7], got[8]), (1, 2))
    check("start on the right edge", got[9], 0)
    check("goal on the bottom edge", got[10], 0)
    check("destroyed index reused", (got[11], got[13]), (1, 0))
    check("no grid or outside", (got[14], got[15]), (-1, -1))
    check("refused sizes", got[16:20], [-1, -1, -1, -1])
    check("missing path result", got[20], None)
    check("copied cells", (got[23], got[24], got[25]), (None, -1, 0))
    # Each report reaches standard error twice: the report and its console copy.
    reports = [line for line in errors.splitlines() if line.startswith(("mp_grid", "Trying", "Invalid", "Error,"))]
    check("messages", reports[::2],
          ["mp_grid_create: the cell counts and sizes must be above 0."] * 3
          + ["mp_grid_create: too many cells.",
             "Trying to assign to a non-existing path.",
             "Error, grid sizes do not match (mp_grid_to_ds_grid) "]
          + ["Invalid source or destination grid"] * 3)
    check("destination kept", got[31], 0)


random_grids(False, 104)
random_grids(True, 1040)
edge_rows()
for failure in FAILURES[:20]:
    print(failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)
