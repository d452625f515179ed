#!/usr/bin/env python3
"""Tests of the layer check (scripts/check_layers.py) on small trees written to a temp dir: what
it lets through, what it reports, and that the exception list is kept honest."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, '..', '..', 'scripts', 'check_layers.py'))

LAYERS = '# bottom first\nutils\ngraphics common/ffmpeg\nengine+gui\n'


class CheckLayers(unittest.TestCase):
    def run_check(self, files, exceptions=None, layers=LAYERS):
        """Writes src/ files ({path: text}) and runs the check; returns (exit code, output)."""
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, 'src')
            texts = dict(files, LAYERS=layers)
            if exceptions is not None:
                texts['LAYERS.exceptions'] = exceptions
            for path, text in texts.items():
                os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
                with open(os.path.join(src, path), 'w', encoding='utf-8') as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, '--root', root], capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    BASE = {'utils/log.h': '#pragma once\n', 'graphics/tex.h': '#include "utils/log.h"\n',
            'engine/engine.h': '#include "graphics/tex.h"\n#include <vector>\n'}

    def test_downward_and_same_layer_includes_pass(self):
        files = dict(self.BASE)
        files['graphics/tex.cpp'] = '#include "tex.h"\n#include "common/ffmpeg/lock.h"\n'
        files['common/ffmpeg/lock.h'] = '#include "utils/log.h"\n'
        files['gui/panel.cpp'] = '#include "engine/engine.h"\n'
        files['engine/engine.cpp'] = '#include "gui/panel.h"\n'  # one unit (engine+gui)
        files['gui/panel.h'] = '#include <imgui.h>\n#include "generated/not_here.h"\n'
        code, out = self.run_check(files)
        self.assertEqual(code, 0, out)
        self.assertIn('0 faults', out)

    def test_upward_include_fails_with_its_line(self):
        cases = [('utils/log.cpp', '// log\n#include "engine/engine.h"\n', 'src/utils/log.cpp:2 includes '
                  'engine/engine.h (layer 3 > 1)'),
                 ('graphics/tex.cpp', '#include "../engine/engine.h"\n', 'src/graphics/tex.cpp:1 includes '
                  'engine/engine.h (layer 3 > 2)'),
                 ('utils/gui_helper.h', '  #  include "gui/panel.h"\n', 'includes gui/panel.h (layer 3 > 1)')]
        for path, text, expected in cases:
            with self.subTest(path=path):
                files = dict(self.BASE, **{path: text, 'gui/panel.h': '\n'})
                code, out = self.run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_listed_exception_passes_and_stale_one_fails(self):
        files = dict(self.BASE)
        files['utils/log.cpp'] = '#include "engine/engine.h"\n'
        code, out = self.run_check(files, '# known\nutils/log.cpp -> engine/engine.h\n')
        self.assertEqual(code, 0, out)
        self.assertIn('1 upward includes listed as exceptions', out)

        files['utils/log.cpp'] = '#include "utils/log.h"\n'
        code, out = self.run_check(files, '# known\nutils/log.cpp -> engine/engine.h\n')
        self.assertEqual(code, 1, out)
        self.assertIn('src/LAYERS.exceptions:2: utils/log.cpp -> engine/engine.h no longer occurs', out)

    def test_cycle_within_a_layer_fails(self):
        files = dict(self.BASE)
        files['graphics/tex.cpp'] = '#include "common/ffmpeg/lock.h"\n'
        files['common/ffmpeg/lock.h'] = '#include "graphics/tex.h"\n'
        code, out = self.run_check(files)
        self.assertEqual(code, 1, out)
        self.assertIn('common/ffmpeg, graphics include each other in a cycle', out)
        # The include from the folder earlier on the line is the one to list.
        code, out = self.run_check(files, 'graphics/tex.cpp -> common/ffmpeg/lock.h\n')
        self.assertEqual(code, 0, out)

    def test_file_in_no_layer_and_file_placed_apart_from_its_folder(self):
        files = dict(self.BASE, **{'tools/x.cpp': '\n'})
        code, out = self.run_check(files)
        self.assertEqual(code, 1, out)
        self.assertIn('src/tools/x.cpp: in no layer', out)

        # utils/shot.cpp sits on the engine's line, so it may include the engine.
        files = dict(self.BASE, **{'utils/shot.cpp': '#include "engine/engine.h"\n'})
        code, out = self.run_check(files, layers=LAYERS.replace('engine+gui', 'engine+gui utils/shot'))
        self.assertEqual(code, 0, out)

    def test_generated_folder_named_in_the_layers(self):
        files = dict(self.BASE, **{'utils/a.cpp': '#include "generated_settings/window.h"\n'})
        code, out = self.run_check(files, layers=LAYERS + 'generated_settings\n')
        self.assertEqual(code, 1, out)
        self.assertIn('includes generated_settings/window.h (layer 4 > 1)', out)


if __name__ == '__main__':
    unittest.main()
