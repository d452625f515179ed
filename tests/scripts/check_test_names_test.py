#!/usr/bin/env python3
"""Tests of the test-name check (scripts/check_test_names.py) on small CMake projects of its own,
whose test executables are shell scripts that print a GoogleTest listing, registered suite by
suite as the tree registers its own (mirn_add_test_suites of cmake/mirn.cmake), beside a script
test. Both executables are listed in the same ctest run, as after a fresh build.

Arguments: cmake, ctest, the CMake generator and its build program."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SCRIPT = os.path.join(ROOT, 'scripts', 'check_test_names.py')
CMAKE = CTEST = GENERATOR = MAKE_PROGRAM = ''

PROJECT = '''cmake_minimum_required(VERSION 3.25)
project(names NONE)
# mirn.cmake finds its files under the project's source folder: the tree's.
set(PROJECT_SOURCE_DIR [=[{root}]=])
include([=[{root}/cmake/mirn.cmake]=])
enable_testing()
foreach(exe IN ITEMS {executables})
    add_executable(${{exe}} IMPORTED)
    set_target_properties(${{exe}} PROPERTIES IMPORTED_LOCATION ${{CMAKE_CURRENT_SOURCE_DIR}}/${{exe}})
    mirn_add_test_suites(${{exe}} names 10)
endforeach()
add_test(NAME tool_test COMMAND true)
'''


class CheckTestNames(unittest.TestCase):
    def run_check(self, listings):
        """Configures a project with one executable per entry of `listings` ({name: the suites and
        cases it lists}) and runs the check on its build folder; returns (exit code, output)."""
        with tempfile.TemporaryDirectory() as root:
            for exe, listing in listings.items():
                path = os.path.join(root, exe)
                with open(path, 'w', encoding='utf-8') as f:
                    f.write("#!/bin/sh\ncat <<'EOF'\n%sEOF\n" % listing)
                os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
            with open(os.path.join(root, 'CMakeLists.txt'), 'w', encoding='utf-8') as f:
                f.write(PROJECT.format(root=ROOT, executables=' '.join(listings)))
            build = os.path.join(root, 'build')
            configured = subprocess.run([CMAKE, '-S', root, '-B', build, '-G', GENERATOR,
                                         '-DCMAKE_MAKE_PROGRAM=' + MAKE_PROGRAM], capture_output=True, text=True)
            self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
            done = subprocess.run([sys.executable, SCRIPT, build, '--ctest', CTEST], capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_distinct_names_pass(self):
        code, out = self.run_check({'a_tests': 'Parser.\n  Reads\n  Fails\nWriter.\n  Writes\n',
                                    'b_tests': 'ParserVui.\n  Reads\nTyped/0.  # TypeParam = int\n  Holds\n'})
        self.assertEqual(code, 0, out)
        self.assertIn('5 tests, 0 names shared', out)

    def test_a_shared_name_fails_naming_the_name_and_both_tests(self):
        cases = [
            # The same suite in two executables: the second listing once left it out altogether.
            ({'a_tests': 'Parser.\n  Reads\nShared.\n  One\n', 'b_tests': 'Shared.\n  Two\n  Three\n'},
             '2 tests are named "Shared": a_tests --gtest_filter=Shared.*; b_tests --gtest_filter=Shared.*'),
            # A suite named as a script test.
            ({'a_tests': 'Parser.\n  Reads\n', 'b_tests': 'tool_test.\n  Runs\n'},
             '2 tests are named "tool_test": b_tests --gtest_filter=tool_test.*; true'),
        ]
        for listings, expected in cases:
            with self.subTest(expected=expected):
                code, out = self.run_check(listings)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertIn('1 names shared', out)


if __name__ == '__main__':
    CMAKE, CTEST, GENERATOR, MAKE_PROGRAM = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main()
