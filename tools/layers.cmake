# The engine's layers for the build, read from tools/layers.txt (the list
# tools/check-includes reads too).
#
# tessavel_read_layers(file) sets TESSAVEL_LAYER_FOLDERS (every listed
# folder, lowest rank first) and TESSAVEL_LAYER_RANK_<folder> for each.
# tessavel_check_link(dir dep_dir) stops the configuration when the library
# of folder `dir` would link the library of `dep_dir` of a higher rank, or
# when either folder's top folder is not listed. A sub-folder ranks as its
# top folder (render/collada is render).

function(tessavel_read_layers file)
  file(STRINGS ${file} lines)
  set(folders)
  set(rank 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" rank_folders "${line}")
    foreach(folder IN LISTS rank_folders)
      if(folder IN_LIST folders)
        message(FATAL_ERROR "${file}: folder '${folder}' is listed twice")
      endif()
      list(APPEND folders ${folder})
      set(TESSAVEL_LAYER_RANK_${folder} ${rank} PARENT_SCOPE)
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(TESSAVEL_LAYER_FOLDERS ${folders} PARENT_SCOPE)
endfunction()

# The rank of a folder's top folder, or a stop when it is not listed.
function(tessavel_layer_rank dir out)
  string(REGEX REPLACE "/.*" "" top "${dir}")
  if(NOT DEFINED TESSAVEL_LAYER_RANK_${top})
    message(FATAL_ERROR "folder '${top}' (of ${dir}) is not in the layer list tools/layers.txt")
  endif()
  set(${out} ${TESSAVEL_LAYER_RANK_${top}} PARENT_SCOPE)
endfunction()

function(tessavel_check_link dir dep_dir)
  tessavel_layer_rank(${dir} rank)
  tessavel_layer_rank(${dep_dir} dep_rank)
  if(dep_rank GREATER rank)
    message(FATAL_ERROR "the library of ${dir} links the library of ${dep_dir}, a higher layer "
                        "(tools/layers.txt)")
  endif()
endfunction()
