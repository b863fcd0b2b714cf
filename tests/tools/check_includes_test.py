#!/usr/bin/env python3
"""tools/check-includes over a copy of the engine's sources with one fault
planted at a time: the clean copy passes, every planted fault fails the check
and is named.

Usage: check_includes_test.py <source root>
"""
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from source_check import SourceCheckTest, source_root

ROOT = source_root()
LAYER_FOLDERS = ["core", "script", "platform", "render", "scene", "clip", "simpleui", "net", "state", "app"]


class CopiedTree(SourceCheckTest):
    check = os.path.join(ROOT, "tools", "check-includes")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.clean = os.path.join(cls.base, "clean")
        for folder in LAYER_FOLDERS:
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(cls.clean, folder))

    def test_clean_copy_passes(self):
        self.assert_passes(self.clean)

    def test_planted_faults_fail(self):
        cases = [
            # A sub-folder is checked, and ranks as its top folder.
            ("collada_includes_app", {"render/collada/planted.cpp": '#include "app/engine.h"\n'},
             'render/collada/planted.cpp:1: includes "app/engine.h" from a higher layer'),
            ("core_includes_collada", {"core/planted.cpp": '#include "render/collada/material.h"\n'},
             'core/planted.cpp:1: includes "render/collada/material.h" from a higher layer'),
            ("deep_core_folder_includes_gl", {"core/deep/er/planted.h": "#pragma once\n#include <GL/glew.h>\n"},
             "core/deep/er/planted.h:2: core is below the platform layer and includes <GL/glew.h>"),
            ("unknown_nested_folder", {"extra/more/planted.cpp": "int x;\n"},
             "extra/more/planted.cpp: folder 'extra' is not in the layer list of tools/check-includes"),
            # GL calls outside the table, in a top folder and in a sub-folder.
            ("texture_calls_gl", {"render/texture.cpp": "\nvoid planted() { glBindTexture(GL_TEXTURE_2D, 0); }\n"},
             "calls glBindTexture outside the GL call table"),
            ("collada_reads_gl_errors", {"render/collada/planted.cpp": "int planted() {\n  return glGetError();\n}\n"},
             "render/collada/planted.cpp:2: calls glGetError outside the GL call table"),
            ("function_pointer_taken", {"scene/planted.cpp": "auto* planted = &glClear;\n"},
             "scene/planted.cpp:1: calls glClear outside the GL call table"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                out = self.assert_fails(self.planted(name, files, onto=self.clean))
                self.assertIn(expected, out)

    def test_gl_names_in_comments_and_texts_are_no_calls(self):
        self.assert_passes(self.planted("gl_in_words", onto=self.clean, files={
            "render/planted.cpp": '// glBindTexture is reached through g_gl.BindTexture.\n'
                                  '/* glGetError,\n   glClear */\n'
                                  'const char* planted = "glTexImage2D(";\n'
                                  "const char quote = '\"'; int after_quote = 0; // glFlush\n"
                                  "int gl_name = 0, GLenum_like = 1;\n"
                                  'const char* planted_script = R"nut(glClear(\n  "glFlush")nut";\n',
        }))


if __name__ == "__main__":
    unittest.main(verbosity=2)
