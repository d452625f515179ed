#!/usr/bin/env python3
"""Every choice of the build's options MIRN_BUILD_TESTS and MIRN_BUILD_BENCH configures, and
no program or library of it links a library that this choice does not build: CMake writes a
name it knows no target of as a plain "-l<name>" on the link line, which the linker then looks
for in vain. Configured in build folders of their own, read from their Ninja files.

Usage: build_options_test.py <source folder> <cmake>"""

import glob
import itertools
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE, CMAKE = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


class BuildOptions(unittest.TestCase):
    def test_every_choice_configures_and_links_only_what_it_builds(self):
        for tests, bench in itertools.product(('ON', 'OFF'), repeat=2):
            with self.subTest(tests=tests, bench=bench), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([CMAKE, '-S', SOURCE, '-B', folder, '-G', 'Ninja', f'-DMIRN_BUILD_TESTS={tests}',
                                       f'-DMIRN_BUILD_BENCH={bench}'], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                missing = set()
                for ninja_file in glob.glob(os.path.join(folder, '**', '*.ninja'), recursive=True):
                    with open(ninja_file, encoding='utf-8') as f:
                        for line in f:
                            if line.lstrip().startswith('LINK_LIBRARIES ='):
                                missing.update(re.findall(r'(?:^|\s)-l(mirn_\w+)', line))
                self.assertEqual(sorted(missing), [])


if __name__ == '__main__':
    unittest.main()
