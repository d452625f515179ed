#!/usr/bin/env python3
"""Checks that no two ctest tests of a build folder share a name.

Each GoogleTest suite is one ctest test named after the suite (cmake/mirn_test_suites.cmake),
beside the station cases (Suite.Case) and the script and fuzz tests. Two tests of one name both
run under it, what is set for the later one (its labels, its time-out) lands on both, and their
results and kept evidence mix under one name; so a suite name is unique across the test
executables, and no suite takes another test's name. The names and commands are ctest's own list
(`ctest --show-only=json-v1`), read after ctest has listed the suites of every executable.

    scripts/check_test_names.py BUILD_DIR [--ctest CTEST]   # exit 1 when a name is used twice
"""

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile


def describe(command):
    """A test's command with each absolute path cut to its file name: for a suite, its executable
    and its filter."""
    return ' '.join(os.path.basename(arg) if arg.startswith('/') else arg for arg in command)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build_dir')
    parser.add_argument('--ctest', default='ctest')
    args = parser.parse_args()

    # ctest writes its log into the folder it is given, which is the build folder's while this
    # runs as one of its tests: the listing is taken through a folder of its own that holds the
    # build folder's tests.
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, 'CTestTestfile.cmake'), 'w', encoding='utf-8') as f:
            f.write('subdirs([=[%s]=])\n' % os.path.abspath(args.build_dir))
        done = subprocess.run([args.ctest, '--test-dir', scratch, '--show-only=json-v1'],
                              capture_output=True, text=True)
    if done.returncode != 0:
        print(f'check_test_names: {args.ctest} could not list the tests of {args.build_dir} '
              f'({done.returncode}):\n{done.stderr}', file=sys.stderr)
        return 1
    tests = json.loads(done.stdout)['tests']
    by_name = collections.defaultdict(list)
    for test in tests:
        by_name[test['name']].append(describe(test.get('command', [])))

    clashes = {name: commands for name, commands in by_name.items() if len(commands) > 1}
    for name in sorted(clashes):
        print(f'check_test_names: {len(clashes[name])} tests are named "{name}": '
              + '; '.join(clashes[name]), file=sys.stderr)
    if clashes:
        print('check_test_names: each GoogleTest suite is one ctest test named after it, so a suite '
              'name is unique across the test executables and takes no other test\'s name: rename '
              'the less precise one', file=sys.stderr)
    print(f'{len(tests)} tests, {len(clashes)} names shared')
    return 1 if clashes else 0


if __name__ == '__main__':
    sys.exit(main())
