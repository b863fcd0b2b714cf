# The engine's layers for the build, read from tools/layers.txt (the list
# tools/check-includes reads too).
#
# tessavel_read_layers(file) sets TESSAVEL_LAYER_FOLDERS (every listed
# folder, lowest rank first) and TESSAVEL_LAYER_RANK_<folder> for each.
# tessavel_check_link(dir dep_dir) stops the configuration when the library
# of folder `dir` would link the library of `dep_dir` of a higher rank, or
# when either folder's top folder is not listed. A sub-folder ranks as its
# top folder (render/collada is render). tessavel_check_library_links(lib...)
# checks every engine library's link lists against the same rule, once all
# are made.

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

# tessavel_check_library_links(lib...) checks the link lists of the engine
# libraries `lib...` (lowest layer first, in the order made, each with its
# folder as the property TESSAVEL_FOLDER) once all of them are made, whatever
# call added their links: the configuration stops when one links an engine
# library of a higher rank or one made after it, directly or through other
# targets (an interface library, an alias). CMakeLists.txt defers the call
# to the end of the project, after every target_link_libraries.
function(tessavel_check_library_links)
  set(libraries ${ARGN})
  foreach(lib IN LISTS libraries)
    list(FIND libraries ${lib} index)
    get_target_property(dir ${lib} TESSAVEL_FOLDER)
    set(seen ${lib})
    tessavel_linked_targets(${lib} queue)
    while(queue)
      list(POP_FRONT queue item)
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      if(item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      if(item IN_LIST libraries)
        get_target_property(dep_dir ${item} TESSAVEL_FOLDER)
        tessavel_check_link(${dir} ${dep_dir})
        list(FIND libraries ${item} dep_index)
        if(dep_index GREATER index)
          message(FATAL_ERROR "the library of ${dir} links the library of ${dep_dir}, which is made after it: the "
                              "libraries are made lowest layer first and link only those of their rank and below")
        endif()
      else()
        # A target between them: what it brings is linked as well.
        tessavel_linked_targets(${item} more)
        list(APPEND queue ${more})
      endif()
    endwhile()
  endforeach()
endfunction()

# The targets named in a target's link lists (its own, the one it passes on
# and the direct one it passes on), generator expressions included
# ($<LINK_LIBRARY:WHOLE_ARCHIVE,x>, $<LINK_ONLY:x>), and the engine libraries
# whose archives they name by file (a path ending in libtessavel_x.a, or
# -ltessavel_x), there, in the link options or, for an imported target, as
# its location.
#
# Out of its reach: an archive copied or renamed under another name, a link
# made outside these properties (a toolchain file, the command line), and an
# imported target made in a sub-folder without GLOBAL, which the end of the
# project, where the check runs, does not see.
function(tessavel_linked_targets target out)
  set(found)
  set(properties LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT LINK_OPTIONS
                 INTERFACE_LINK_OPTIONS)
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    list(APPEND properties IMPORTED_LOCATION)
    get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
    if(configurations)
      foreach(configuration IN LISTS configurations)
        string(TOUPPER "${configuration}" configuration)
        list(APPEND properties IMPORTED_LOCATION_${configuration})
      endforeach()
    endif()
  endif()
  foreach(property IN LISTS properties)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${items}")
    foreach(name IN LISTS names)
      # An archive by its file name: the target whose archive it is.
      if(name MATCHES "^-l(.+)$")
        set(archive_of ${CMAKE_MATCH_1})
      elseif(name MATCHES "^${CMAKE_STATIC_LIBRARY_PREFIX}(.+)\\${CMAKE_STATIC_LIBRARY_SUFFIX}$")
        set(archive_of ${CMAKE_MATCH_1})
      else()
        set(archive_of)
      endif()
      if(TARGET ${name})
        list(APPEND found ${name})
      elseif(archive_of AND TARGET ${archive_of})
        get_target_property(folder ${archive_of} TESSAVEL_FOLDER)
        if(folder)
          list(APPEND found ${archive_of})
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
