#!/usr/bin/env python3
"""tools/layers.cmake, the build's side of the layer list: links that the
list allows pass, and a library linking one of a higher layer, a folder the
list leaves out and a folder listed twice stop the configuration with a
message. Each case runs `cmake -P` over a script that reads the list and
checks one link.

Usage: layers_cmake_test.py <source root>
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from source_check import SourceCheckTest, source_root

ROOT = source_root()
CMAKE = shutil.which("cmake") or "cmake"


class LayerLinks(SourceCheckTest):
    check = os.path.join(ROOT, "tools", "layers.cmake")

    def configure(self, links, layer_list=None):
        """Exit code and output of reading the list (the source tree's, or
        `layer_list` as text) and checking `links` ((dir, dep_dir) pairs)."""
        list_path = os.path.join(ROOT, "tools", "layers.txt")
        if layer_list is not None:
            list_path = os.path.join(self.base, "layers.txt")
            with open(list_path, "w", encoding="utf-8") as f:
                f.write(layer_list)
        script = os.path.join(self.base, "check.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\n")
            f.write("include(%s)\n" % os.path.join(ROOT, "tools", "layers.cmake"))
            f.write("tessavel_read_layers(%s)\n" % list_path)
            for folder, dep in links:
                f.write("tessavel_check_link(%s %s)\n" % (folder, dep))
        r = subprocess.run([CMAKE, "-P", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           universal_newlines=True)
        return r.returncode, r.stdout

    def test_links_the_list_allows_pass(self):
        code, out = self.configure([("script", "core"), ("render/collada", "render"), ("scene", "clip"),
                                    ("clip", "render"), ("state", "net"), ("app", "state"), ("app", "render/collada")])
        self.assertEqual(code, 0, out)

    def test_planted_links_stop_the_configuration(self):
        cases = [
            ("core_links_script", [("core", "script")],
             "the library of core links the library of script, a higher layer"),
            ("collada_links_scene", [("render/collada", "scene")],
             "the library of render/collada links the library of scene, a higher layer"),
            ("scene_links_net", [("scene", "net")], "the library of scene links the library of net, a higher layer"),
            ("unlisted_folder", [("extra", "core")], "folder 'extra' (of extra) is not in the layer list"),
            ("unlisted_dependency", [("app", "extra/more")], "folder 'extra' (of extra/more) is not in the layer list"),
        ]
        for name, links, expected in cases:
            with self.subTest(name):
                code, out = self.configure(links)
                self.assertNotEqual(code, 0, out)
                self.assertIn(expected, " ".join(out.split()))

    def test_the_list_is_read(self):
        # clip ranked above scene: scene may no longer link it.
        code, out = self.configure([("scene", "clip")],
                                   "core\nscript\nplatform\nrender\nscene simpleui\nclip\nnet state\napp\n")
        self.assertNotEqual(code, 0, out)
        self.assertIn("the library of scene links the library of clip, a higher layer", " ".join(out.split()))
        code, out = self.configure([], "core\nscript core\n")
        self.assertNotEqual(code, 0, out)
        self.assertIn("folder 'core' is listed twice", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
