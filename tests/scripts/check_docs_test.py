#!/usr/bin/env python3
"""Tests of the docs check (scripts/check_docs.py) on small trees written to a temp dir: what it
lets through and what it reports, with the page and line."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, '..', '..', 'scripts', 'check_docs.py'))

README = ('# Mirn\n\nSee [running](docs/running.md#the-log-and-mirnconf), [the docs](docs/) and\n'
          '[the top](#mirn). Run `./scripts/run.sh`, then `python3 scripts/check.py --all`;\n'
          'the watcher is `src/watcher`, the samples `examples/*.tproj`.\n'
          'Not paths here: `~/.local/share/mirn/`, `build/src/mirn_ui`, `src/<folder>/`, `$HOME/x`,\n'
          '[a site](https://example.org/a#b).\n\n```\nls src/not_here\n```\n')
RUNNING = '# Running\n\n## The log and `mirn.conf`\n\nBack to [the README](../README.md#mirn).\n'
FILES = {'README.md': README, 'docs/running.md': RUNNING, 'scripts/run.sh': '', 'scripts/check.py': '',
         'src/watcher.h': '', 'examples/a.tproj': ''}


class CheckDocs(unittest.TestCase):
    def run_check(self, changes):
        """Writes the tree with `changes` ({path: text}) applied and runs the check; returns
        (exit code, output)."""
        with tempfile.TemporaryDirectory() as root:
            for path, text in dict(FILES, **changes).items():
                os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
                with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, '--root', root], capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_a_tree_whose_links_and_paths_exist_passes(self):
        code, out = self.run_check({})
        self.assertEqual(code, 0, out)
        self.assertIn('2 pages, 5 links, 4 repository paths, 0 faults', out)

    def test_each_broken_reference_is_reported_with_its_line(self):
        cases = [
            ('README.md', README.replace('docs/running.md#', 'docs/runing.md#'),
             'README.md:3: link to docs/runing.md#the-log-and-mirnconf: no docs/runing.md'),
            ('README.md', README.replace('#the-log-and-mirnconf', '#the-log'),
             'README.md:3: link to docs/running.md#the-log: no heading "#the-log" in docs/running.md'),
            ('docs/running.md', RUNNING.replace('README.md#mirn', 'README.md#nirm'),
             'docs/running.md:5: link to ../README.md#nirm: no heading "#nirm" in README.md'),
            ('README.md', README.replace('`./scripts/run.sh`', '`./scripts/runs.sh`'),
             'README.md:4: `scripts/runs.sh` does not exist'),
            ('README.md', README.replace('`src/watcher`', '`src/watch`'), 'README.md:5: `src/watch` does not exist'),
            ('README.md', README.replace('`examples/*.tproj`', '`examples/*.tscene`'),
             'README.md:5: `examples/*.tscene` does not exist'),
        ]
        for path, text, expected in cases:
            with self.subTest(expected=expected):
                code, out = self.run_check({path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertIn('1 faults', out)


if __name__ == '__main__':
    unittest.main()
