"""Run by Blender in the background: a cube "Cube" under an empty "Pivot",
the pivot moving along x and the cube turning about z over frames 1 to 31,
exported as COLLADA with decomposed transformations.

Usage: blender -b --factory-startup --python blender_anim.py -- OUT.dae
"""
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add(size=2, location=(0, 0, 0))
cube = bpy.context.active_object
cube.name = "Cube"
bpy.ops.object.empty_add(location=(1, 2, 3))
pivot = bpy.context.active_object
pivot.name = "Pivot"
cube.parent = pivot
scene = bpy.context.scene
scene.frame_start = 1
scene.frame_end = 31
pivot.location = (1, 2, 3)
pivot.keyframe_insert(data_path="location", frame=1)
pivot.location = (4, 2, 3)
pivot.keyframe_insert(data_path="location", frame=31)
cube.rotation_euler = (0, 0, 0)
cube.keyframe_insert(data_path="rotation_euler", frame=1)
cube.rotation_euler = (0, 0, 1.5707963)
cube.keyframe_insert(data_path="rotation_euler", frame=31)
bpy.ops.wm.collada_export(
    filepath=out,
    include_animations=True,
    export_animation_type_selection="sample",
    export_object_transformation_type_selection="decomposed",
    export_animation_transformation_type_selection="decomposed",
    triangulate=True,
)
