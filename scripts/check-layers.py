#!/usr/bin/env python3
# Checks the #include lines of the tree (#include "...", and #include <...>
# where it names a header of src/; other angle-bracket includes are the
# system's and left alone):
#   - under src/, each include must be allowed by the layer table
#     (scripts/layers.txt: groups of files and the edges between them);
#   - under tests/ and bench/, each include names a header of src/ or a shared
#     test helper as "common/...", the one form for the helpers of tests/common.
# Prints every include that breaks a rule and exits 1; prints nothing and exits
# 0 when the tree passes.
#   scripts/check-layers.py [ROOT]     ROOT: the source tree (default: ..)
import fnmatch
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
TABLE = os.path.join("scripts", "layers.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCES = (".h", ".cpp")


def read_table(path):
    groups, allows, outside, problems = [], [], [], []
    for number, line in enumerate(open(path), 1):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        where = "%s:%d" % (TABLE, number)
        if words[0] == "group" and len(words) >= 3:
            groups.append((words[1], words[2:]))
        elif words[0] == "allow" and len(words) >= 4:
            allows.append((words[1], words[2], where))
        elif words[0] == "outside" and len(words) >= 3:
            outside.append(words[1])
        else:
            problems.append("%s: not a group, allow (with a reason) or outside line" % where)
    names = {name for name, _ in groups}
    for source, target, where in allows:
        for end in (source, target):
            if "/" not in end and end not in names:
                problems.append("%s: no group is named %s" % (where, end))
    return groups, allows, outside, problems


def group_of(path, groups):
    for name, patterns in groups:
        if any(fnmatch.fnmatchcase(path, p) for p in patterns):
            return name
    return None


def matches(end, path, group):
    return end == group if "/" not in end else fnmatch.fnmatchcase(path, end)


def includes(top):
    for folder, _, files in os.walk(os.path.join(ROOT, top)):
        for name in sorted(files):
            if name.endswith(SOURCES):
                path = os.path.join(folder, name)
                for number, line in enumerate(open(path, errors="replace"), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    if m.group(1) is not None:
                        yield os.path.relpath(path, ROOT), number, m.group(1), '"%s"' % m.group(1)
                    elif os.path.isfile(os.path.join(ROOT, "src", m.group(2))):
                        yield os.path.relpath(path, ROOT), number, m.group(2), "<%s>" % m.group(2)


def check_src(groups, allows, outside):
    problems = []
    for path, number, header, spelled in includes("src"):
        where = "%s:%d: #include %s" % (path, number, spelled)
        if not os.path.isfile(os.path.join(ROOT, "src", header)):
            if not any(fnmatch.fnmatchcase(header, p) for p in outside):
                problems.append("%s: not a header of src/ (name it by its folder, as \"chain/block.h\")" % where)
            continue
        source = os.path.relpath(path, "src")
        group, target = group_of(source, groups), group_of(header, groups)
        if group is None:
            problems.append("%s: %s belongs to no group of %s" % (where, source, TABLE))
        elif group != target and not any(matches(s, source, group) and matches(t, header, target)
                                          for s, t, _ in allows):
            problems.append("%s: %s (%s) may not include %s (%s): no allow line in %s"
                            % (where, source, group, header, target, TABLE))
    return problems


def check_tests():
    problems = []
    for top in ("tests", "bench"):
        for path, number, header, spelled in includes(top):
            if os.path.isfile(os.path.join(ROOT, "src", header)):
                continue
            if header.startswith("common/") and os.path.isfile(os.path.join(ROOT, "tests", header)):
                continue
            problems.append("%s:%d: #include %s: neither a header of src/ nor a test helper"
                            " included as \"common/...\"" % (path, number, spelled))
    return problems


def main():
    groups, allows, outside, problems = read_table(os.path.join(ROOT, TABLE))
    problems += check_src(groups, allows, outside) + check_tests()
    for problem in problems:
        print(problem)
    if problems:
        print("%d include(s) break the layers; see %s and doc/architecture.md" % (len(problems), TABLE))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
