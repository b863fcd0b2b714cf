#!/usr/bin/env python3
"""tools/layers.cmake, the build's side of the layer list: links that the
list allows pass, and a library linking one of a higher layer, a folder the
list leaves out and a folder listed twice stop the configuration with a
message. Each case runs `cmake -P` over a script that reads the list and
checks one link. Then the project itself (CMakeLists.txt) is configured from
copies with a link planted outside tessavel_library: after the list, in a
sub-folder, through an interface target, among the direct links passed on and
to an archive by its file, each stops the configuration. Last, copies with
planted sources: those in sub-folders are built by their folder's library,
and one that no library builds stops the configuration.

Usage: layers_cmake_test.py <source root>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from source_check import SourceCheckTest, listed_folders, source_root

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


class ProjectCopy(SourceCheckTest):
    """A copy of what configuring the engine's libraries reads, configured
    with planted files."""
    check = os.path.join(ROOT, "CMakeLists.txt")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # What configuring the engine's libraries reads: the project, the
        # layer list and its functions, the library folders and the tool
        # folder the project adds. Tests and benchmarks are left out.
        cls.clean = os.path.join(cls.base, "clean")
        for folder in listed_folders(ROOT) + ["tools/make_font"]:
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(cls.clean, folder))
        for path in ("CMakeLists.txt", "tools/layers.txt", "tools/layers.cmake"):
            shutil.copy(os.path.join(ROOT, path), os.path.join(cls.clean, path))

    def configure(self, name, files):
        """Exit code and output of configuring a copy of the project with
        `files` (path -> text) appended."""
        tree = self.planted(name, files, onto=self.clean)
        command = [CMAKE, "-S", tree, "-B", self.build_folder(name),
                   "-DTESSAVEL_TESTS=OFF", "-DTESSAVEL_BENCH=OFF", "-DTESSAVEL_FUZZ=OFF"]
        if shutil.which("ninja"):
            command += ["-G", "Ninja"]
        r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        return r.returncode, " ".join(r.stdout.split())

    def build_folder(self, name):
        return os.path.join(self.base, "build-" + name)


class ProjectLinks(ProjectCopy):
    def test_clean_project_configures(self):
        code, out = self.configure("clean_project", {})
        self.assertEqual(code, 0, out)

    def test_links_outside_the_list_stop_the_configuration(self):
        # Written as the project links its libraries, whole; the planted
        # links would configure but for the check.
        def whole(library):
            return "$<LINK_LIBRARY:WHOLE_ARCHIVE,%s>" % library

        cases = [
            ("link_after_the_list", {"CMakeLists.txt": "target_link_libraries(tessavel_core PUBLIC %s)\n"
                                                       % whole("tessavel_render")},
             "the library of core links the library of render, a higher layer"),
            # Folders of one rank link one way: scene, made first, may not link simpleui.
            ("link_to_one_made_later", {"CMakeLists.txt": "target_link_libraries(tessavel_scene PRIVATE "
                                                          "%s)\n" % whole("tessavel_simpleui")},
             "the library of scene links the library of simpleui, which is made after it"),
            ("link_in_a_sub_folder", {"tools/make_font/CMakeLists.txt": "target_link_libraries(tessavel_script "
                                                                        "INTERFACE %s)\n" % whole("tessavel_platform")},
             "the library of script links the library of platform, a higher layer"),
            ("link_through_an_interface_target", {"tools/make_font/CMakeLists.txt":
                                                  "add_library(planted_bridge INTERFACE)\n"
                                                  "target_link_libraries(planted_bridge INTERFACE tessavel_engine)\n"
                                                  "add_library(planted::bridge ALIAS planted_bridge)\n"
                                                  "target_link_libraries(tessavel_net PRIVATE planted::bridge)\n"},
             "the library of net links the library of app, a higher layer"),
            # The direct links a target passes on are links too.
            ("link_passed_on_directly", {"CMakeLists.txt": "set_property(TARGET tessavel_core APPEND PROPERTY "
                                                           'INTERFACE_LINK_LIBRARIES_DIRECT "%s")\n'
                                                           % whole("tessavel_app")},
             "the library of core links the library of app, a higher layer"),
            # An engine library's archive named by its file: a path, a -l
            # option, the location of an imported target.
            ("link_to_an_archive_by_its_path", {"CMakeLists.txt": "target_link_libraries(tessavel_script PRIVATE "
                                                                  '"${CMAKE_BINARY_DIR}/libtessavel_platform.a")\n'},
             "the library of script links the library of platform, a higher layer"),
            ("link_to_an_archive_in_the_link_options", {"CMakeLists.txt": "target_link_options(tessavel_clip "
                                                                          "INTERFACE -ltessavel_net)\n"},
             "the library of clip links the library of net, a higher layer"),
            ("link_to_an_archive_through_an_imported_target",
             {"CMakeLists.txt": "add_library(planted_archive STATIC IMPORTED)\n"
                                                "set_target_properties(planted_archive PROPERTIES IMPORTED_LOCATION "
                                                '"${CMAKE_BINARY_DIR}/libtessavel_state.a")\n'
                                                "target_link_libraries(tessavel_render PRIVATE planted_archive)\n"},
             "the library of render links the library of state, a higher layer"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, out = self.configure(name, files)
                self.assertNotEqual(code, 0, out)
                self.assertIn(expected, out)


class ProjectSources(ProjectCopy):
    """Every source of an engine folder is built by a library: a sub-folder's
    by its folder's library unless it is a library of its own, and a source
    that no library builds stops the configuration."""

    def built_by(self, name, source):
        """The engine libraries whose objects include `source`, by the
        compile commands of the configured copy."""
        with open(os.path.join(self.build_folder(name), "compile_commands.json"), encoding="utf-8") as f:
            commands = json.load(f)
        found = set()
        for command in commands:
            text = command.get("command", "") + " " + command.get("output", "")
            for m in re.finditer(r"CMakeFiles/(tessavel_\w+)\.dir/" + re.escape(source) + r"\.o\b", text):
                found.add(m.group(1))
        return found

    def test_sources_in_sub_folders_are_built(self):
        code, out = self.configure("sub_folders", {
            "scene/physics/planted_body.cpp": "int planted_body() { return 1; }\n",
            "core/deep/er/planted_deep.c": "int planted_deep(void) { return 2; }\n",
            "render/collada/planted_mesh.cpp": "int planted_mesh() { return 3; }\n",
            "app/tools/main.cpp": "int planted_main() { return 4; }\n",
        })
        self.assertEqual(code, 0, out)
        self.assertEqual(self.built_by("sub_folders", "scene/physics/planted_body.cpp"), {"tessavel_scene"})
        self.assertEqual(self.built_by("sub_folders", "core/deep/er/planted_deep.c"), {"tessavel_core"})
        # A sub-folder that is a library of its own is built by it alone.
        self.assertEqual(self.built_by("sub_folders", "render/collada/planted_mesh.cpp"), {"tessavel_collada"})
        # Only the executable's own main.cpp is left to it.
        self.assertEqual(self.built_by("sub_folders", "app/tools/main.cpp"), {"tessavel_app"})

    def test_sources_no_library_builds_stop_the_configuration(self):
        code, out = self.configure("unbuilt", {"clip/deep/planted.cc": "int planted() { return 1; }\n",
                                               "net/planted_socket.cxx": "int planted_socket() { return 2; }\n"})
        self.assertNotEqual(code, 0, out)
        self.assertIn("engine sources that no library builds: clip/deep/planted.cc, net/planted_socket.cxx", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
