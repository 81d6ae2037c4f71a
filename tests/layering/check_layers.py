#!/usr/bin/env python3
"""Checks every #include of the source tree (both forms: the source root is an include folder)
against the table of which folder may include which; that every target of the CMakeLists builds
only sources of its own folder's layer (a library lives in one folder); that a target links
only targets of the layers its own may include; and that the tools and the test bench open no file
beside the platform's file gate. Lists each include, source, link and open that breaks it.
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

# The tools and the test bench open a file's bytes only through the platform's file gate
# (GateOpen, OpenRegularFile, ReadRegularFile, CreateFile, SHCreateStreamOnFile): a database that a
# session of the process holds is read there through the session's descriptor, since the close of
# any other descriptor of it would drop the session's locks.
GATED = ["tools", "bench"]
DIRECT_OPEN = re.compile(
    r"(?<![\w.>:])(?:::)?(?:fopen|freopen|open|openat|creat)\s*\(|\b(?:std::)?[io]?fstream\b"
    r"|\bQFile\s+[A-Za-z_]\w*\s*[({;]|\bnew\s+QFile\b|\bQSaveFile\b|\bQTemporaryFile\b"
    r"|\bcopy_file\s*\(|\bQFile::copy\s*\(")
STRING_OR_COMMENT = re.compile(r'"(?:[^"\\]|\\.)*"|//.*')

# File: why it may open files beside the gate.
OPEN_EXCEPTIONS = {
    "tools/profiles/uProfileFolder.cpp":
        "folders, opened with O_DIRECTORY to walk them without following links, and an empty "
        "marker file made new with O_EXCL: none is a file a session can hold",
    "tools/hexedit/uHexWorkFile.cpp":
        "the editor's own work file, made new with O_EXCL in its own folder",
}


def open_errors(root):
    errors = []
    used = set()
    for source in walk(root, (".cpp", ".h")):
        if not any(inside(source, folder) for folder in GATED):
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if INCLUDE.match(line):
                    continue
                match = DIRECT_OPEN.search(STRING_OR_COMMENT.sub('""', line))
                if not match:
                    continue
                if source in OPEN_EXCEPTIONS:
                    used.add(source)
                    continue
                errors.append(f"{source}:{number}: opens a file beside the file gate "
                              f"({match.group(0).strip()}); open it through GateOpen, "
                              f"OpenRegularFile or ReadRegularFile")
    for source in sorted(set(OPEN_EXCEPTIONS) - used):
        errors.append(f"open exception {source} is no longer needed: remove it")
    return errors


INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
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
                quoted, angled = match.groups()
                target = quoted or angled
                if not os.path.exists(os.path.join(root, target)):
                    if angled:
                        continue  # a system or library header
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


# CMake, read as far as the layers need: the targets, their sources and their links, also where
# one of our own functions or a loop makes them. Conditions are not evaluated: every branch counts.
TOKEN = re.compile(r'"((?:[^"\\]|\\.)*)"|([^\s()"]+)|(\()|(\))')
COMMAND = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")
VARIABLE = re.compile(r"\$\{([^${}]*)\}")
TARGET_COMMANDS = {"add_library", "add_executable", "target_sources", "target_link_libraries"}
# Words among a target command's arguments that are neither sources nor linked targets.
KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32",
            "PRIVATE", "PUBLIC", "LINK_PRIVATE", "LINK_PUBLIC", "LINK_INTERFACE_LIBRARIES",
            "debug", "optimized", "general"}
NO_SOURCES = {"IMPORTED", "ALIAS"}


COMMENT = re.compile(r'"(?:[^"\\]|\\.)*"|#[^\n]*')


def parse(text):
    """The commands of a CMake text as (name, [(argument, quoted)]), comments left out."""
    result, at = [], 0
    text = COMMENT.sub(lambda m: m.group(0) if m.group(0).startswith('"') else "", text)
    while True:
        match = COMMAND.search(text, at)
        if not match:
            return result
        args, depth, at = [], 1, match.end()
        while depth and at < len(text):
            token = TOKEN.match(text, at)
            if not token:
                at += 1
                continue
            at = token.end()
            quoted, word, opening, closing = token.groups()
            if opening:
                depth += 1
            elif closing:
                depth -= 1
            elif quoted is not None:
                args.append((quoted, True))
            else:
                args.append((word, False))
        result.append((match.group(1).lower(), args))


def blocks(body, opening, closing, at):
    """The index just after the command that closes the block opened at body[at]."""
    depth = 0
    for index in range(at, len(body)):
        name = body[index][0]
        depth += name in opening
        depth -= name in closing
        if depth == 0:
            return index + 1
    return len(body)


class CMakeReader:
    """Runs the CMakeLists of a tree, each in its own folder, and records per target command
    (command, target, folder of the CMakeLists that runs it, arguments)."""

    def __init__(self, root):
        self.root = root
        self.functions = {}  # name: (parameters, body)
        self.records = []
        files = {}
        for name in walk(root, ("CMakeLists.txt", ".cmake")):
            with open(os.path.join(root, name), encoding="utf-8") as f:
                files[name] = parse(f.read())
        # Functions are known everywhere once defined: read them all first.
        for body in files.values():
            self.run(body, "", {}, define_only=True)
        for name, body in files.items():
            if name.endswith("CMakeLists.txt"):
                self.run(body, os.path.dirname(name), {})

    def expand(self, args, scope):
        """Arguments with the variables of the scope put in; an unquoted list splits."""
        out = []
        for value, quoted in args:
            for _ in range(8):  # ${${name}} from the inside out
                new = VARIABLE.sub(lambda m: scope.get(m.group(1), "\x00" + m.group(1) + "\x01"),
                                   value)
                if new == value:
                    break
                value = new
            value = value.replace("\x00", "${").replace("\x01", "}")
            out.extend([value] if quoted else [v for v in value.split(";") if v])
        return out

    def run(self, body, folder, scope, define_only=False, depth=0):
        index = 0
        while index < len(body):
            name, args = body[index]
            if name in ("function", "macro"):
                end = blocks(body, {"function", "macro"}, {"endfunction", "endmacro"}, index)
                words = [a for a, _ in args]
                if words:
                    self.functions[words[0].lower()] = (words[1:], body[index + 1:end - 1])
                index = end
                continue
            index += 1
            if define_only:
                continue
            if name == "foreach":
                end = blocks(body, {"foreach"}, {"endforeach"}, index - 1)
                self.loop(self.expand(args, scope), body[index:end - 1], folder, scope, depth)
                index = end
            elif name == "set" and args:
                words = self.expand(args, scope)
                values = [w for w in words[1:] if w not in ("PARENT_SCOPE", "CACHE")]
                scope[words[0]] = ";".join(values)
            elif name == "list" and len(args) > 1 and args[0][0] == "APPEND":
                words = self.expand(args, scope)
                scope[words[1]] = ";".join(filter(None, [scope.get(words[1], "")] + words[2:]))
            elif name == "cmake_parse_arguments":
                self.parse_arguments(self.expand(args, scope), scope)
            elif name in TARGET_COMMANDS:
                words = self.expand(args, scope)
                if words:
                    self.records.append((name, words[0], folder, words[1:]))
            elif name in self.functions and depth < 16:
                self.call(name, self.expand(args, scope), folder, scope, depth)

    def loop(self, words, body, folder, scope, depth):
        if not words:
            return
        variable, items = words[0], words[1:]
        if items[:1] == ["IN"]:
            items = items[1:]
        if items[:1] == ["LISTS"]:
            items = [i for name in items[1:] for i in scope.get(name, "").split(";") if i]
        elif items[:1] == ["ITEMS"]:
            items = items[1:]
        elif items[:1] == ["RANGE"]:
            return
        for item in items:
            self.run(body, folder, dict(scope, **{variable: item}), depth=depth + 1)

    def call(self, name, words, folder, scope, depth):
        parameters, body = self.functions[name]
        inner = dict(scope)
        for i, parameter in enumerate(parameters):
            inner[parameter] = words[i] if i < len(words) else ""
        inner["ARGN"] = ";".join(words[len(parameters):])
        inner["ARGV"] = ";".join(words)
        self.run(body, folder, inner, depth=depth + 1)

    @staticmethod
    def parse_arguments(words, scope):
        if len(words) < 4:
            return
        prefix, options, single, multi = (words[0], words[1].split(";"), words[2].split(";"),
                                          words[3].split(";"))
        keywords = set(options) | set(single) | set(multi)
        current, values = None, {}
        for word in words[4:]:
            if word in keywords:
                current = word
                values.setdefault(word, [])
            elif current:
                values[current].append(word)
        for word in keywords - {""}:
            scope[f"{prefix}_{word}"] = ";".join(values.get(word, []))


def targets_of(reader):
    """Each target the tree defines: the folder of the CMakeLists that defines it."""
    defined = {}
    for command, target, folder, args in reader.records:
        if command in ("add_library", "add_executable") and not NO_SOURCES & set(args):
            defined.setdefault(target, folder)
    return defined


def source_errors(root, reader=None):
    """Each source of a target that lies outside the layer of the folder that defines it."""
    reader = reader or CMakeReader(root)
    defined = targets_of(reader)
    errors = []
    for command, target, folder, args in reader.records:
        if command == "target_link_libraries" or target not in defined:
            continue
        home = defined[target]
        own = layer(home) if home else None
        for source in args:
            if source in KEYWORDS:
                continue
            # Generated files and generator expressions lie in the build tree.
            if "$<" in source or "BINARY_DIR}" in source:
                continue
            path = source.replace("${CMAKE_SOURCE_DIR}", os.path.abspath(root))
            path = path.replace("${CMAKE_CURRENT_SOURCE_DIR}",
                                os.path.abspath(os.path.join(root, folder)))
            path = os.path.relpath(os.path.normpath(os.path.join(root, folder, path)), root)
            if "${" in path or not os.path.exists(os.path.join(root, path)):
                errors.append(f"{folder}/CMakeLists.txt: {target}: no source {source}")
            elif own is None:
                errors.append(f"{folder}/CMakeLists.txt: {target}: the folder {home or '.'} is "
                              "missing from the layer table")
            elif layer(path) != own:
                errors.append(f"{folder}/CMakeLists.txt: {target} (of {home}) builds {path}, "
                              f"outside its layer {own}")
    return sorted(set(errors), key=errors.index)


# (linking target, linked target): why the edge is there.
LINK_EXCEPTIONS = {
    ("win32", "registry"):
        "the registry's objects go into win32, so that a process has one hive session however "
        "many of its modules use the registry",
    ("ksdefects", "arbor_model"):
        "the defect lists and size tables are tree-store documents: the tools server compiles "
        "the tree store's model in, as the tree-store server does",
}


def link_errors(root, reader=None):
    """Each link from a target of the tree to another that its folder's layer may not use."""
    reader = reader or CMakeReader(root)
    defined = targets_of(reader)
    errors, used = [], set()
    for command, target, folder, args in reader.records:
        if command != "target_link_libraries" or target not in defined:
            continue
        own = layer(defined[target])
        for linked in args:
            if linked not in defined or linked == target:
                continue
            home = defined[linked]
            if own is None:
                errors.append(f"{folder}/CMakeLists.txt: {target}: the folder "
                              f"{defined[target] or '.'} is missing from the layer table")
            elif inside(home, own) or any(inside(home, f) for f in ALLOWED[own]):
                continue
            elif (target, linked) in LINK_EXCEPTIONS:
                used.add((target, linked))
            else:
                errors.append(f"{folder}/CMakeLists.txt: {target} (of {own}) may not link "
                              f"{linked} (of {home})")
    for target, linked in sorted(set(LINK_EXCEPTIONS) - used):
        errors.append(f"link exception {target} -> {linked} is no longer needed: remove it")
    return sorted(set(errors), key=errors.index)


def main(root):
    reader = CMakeReader(root)
    errors = (include_errors(root) + source_errors(root, reader) + link_errors(root, reader) +
              open_errors(root))
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
