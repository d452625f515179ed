#!/usr/bin/env python3
"""The run set of a Ninja build folder: the CMake target mirn_run, all that ./scripts/run.sh
builds, holds the station and what it starts and loads, and nothing of the tests, benchmarks or
fuzz targets. Read from Ninja's own graph (its "targets" and "graph" tools, which neither build
nor write), so it runs beside a test run of the same folder.

Usage: run_set_test.py <ninja> <build folder>"""

import os
import re
import subprocess
import sys
import unittest

NINJA, BUILD = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

# The link rules of CMake's Ninja generator: a program, a shared library or a module.
LINKED = ('CXX_EXECUTABLE_LINKER', 'C_EXECUTABLE_LINKER', 'CXX_SHARED_LIBRARY_LINKER', 'CXX_MODULE_LIBRARY_LINKER',
          'C_SHARED_LIBRARY_LINKER', 'C_MODULE_LIBRARY_LINKER')


def ninja(*args):
    done = subprocess.run([NINJA, '-C', BUILD, *args], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def linked_outputs():
    """Every program and library the build links, relative to the build folder."""
    code, out = ninja('-t', 'targets', 'all')
    assert code == 0, out
    found = set()
    for line in out.splitlines():
        path, _, rule = line.rpartition(': ')
        if rule.split('__')[0] in LINKED:
            found.add(os.path.relpath(os.path.join(BUILD, path), BUILD))
    return found


class RunSet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Every file and target that building mirn_run needs, order-only dependencies included:
        # the nodes of its graph.
        code, out = ninja('-t', 'graph', 'mirn_run')
        cls.code, cls.out = code, out
        build = os.path.realpath(BUILD)
        cls.inputs = set()
        for label in re.findall(r'\[label="([^"]*)"', out):
            path = os.path.normpath(os.path.join(build, label))
            if os.path.commonpath([path, build]) == build:
                cls.inputs.add(os.path.relpath(path, build))
        cls.linked = linked_outputs()

    def test_the_target_exists(self):
        self.assertEqual(self.code, 0, self.out)

    def test_it_holds_the_station_and_the_programs_beside_it(self):
        # The station starts its crash-handler server and its probes from its own folder.
        station = [p for p in self.linked if os.path.basename(p) == 'mirn_ui']
        self.assertEqual(len(station), 1, sorted(self.linked))
        folder = os.path.dirname(station[0])
        beside = sorted(p for p in self.linked if os.path.dirname(p) == folder and '.' not in os.path.basename(p))
        for name in ('mirn_ui', 'mirn_crash_handler_server', 'plugin_probe', 'shader_probe'):
            self.assertIn(os.path.join(folder, name), beside)
        self.assertEqual([p for p in beside if p not in self.inputs], [])

    def test_it_holds_every_plugin_and_what_the_plugins_start(self):
        # Everything linked into the build's plugins/ folder: the images of plugins/ and the
        # web view's child program and extension.
        plugins = sorted(p for p in self.linked if p.split(os.sep)[0] == 'plugins')
        for name in ('halvo_plugin.so', 'mcp.so', 'mcp_gui.so', 'libwebview.so', 'webview_child',
                     'libwebview_console.so'):
            self.assertIn(name, [os.path.basename(p) for p in plugins])
        self.assertEqual([p for p in plugins if p not in self.inputs], [])

    def test_it_holds_nothing_of_the_tests_benchmarks_and_fuzz_targets(self):
        # Their build folders (the fuzz targets build into tests/), generated files included.
        folders = ('tests', 'test_plugins', 'bench')
        self.assertNotEqual([p for p in self.linked if p.split(os.sep)[0] in folders], [],
                            'the build folder builds no tests: nothing to tell apart')
        self.assertEqual(sorted(p for p in self.inputs if p.split(os.sep)[0] in folders), [])

    def test_the_testing_page_gives_the_build_steps_of_a_cold_build(self):
        # The commands that a build from nothing runs (Ninja's "commands" tool lists them all,
        # built or not): the run set's, and the whole build's where benchmarks and tests are on.
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs', 'testing.md')
        with open(page, encoding='utf-8') as f:
            text = ' '.join(f.read().split())
        said = re.search(r'A cold build of it runs (\d+) build steps where the whole build runs (\d+) '
                         r'\(benchmarks on\)', text)
        self.assertIsNotNone(said, 'docs/testing.md no longer gives the counts')

        def steps(*targets):
            code, out = ninja('-t', 'commands', *targets)
            self.assertEqual(code, 0, out)
            return len(out.splitlines())

        self.assertEqual(int(said.group(1)), steps('mirn_run'))
        with open(os.path.join(BUILD, 'CMakeCache.txt'), encoding='utf-8') as f:
            cache = f.read()
        if 'MIRN_BUILD_BENCH:BOOL=ON' in cache and 'MIRN_BUILD_TESTS:BOOL=ON' in cache:
            self.assertEqual(int(said.group(2)), steps('all'))


if __name__ == '__main__':
    unittest.main()
