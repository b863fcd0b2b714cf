#!/usr/bin/env python3
"""tools/check-includes over a copy of the engine's sources and their layer
list with one fault planted at a time: the clean copy passes, every planted
fault fails the check and is named, and the includes the rule allows pass.

Usage: check_includes_test.py <source root>
"""
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from source_check import SourceCheckTest, listed_folders, source_root

ROOT = source_root()
LAYER_LIST = "tools/layers.txt"


class CopiedTree(SourceCheckTest):
    check = os.path.join(ROOT, "tools", "check-includes")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.clean = os.path.join(cls.base, "clean")
        for folder in listed_folders(ROOT):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(cls.clean, folder))
        os.makedirs(os.path.join(cls.clean, "tools"))
        shutil.copy(os.path.join(ROOT, LAYER_LIST), os.path.join(cls.clean, LAYER_LIST))

    def with_layer_list(self, name, text):
        """A copy of the clean tree whose layer list is `text` (None: no list)."""
        tree = self.planted(name, {}, onto=self.clean)
        os.remove(os.path.join(tree, LAYER_LIST))
        if text is not None:
            with open(os.path.join(tree, LAYER_LIST), "w", encoding="utf-8") as f:
                f.write(text)
        return tree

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
            # Below the platform, every window, GL or sound header fails, not
            # only those the engine uses: a system header must be one of
            # those the check allows there.
            ("core_includes_window_gl_and_sound", {"core/planted.cpp": "#include <cstdint>\n#include <X11/Xlib.h>\n"
                                                                       "#include <alsa/asoundlib.h>\n"
                                                                       "#include <GLES2/gl2.h>\n#include <EGL/egl.h>\n"
                                                                       "#include <KHR/khrplatform.h>\n"
                                                                       "#include <pulse/simple.h>\n#include <AL/al.h>\n"
                                                                       "#include <sys/soundcard.h>\n"},
             ["core/planted.cpp:%d: core is below the platform layer and includes <%s>" % (line, header)
              for line, header in [(2, "X11/Xlib.h"), (3, "alsa/asoundlib.h"), (4, "GLES2/gl2.h"),
                                   (5, "EGL/egl.h"), (6, "KHR/khrplatform.h"), (7, "pulse/simple.h"),
                                   (8, "AL/al.h"), (9, "sys/soundcard.h")]]),
            ("script_includes_sdl", {"script/planted.h": "#pragma once\n#include <SDL2/SDL_video.h>\n"},
             "script/planted.h:2: script is below the platform layer and includes <SDL2/SDL_video.h>"),
            ("unknown_nested_folder", {"extra/more/planted.cpp": "int x;\n"},
             "extra/more/planted.cpp: folder 'extra' is not in the layer list tools/layers.txt"),
            # GL calls outside the table, in a top folder and in a sub-folder.
            ("texture_calls_gl", {"render/texture.cpp": "\nvoid planted() { glBindTexture(GL_TEXTURE_2D, 0); }\n"},
             "calls glBindTexture outside the GL call table"),
            ("collada_reads_gl_errors", {"render/collada/planted.cpp": "int planted() {\n  return glGetError();\n}\n"},
             "render/collada/planted.cpp:2: calls glGetError outside the GL call table"),
            ("function_pointer_taken", {"scene/planted.cpp": "auto* planted = &glClear;\n"},
             "scene/planted.cpp:1: calls glClear outside the GL call table"),
            # Engine headers in angle brackets are engine headers all the same.
            ("angle_bracket_engine_header", {"core/planted.cpp": "#include <cstdint>\n#include <render/texture.h>\n"},
             "core/planted.cpp:2: includes <render/texture.h> from a higher layer"),
            ("angle_bracket_sub_folder", {"script/planted.h": "#pragma once\n#include <render/collada/material.h>\n"},
             "script/planted.h:2: includes <render/collada/material.h> from a higher layer"),
            # A path is ranked once `..` and `.` are taken out, in quotes and
            # in angle brackets.
            ("path_through_dot_dot", {"core/planted.cpp": '#include "core/../render/gl_calls.h"\n'
                                                          "#include <core/./../app/engine.h>\n"},
             ['core/planted.cpp:1: includes "core/../render/gl_calls.h" from a higher layer',
              "core/planted.cpp:2: includes <core/./../app/engine.h> from a higher layer"]),
            # Every C and C++ file of a layer folder is read, not only .h and .cpp.
            ("included_source_files", {"core/planted.inl": '#include "render/texture.h"\n',
                                       "script/planted.ipp": "#include <SDL2/SDL.h>\n",
                                       "core/deep/planted.inc": "void planted() { glClear(0); }\n",
                                       "platform/planted.hpp": '#include "scene/scene.h"\n'},
             ['core/planted.inl:1: includes "render/texture.h" from a higher layer',
              "script/planted.ipp:1: script is below the platform layer and includes <SDL2/SDL.h>",
              "core/deep/planted.inc:1: calls glClear outside the GL call table",
              'platform/planted.hpp:1: includes "scene/scene.h" from a higher layer']),
            ("unknown_folder_of_included_files", {"extra/planted.inl": "int x;\n"},
             "extra/planted.inl: folder 'extra' is not in the layer list tools/layers.txt"),
            # Below the platform an include through a macro fails: what it
            # names is not known.
            ("macro_include_below_platform", {"core/planted.h": "#pragma once\n#define PLANTED_HEADER <GL/gl.h>\n"
                                                                "#include PLANTED_HEADER\n",
                                              "script/planted.cpp": "#  include\tPLANTED_SCRIPT_HEADER\n"},
             ["core/planted.h:3: core is below the platform layer and includes PLANTED_HEADER, a macro",
              "script/planted.cpp:1: script is below the platform layer and includes PLANTED_SCRIPT_HEADER, "
              "a macro"]),
            # Folders of one rank include each other one way only: scene
            # includes clip, so clip may not include scene, nor reach it
            # through simpleui; every include on the loop is named.
            ("same_rank_both_ways", {"clip/planted.cpp": '#include "scene/scene.h"\n'},
             ['clip/planted.cpp:1: includes "scene/scene.h", and folders of one rank include each other in a loop '
              "(clip -> scene -> clip)",
              'includes "clip/', "in a loop (scene -> clip -> scene)"]),
            ("same_rank_both_ways_in_angle_brackets", {"clip/planted.h": "#pragma once\n#include <scene/scene.h>\n"},
             ["clip/planted.h:2: includes <scene/scene.h>, and folders of one rank include each other in a loop "
              "(clip -> scene -> clip)"]),
            ("same_rank_loop_of_three", {"clip/planted.cpp": '#include "simpleui/widget.h"\n',
                                         "simpleui/planted.cpp": '#include "scene/scene.h"\n'},
             ['clip/planted.cpp:1: includes "simpleui/widget.h", and folders of one rank include each other in a '
              "loop (clip -> simpleui -> scene -> clip)",
              'simpleui/planted.cpp:1: includes "scene/scene.h", and folders of one rank include each other in a '
              "loop (simpleui -> scene -> clip -> simpleui)",
              "in a loop (scene -> clip -> simpleui -> scene)"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                out = self.assert_fails(self.planted(name, files, onto=self.clean))
                for offence in expected if isinstance(expected, list) else [expected]:
                    self.assertIn(offence, out)

    def test_the_layer_list_is_read(self):
        # The same sources under another list: clip ranked above scene makes
        # scene's include of clip point up.
        out = self.assert_fails(self.with_layer_list(
            "clip_above_scene", "# planted\ncore\nscript\nplatform\nrender\nscene simpleui\nclip\nnet state\napp\n"))
        self.assertIn('includes "clip/', out)
        self.assertIn("from a higher layer", out)
        cases = [
            ("no_layer_list", None, "tools/layers.txt: no layer list"),
            ("folder_listed_twice", "core\nscript\nplatform core\nrender\nscene clip simpleui\nnet state\napp\n",
             "tools/layers.txt: folder 'core' is listed twice"),
            ("folder_left_out", "core\nscript\nplatform\nrender\nscene clip\nnet state\napp\n",
             "simpleui/widget.h: folder 'simpleui' is not in the layer list tools/layers.txt"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, self.assert_fails(self.with_layer_list(name, text)))

    def test_allowed_includes_pass(self):
        self.assert_passes(self.planted("allowed", onto=self.clean, files={
            # A system header whose path starts with an engine folder's name.
            "core/planted.cpp": "#include <net/if.h>\n#include <sys/types.h>\n",
            # The standard libraries', POSIX's, the compiler's and those of
            # the libraries the lower layers link.
            "script/planted.cpp": "#include <cstdint>\n#include <string_view>\n#include <stdio.h>\n"
                                  "#include <unistd.h>\n#include <emmintrin.h>\n#include <sanitizer/lsan_interface.h>\n"
                                  "#include <squirrel.h>\n#include <sqstdio.h>\n#include <tinyxml.h>\n",
            # Above the core layers any system header may be used.
            "platform/planted.cpp": "#include <X11/Xlib.h>\n#include <AL/al.h>\n",
            # One way between folders of one rank, and within one folder.
            "simpleui/planted.cpp": '#include "scene/scene.h"\n#include <simpleui/widget.h>\n',
            "state/planted.cpp": "#include <net/network_message.h>\n",
            # Paths with `..` that end in an allowed layer, and a file that
            # headers include.
            "render/planted.inl": '#include "render/../core/array.h"\n#include "scene/../render/texture.h"\n',
            # Above the platform an include through a macro is not checked.
            "render/planted_macro.cpp": "#define PLANTED_FONT_HEADER <ft2build.h>\n#include PLANTED_FONT_HEADER\n",
        }))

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
