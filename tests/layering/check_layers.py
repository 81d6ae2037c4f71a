#!/usr/bin/env python3
"""Checks every #include "..." of the source tree against the table of which folder may include
which, and that every target of the CMakeLists builds only sources of its own folder's layer:
a library lives in one folder. Lists each include and each source that breaks it.
usage: check_layers.py SOURCE_ROOT"""
import os
import re
import sys

PLATFORM = ["platform/win32", "platform/registry", "platform/com", "platform/storage"]
BASE = PLATFORM + ["common", "typelibs"]
TOOLS_FLOOR = BASE + ["tools/foundation", "tools/database"]
# Everything that ships: what tests and benchmarks may reach.
PRODUCT = ["platform", "typelibs", "common", "lang", "storage", "servers", "outside", "tools",
           "bench", "config", "setup"]

# Folder: the folders its files may include besides their own. The longest folder that
# contains a file is its layer.
ALLOWED = {
    "platform/win32": [],
    "platform/registry": ["platform/win32"],
    "platform/com": ["platform/win32", "platform/registry"],
    "platform/storage": ["platform/win32"],
    "platform/script": ["platform/win32", "platform/registry", "platform/com"],
    "typelibs": ["platform/win32", "platform/com"],
    "common": PLATFORM,
    "lang": BASE,
    "storage/arbor": BASE,
    "storage/collection": BASE,
    "servers/folio": BASE,
    "servers/tally": BASE,
    "outside/datastorage": BASE,
    # The first-generation server stands on the storage generation's store.
    "outside/dataserver": BASE + ["outside/datastorage"],
    "outside/helpbridge": BASE,
    "outside/hexplugins": BASE,
    "outside/prefstore": BASE,
    "outside/ticker": BASE,
    "tools/foundation": BASE,
    "tools/database": BASE,
    "tools/chart": TOOLS_FLOOR,
    "tools/defects": TOOLS_FLOOR,
    "tools/hexedit": TOOLS_FLOOR,
    "tools/profiles": TOOLS_FLOOR,
    # The search dialogs edit content in the hex grid and pick the host's drive information in
    # the profile frames.
    "tools/dbsearch": TOOLS_FLOOR + ["tools/hexedit", "tools/profiles"],
    "tools/database1": TOOLS_FLOOR + ["tools/hexedit", "tools/profiles", "tools/dbsearch",
                                      "tools/dbwindows"],
    # The database windows that embed the hex editor and profile frames stand above both.
    "tools/dbwindows": TOOLS_FLOOR + ["tools/hexedit", "tools/profiles", "tools/dbsearch"],
    "tools/script": TOOLS_FLOOR + ["platform/script"],
    # The server's class table lists the classes of every part.
    "tools/server": BASE + ["tools"],
    "bench/engine": BASE,
    # The options record names the ATA access roads that it allows.
    "bench/options": BASE + ["bench/engine"],
    "bench/start": BASE,
    "bench/window": BASE + ["bench/engine", "bench/options", "bench/start"],
    "bench": BASE + ["bench/engine", "bench/options", "bench/start", "bench/window"],
    # The configuration program carries the test bench's options and start, not its window.
    "config": BASE + ["bench/options", "bench/start"],
    "setup": BASE,
    # What tests and benchmarks share drives any part of the suite.
    "harness": PRODUCT,
    # Benchmarks measure any part of the suite, never the tests' code.
    "benchmarks": PRODUCT + ["harness", "benchmarks"],
    "tests": [""],
}

# (including file, included file or folder): why the edge is there.
EXCEPTIONS = {
    ("tools/defects/uDefListTypesNew.cpp", "storage/arbor/ArborTypes.h"):
        "the defect list file is a tree-store document: the tools server reads and writes it "
        "with the tree store's model compiled in (arbor_model), as the tree-store server does",
    ("tools/defects/uSizeBasedTables.cpp", "storage/arbor/ArborTypes.h"):
        "the size tables are kept in the same tree-store documents as the defect lists",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SKIP = {"build", ".git", "docs"}


def layer(path):
    best = None
    for folder in ALLOWED:
        if (path + "/").startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def inside(path, folder):
    return folder == "" or path == folder or path.startswith(folder + "/")


def excepted(source, target):
    return any(source == s and inside(target, t) for s, t in EXCEPTIONS)


def walk(root, suffixes):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(suffixes):
                yield os.path.relpath(os.path.join(folder, name), root)


def include_errors(root):
    errors = []
    used = set()
    for source in walk(root, (".cpp", ".h")):
        own = layer(source)
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if not os.path.exists(os.path.join(root, target)):
                    # Relative to the including file, as the compiler looks first.
                    target = os.path.normpath(os.path.join(os.path.dirname(source), target))
                if own is None:
                    errors.append(f"{source}: the folder is missing from the layer table")
                    break
                if inside(target, own) or any(inside(target, f) for f in ALLOWED[own]):
                    continue
                if excepted(source, target):
                    used.update(e for e in EXCEPTIONS if e[0] == source and inside(target, e[1]))
                    continue
                errors.append(f"{source}:{number}: {own} may not include {target}")
    for source, target in sorted(set(EXCEPTIONS) - used):
        errors.append(f"exception {source} -> {target} is no longer needed: remove it")
    return errors


# The commands that name a target's sources, and the words among their arguments that are none.
TARGET_COMMAND = re.compile(r"^\s*(add_library|add_executable|target_sources|add_suite_test)\s*\(",
                            re.M)
NOT_SOURCES = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32",
               "PRIVATE", "PUBLIC", "SOURCES"}
NO_SOURCES = {"IMPORTED", "ALIAS"}


def commands(text):
    """The target commands of a CMakeLists text as (command, arguments), comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in TARGET_COMMAND.finditer(text):
        depth, end = 1, match.end()
        while depth and end < len(text):
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1), [a.strip('"') for a in text[match.end():end - 1].split()]


def source_errors(root):
    """Each source of a target that lies outside the layer of the folder that defines it."""
    defined = {}  # target: folder of the CMakeLists that defines it
    named = []    # (target, folder of the CMakeLists, sources)
    for cmake in walk(root, ("CMakeLists.txt",)):
        folder = os.path.dirname(cmake)
        with open(os.path.join(root, cmake), encoding="utf-8") as f:
            for command, args in commands(f.read()):
                # Function bodies name their targets by variables; their callers are read.
                if not args or "${" in args[0] or NO_SOURCES & set(args):
                    continue
                target, sources = args[0], args[1:]
                if command == "add_suite_test":
                    end = sources.index("LIBS") if "LIBS" in sources else len(sources)
                    sources = sources[:end]
                if command != "target_sources":
                    defined[target] = folder
                named.append((target, folder, [s for s in sources if s not in NOT_SOURCES]))
    errors = []
    for target, folder, sources in named:
        if target not in defined:
            continue
        home = defined[target]
        own = layer(home) if home else None
        for source in sources:
            # Generated files and generator expressions lie in the build tree.
            if "$<" in source or "BINARY_DIR}" in source:
                continue
            path = source.replace("${CMAKE_SOURCE_DIR}", root)
            path = path.replace("${CMAKE_CURRENT_SOURCE_DIR}", os.path.join(root, folder))
            path = os.path.relpath(os.path.normpath(os.path.join(root, folder, path)), root)
            if "${" in path or not os.path.exists(os.path.join(root, path)):
                errors.append(f"{folder}/CMakeLists.txt: {target}: no source {source}")
            elif own is None:
                errors.append(f"{folder}/CMakeLists.txt: {target}: the folder {home or '.'} is "
                              "missing from the layer table")
            elif layer(path) != own:
                errors.append(f"{folder}/CMakeLists.txt: {target} (of {home}) builds {path}, "
                              f"outside its layer {own}")
    return errors


def main(root):
    errors = include_errors(root) + source_errors(root)
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
