#!/usr/bin/env python3
"""tools/check-doc-links over trees of planted documents: every broken link
and anchor is named with its document and line, the links the check must
let be (other schemes, code, headings made into anchors the way GitHub
makes them) pass, and a broken link planted into a copy of the real
documents is found.

Usage: check_doc_links_test.py <source root>
"""
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from source_check import SourceCheckTest, source_root

ROOT = source_root()

# A small tree whose links all resolve; the cases append to copies of it.
GOOD = {
    "README.md": "# Planted\n\nSee [the guide](docs/guide/01-a.md) and [its part](docs/guide/01-a.md#a-drawn-button-here).\n"
                 "![a picture](docs/picture.png)\n",
    "docs/picture.png": "",
    "docs/engine.md": "# Engine\n\n## Tests\n\n## Tests\n\nBack to [the README](../README.md) and "
                      "[the second Tests](#tests-1).\n",
    "docs/guide/01-a.md": "# A first part\n\n## A \"drawn\" button: here\n\n### `Scene.update(step)`\n\n"
                          "## Coming from LÖVE\n\n"
                          "[up](../engine.md#tests) [löve](#coming-from-löve)\n"
                          "[code](#sceneupdatestep) [folder](../../docs/guide)\n"
                          "[web](https://example.org/x#y) [mail](mailto:a@b.c)\n"
                          "`[not a link](nowhere.md)` and\n"
                          "```\n[in a fence](nowhere.md)\n# Not a heading\n```\n"
                          "[ref]: ../engine.md#tests\n",
}


class PlantedLinks(SourceCheckTest):
    check = os.path.join(ROOT, "tools", "check-doc-links")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.good = cls.planted("good", GOOD)

    def test_links_that_resolve_pass(self):
        self.assert_passes(self.good)

    def test_planted_links_fail(self):
        cases = [
            ("missing_file", {"README.md": "[gone](docs/guide/02-gone.md)\n"},
             ["README.md:5: docs/guide/02-gone.md: no such file"]),
            ("missing_anchor", {"docs/engine.md": "[x](../docs/guide/01-a.md#a-drawn-button)\n"},
             ["docs/engine.md:8: ../docs/guide/01-a.md#a-drawn-button: no heading makes the anchor #a-drawn-button"]),
            # The anchor of a heading with a code span keeps no dot.
            ("own_anchor", {"docs/guide/01-a.md": "[y](#scene.updatestep)\n"},
             ["docs/guide/01-a.md:18: #scene.updatestep: no heading makes the anchor #scene.updatestep"]),
            # A third heading of one text would be "-2": there is none.
            ("duplicate_anchor", {"docs/engine.md": "[z](#tests-2)\n"},
             ["docs/engine.md:8: #tests-2: no heading makes the anchor #tests-2"]),
            ("anchor_in_no_document", {"README.md": "[p](docs/picture.png#top)\n"},
             ["README.md:5: docs/picture.png#top: an anchor into a file that is no Markdown document"]),
            ("absolute", {"README.md": "[abs](/docs/engine.md)\n"},
             ["README.md:5: /docs/engine.md: an absolute path (write it relative to the document)"]),
            ("reference", {"docs/guide/01-a.md": "[other]: ../engine.md#names\n"},
             ["docs/guide/01-a.md:18: ../engine.md#names: no heading makes the anchor #names"]),
            # A document deeper under docs/ is read too, and a link after a
            # good one on the same line is read.
            ("deeper", {"docs/guide/more/x.md": "[a](../01-a.md) [b](../01-b.md)\n"},
             ["docs/guide/more/x.md:1: ../01-b.md: no such file"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                out = self.assert_fails(self.planted(name, files, onto=self.good))
                for line in expected:
                    self.assertIn(line, out.splitlines())
                self.assertEqual(len(out.splitlines()), len(expected) + 1, out)

    def test_a_link_planted_in_the_real_documents_fails(self):
        tree = os.path.join(self.base, "real")
        os.makedirs(tree)
        shutil.copy(os.path.join(ROOT, "README.md"), tree)
        shutil.copytree(os.path.join(ROOT, "docs"), os.path.join(tree, "docs"))
        for path in ("demo", "tools", "bench", "tests", "fuzz"):  # folders the documents link to
            if os.path.isdir(os.path.join(ROOT, path)):
                os.symlink(os.path.join(ROOT, path), os.path.join(tree, path))
        for name in os.listdir(ROOT):
            if os.path.isfile(os.path.join(ROOT, name)) and not os.path.exists(os.path.join(tree, name)):
                os.symlink(os.path.join(ROOT, name), os.path.join(tree, name))
        with open(os.path.join(tree, "README.md"), encoding="utf-8") as f:
            lines = f.read().count("\n")
        with open(os.path.join(tree, "README.md"), "a", encoding="utf-8") as f:
            f.write("[planted](docs/guide/01-first-game.md#no-such-heading)\n")
        out = self.assert_fails(tree)
        self.assertIn("README.md:%d: docs/guide/01-first-game.md#no-such-heading: no heading makes the anchor "
                      "#no-such-heading" % (lines + 1), out.splitlines())


if __name__ == "__main__":
    unittest.main()
