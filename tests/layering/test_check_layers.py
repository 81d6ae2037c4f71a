#!/usr/bin/env python3
"""Tests of check_layers.py on small trees of its own."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing lands in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


# The tests' own function, as tests/CMakeLists.txt defines it.
ADD_SUITE_TEST = (
    "function(add_suite_test name)\n"
    "  cmake_parse_arguments(T \"\" \"\" \"SOURCES;LIBS\" ${ARGN})\n"
    "  add_executable(${name} ${T_SOURCES})\n"
    "  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest testmain)\n"
    "endfunction()\n")


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for path, text in files.items():
            full = os.path.join(folder.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return folder.name

    def include_errors(self, root):
        # The tree's own exceptions name files that these small trees lack.
        return [e for e in check_layers.include_errors(root) if not e.startswith("exception ")]

    def link_errors(self, root):
        return [e for e in check_layers.link_errors(root) if not e.startswith("link exception ")]

    def open_errors(self, root):
        return [e for e in check_layers.open_errors(root) if not e.startswith("open exception ")]

    def test_the_tools_and_the_bench_open_files_only_through_the_gate(self):
        root = self.tree({
            "tools/hexedit/uLoad.cpp":
                "#include <fstream>\n"
                "std::ifstream in(name);\n"
                "const int fd = ::open(name, O_RDONLY);\n"
                "QFile file(name);\n"
                "const TGateFile gated = GateOpen(name, O_RDONLY);\n"
                "const std::string bytes = ReadRegularFile(name);  // not open(name)\n"
                "Show(\"cannot open(\");\n"
                "dialog.open(); Reopen(); QFile::encodeName(name);\n",
            "bench/window/uSave.cpp": "FILE* f = fopen(name, \"w\");\n",
            "common/ssFiles.cpp": "std::ifstream in(name);\n",
        })
        self.assertEqual(
            [e.split(": opens")[0] for e in self.open_errors(root)],
            ["bench/window/uSave.cpp:1", "tools/hexedit/uLoad.cpp:2", "tools/hexedit/uLoad.cpp:3",
             "tools/hexedit/uLoad.cpp:4"])

    def test_options_may_not_include_the_window(self):
        root = self.tree({
            "bench/window/ufMain.h": "",
            "bench/options/ufSettings.cpp": '#include "bench/window/ufMain.h"\n',
        })
        self.assertEqual(self.include_errors(root),
                         ["bench/options/ufSettings.cpp:1: bench/options may not include "
                          "bench/window/ufMain.h"])

    def test_the_window_includes_the_options(self):
        root = self.tree({
            "bench/options/ufSettings.h": "",
            "bench/window/ufMain.cpp": '#include "bench/options/ufSettings.h"\n',
        })
        self.assertEqual(self.include_errors(root), [])

    def test_a_library_builds_only_its_own_folder(self):
        root = self.tree({
            "bench/window/ufMain.cpp": "",
            "bench/options/ufSettings.cpp": "",
            "bench/window/CMakeLists.txt":
                "# The window.\nadd_library(benchwindow STATIC\n  ufMain.cpp\n"
                "  ${CMAKE_SOURCE_DIR}/bench/options/ufSettings.cpp)\n",
        })
        self.assertEqual(check_layers.source_errors(root),
                         ["bench/window/CMakeLists.txt: benchwindow (of bench/window) builds "
                          "bench/options/ufSettings.cpp, outside its layer bench/window"])

    def test_sources_added_from_another_folder(self):
        root = self.tree({
            "platform/win32/Files.cpp": "",
            "platform/registry/Registry.cpp": "",
            "platform/win32/CMakeLists.txt": "add_library(win32 SHARED Files.cpp)\n",
            "platform/registry/CMakeLists.txt": "target_sources(win32 PRIVATE Registry.cpp)\n",
        })
        self.assertEqual(check_layers.source_errors(root),
                         ["platform/registry/CMakeLists.txt: win32 (of platform/win32) builds "
                          "platform/registry/Registry.cpp, outside its layer platform/win32"])

    def test_an_include_in_angle_brackets_is_read_too(self):
        root = self.tree({
            "bench/window/ufMain.h": "",
            "bench/options/ufSettings.cpp":
                "#include <QWidget>\n#include <bench/window/ufMain.h>\n",
        })
        self.assertEqual(self.include_errors(root),
                         ["bench/options/ufSettings.cpp:2: bench/options may not include "
                          "bench/window/ufMain.h"])

    def test_a_library_links_no_higher_layer(self):
        root = self.tree({
            "bench/engine/SPTI.cpp": "",
            "bench/window/ufMain.cpp": "",
            "bench/engine/CMakeLists.txt":
                "add_library(benchdrive STATIC SPTI.cpp)\n"
                "target_link_libraries(benchdrive PUBLIC common benchwindow Qt6::Widgets)\n",
            "bench/window/CMakeLists.txt":
                "add_library(benchwindow STATIC ufMain.cpp)\n"
                "target_link_libraries(benchwindow PUBLIC benchdrive)\n",
        })
        self.assertEqual(self.link_errors(root),
                         ["bench/engine/CMakeLists.txt: benchdrive (of bench/engine) may not link "
                          "benchwindow (of bench/window)"])

    def test_sources_that_a_function_of_ours_adds(self):
        root = self.tree({
            "bench/window/ufMain.cpp": "",
            "tests/platform/script/ScriptFuzz.cpp": "",
            "tests/platform/script/CMakeLists.txt":
                "function(add_script_fuzz target source seeds)\n"
                "  add_executable(${target} ${source})\n"
                "  target_link_libraries(${target} PRIVATE script)\n"
                "endfunction()\n"
                "if(DRIVEBENCH_FUZZ)\n"
                "  add_script_fuzz(script_fuzz ScriptFuzz.cpp fuzz_seeds)\n"
                "  add_script_fuzz(window_fuzz ${CMAKE_SOURCE_DIR}/bench/window/ufMain.cpp seeds)\n"
                "endif()\n",
        })
        self.assertEqual(check_layers.source_errors(root),
                         ["tests/platform/script/CMakeLists.txt: window_fuzz (of "
                          "tests/platform/script) builds bench/window/ufMain.cpp, outside its "
                          "layer tests"])

    def test_tests_share_sources_across_their_folders_but_build_no_product_source(self):
        root = self.tree({
            "tests/CMakeLists.txt": ADD_SUITE_TEST,
            "bench/window/ufMain.cpp": "",
            "tests/bench/engine/EmulatedDrives.cpp": "",
            "tests/bench/window/ConfirmTest.cpp": "",
            "tests/bench/window/CMakeLists.txt":
                "add_suite_test(benchConfirmTests\n"
                "  SOURCES ConfirmTest.cpp ../engine/EmulatedDrives.cpp\n  LIBS benchwindow)\n"
                "add_suite_test(benchMainTests\n"
                "  SOURCES ../../../bench/window/ufMain.cpp\n  LIBS benchwindow)\n",
        })
        self.assertEqual(check_layers.source_errors(root),
                         ["tests/bench/window/CMakeLists.txt: benchMainTests (of "
                          "tests/bench/window) builds bench/window/ufMain.cpp, outside its layer "
                          "tests"])

    def test_a_missing_source_is_named(self):
        root = self.tree({"common/CMakeLists.txt": "add_library(common STATIC Gone.cpp)\n"})
        self.assertEqual(check_layers.source_errors(root),
                         ["common/CMakeLists.txt: common: no source Gone.cpp"])


if __name__ == "__main__":
    unittest.main()
