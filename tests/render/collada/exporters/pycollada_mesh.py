"""Writes a COLLADA document with pycollada: a quad (two triangles) under the
material "Stone" and a triangle under "Wood", with normals and texture
coordinates, placed twice: under a node "top" with a matrix and under its child "child".

Usage: pycollada_mesh.py OUT.dae
"""
import sys

import numpy
from collada import Collada, geometry, material, scene, source

mesh = Collada()
effect = material.Effect("effect0", [], "phong", diffuse=(1, 0, 0))
stone = material.Material("stone-material", "Stone", effect)
wood = material.Material("wood-material", "Wood", effect)
mesh.effects.append(effect)
mesh.materials.append(stone)
mesh.materials.append(wood)

positions = numpy.array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0], dtype=numpy.float32)
normals = numpy.array([0, 0, 1], dtype=numpy.float32)
uvs = numpy.array([0, 0, 1, 0, 1, 1, 0, 1], dtype=numpy.float32)
sources = [
    source.FloatSource("shape-positions", positions, ("X", "Y", "Z")),
    source.FloatSource("shape-normals", normals, ("X", "Y", "Z")),
    source.FloatSource("shape-uvs", uvs, ("S", "T")),
]
geom = geometry.Geometry(mesh, "shape", "shape", sources)
inputs = source.InputList()
inputs.addInput(0, "VERTEX", "#shape-positions")
inputs.addInput(1, "NORMAL", "#shape-normals")
inputs.addInput(2, "TEXCOORD", "#shape-uvs", set="0")
quad = numpy.array([0, 0, 0, 1, 0, 1, 2, 0, 2, 0, 0, 0, 2, 0, 2, 3, 0, 3])
side = numpy.array([1, 0, 0, 4, 0, 1, 5, 0, 2])
geom.primitives.append(geom.createTriangleSet(quad, inputs, "stone-symbol"))
geom.primitives.append(geom.createTriangleSet(side, inputs, "wood-symbol"))
mesh.geometries.append(geom)

def bindings():
    # Each instance needs bindings of its own: their XML goes where they are placed.
    return [
        scene.MaterialNode("stone-symbol", stone, inputs=[]),
        scene.MaterialNode("wood-symbol", wood, inputs=[]),
    ]


child = scene.Node("child", children=[scene.GeometryNode(geom, bindings())],
                   transforms=[scene.TranslateTransform(0, 0, 5)])
top = scene.Node("top", children=[scene.GeometryNode(geom, bindings()), child],
                 transforms=[scene.MatrixTransform(numpy.array(
                     [1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1], dtype=numpy.float32))])
visual = scene.Scene("exported", [top])
mesh.scenes.append(visual)
mesh.scene = visual
mesh.write(sys.argv[1])
