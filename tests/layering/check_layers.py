#!/usr/bin/env python3
"""Checks every #include "..." of the source tree against the table of which folder may include
which, and lists each include that breaks it. usage: check_layers.py SOURCE_ROOT"""
import os
import re
import sys

PLATFORM = ["platform/win32", "platform/registry", "platform/com", "platform/storage"]
BASE = PLATFORM + ["common", "typelibs"]
TOOLS_FLOOR = BASE + ["tools/foundation", "tools/database"]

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
    "tools/database1": TOOLS_FLOOR + ["tools/hexedit", "tools/profiles", "tools/dbwindows"],
    # The database windows that embed the hex editor and profile frames stand above both.
    "tools/dbwindows": TOOLS_FLOOR + ["tools/hexedit", "tools/profiles"],
    "tools/script": TOOLS_FLOOR + ["platform/script"],
    "bench/engine": BASE,
    "bench/window": BASE + ["bench/engine"],
    "bench": BASE + ["bench/engine", "bench/window"],
    "config": BASE,
    "setup": BASE,
    # Benchmarks measure any part of the suite, never the tests' code.
    "benchmarks": ["platform", "typelibs", "common", "lang", "storage", "servers", "outside",
                   "tools", "bench", "config", "setup", "benchmarks"],
    "tests": [""],
}

# (including file, included file or folder): why the edge is there.
EXCEPTIONS = {
    ("tools/defects/uDefListTypesNew.cpp", "storage/arbor/ArborTypes.h"):
        "the defect list file is a tree-store document: the tools server reads and writes it "
        "with the tree store's model compiled in (arbor_model), as the tree-store server does",
    ("tools/defects/uSizeBasedTables.cpp", "storage/arbor/ArborTypes.h"):
        "the size tables are kept in the same tree-store documents as the defect lists",
    ("tools/foundation/ToolsClasses.cpp", "tools"):
        "the tools server's class table is its roof: it lists the classes of every part, while "
        "the rest of tools/foundation is the floor the parts stand on",
    ("config/Main.h", "bench/window/uMainSettings.h"):
        "the configuration program edits the test bench's options: the library benchoptions, "
        "not the main window",
    ("config/Main.cpp", "bench/window/ufSettings.h"):
        "the configuration program shows the test bench's options dialog (benchoptions)",
    ("config/Main.cpp", "bench/window/uHelpAdapter.h"):
        "the configuration program's Help opens the options' page as the test bench's does "
        "(benchoptions)",
    ("config/DriveBenchCFG.cpp", "bench/window/uProgramStart.h"):
        "the configuration program starts as the test bench does: the display, the hive and the "
        "suite's servers are checked by the same code (the library benchstart)",
    ("benchmarks/scriptprogram/ScriptProgramBench.cpp", "tests/platform/com/ComTestSupport.h"):
        "the script program benchmark builds its host objects with the tests' COM helpers, so "
        "that it times the programs the tests run",
    ("tools/hexedit/TemplateLibraryFuzz.cpp", "storage/arbor/Impl.h"):
        "the template fuzz target reads each input as a tree-store document with the tree "
        "store's model, as the tools server does",
    ("tools/database/uSearchPages.cpp", "tools/hexedit/hexeditor.h"):
        "the search dialogs edit the content to search for in the hex grid (library ksdbsearch, "
        "above the database floor that the hex editor and the profile frames stand on)",
    ("tools/database/ufDBSearch2.cpp", "tools/profiles"):
        "the search dialog lets the user pick a parameter of the host's drive information in the "
        "profile frame's dialog (library ksdbsearch)",
    ("tools/database/uSearchPages.cpp", "tools/profiles"):
        "the search dialogs' pages colour their fields and convert values as the profile "
        "editor does (library ksdbsearch)",
    ("tools/database/ufDBPrfSearchEdit2.cpp", "tools/profiles/fmProfile.h"):
        "the condition editor converts values as the profile editor does (library ksdbsearch)",
    ("benchmarks/tester/TestRunBench.cpp", "tests/bench/window/TesterStandIn.h"):
        "the whole-test benchmark drives the test with the tests' stand-in of the main window, "
        "so that it times exactly the road the tests check",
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


def main(root):
    errors = []
    used = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            source = os.path.relpath(os.path.join(folder, name), root)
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
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
