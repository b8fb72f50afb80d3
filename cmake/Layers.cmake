# The library's layers as build targets. Each layer is an object library that compiles its
# folders under src/ and sees, as include roots, only its own folders and those of the layers
# below it (and only the public headers those layers own), so an include that runs upward does
# not compile. Layers are declared bottom-up and may depend only on layers declared before
# them, which rules out cycles.
#
# The include roots are generated trees of symbolic links in the build directory:
#   <build>/layers/<layer>/src/<folder>            -> src/<folder>
#   <build>/layers/<layer>/include/orvlib/<header> -> include/orvlib/<header>

set(ORVLIB_LAYERS "")
set(ORVLIB_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# orvlib_layer(NAME
#   FOLDERS  src/ folders the layer compiles (relative to src/)
#   HEADERS  public headers it owns (file names in include/orvlib/)
#   DEPENDS  layers directly below it
#   INTERNAL its folders stay hidden from layers above its direct dependents (backends that
#            only the composition unit may know))
function(orvlib_layer name)
  cmake_parse_arguments(L "INTERNAL" "" "FOLDERS;HEADERS;DEPENDS" ${ARGN})
  foreach(dep ${L_DEPENDS})
    if(NOT dep IN_LIST ORVLIB_LAYERS)
      message(FATAL_ERROR "layer ${name}: ${dep} is not a layer declared below it")
    endif()
  endforeach()

  # What this layer sees: its own, its direct dependencies', and what those export.
  set(folders ${L_FOLDERS})
  set(headers ${L_HEADERS})
  set(exported_folders "")
  set(exported_headers "")
  if(NOT L_INTERNAL)
    set(exported_folders ${L_FOLDERS})
    set(exported_headers ${L_HEADERS})
  endif()
  foreach(dep ${L_DEPENDS})
    list(APPEND folders ${ORVLIB_LAYER_${dep}_FOLDERS} ${ORVLIB_LAYER_${dep}_EXPORTED_FOLDERS})
    list(APPEND headers ${ORVLIB_LAYER_${dep}_HEADERS} ${ORVLIB_LAYER_${dep}_EXPORTED_HEADERS})
    list(APPEND exported_folders ${ORVLIB_LAYER_${dep}_EXPORTED_FOLDERS})
    list(APPEND exported_headers ${ORVLIB_LAYER_${dep}_EXPORTED_HEADERS})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(REMOVE_DUPLICATES headers)

  set(root ${ORVLIB_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(folder ${folders})
    get_filename_component(parent ${root}/src/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/src/${folder} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root}/include/orvlib)
  foreach(header ${headers})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/include/orvlib/${header})
      message(FATAL_ERROR "layer ${name}: no public header ${header}")
    endif()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/include/orvlib/${header}
         ${root}/include/orvlib/${header} SYMBOLIC)
  endforeach()

  set(sources "")
  foreach(folder ${L_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(target orvlib_layer_${name})
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PRIVATE ${root}/include ${root}/src)
  target_compile_definitions(${target} PRIVATE ORVLIB_BUILDING)
  target_link_libraries(${target} PRIVATE orvlib_deps)
  orvlib_warnings(${target})
  orvlib_thread_safety(${target})

  set(ORVLIB_LAYER_${name}_FOLDERS ${L_FOLDERS} PARENT_SCOPE)
  set(ORVLIB_LAYER_${name}_HEADERS ${L_HEADERS} PARENT_SCOPE)
  set(ORVLIB_LAYER_${name}_EXPORTED_FOLDERS ${exported_folders} PARENT_SCOPE)
  set(ORVLIB_LAYER_${name}_EXPORTED_HEADERS ${exported_headers} PARENT_SCOPE)
  set(ORVLIB_LAYER_${name}_DEPENDS ${L_DEPENDS} PARENT_SCOPE)
  set(ORVLIB_LAYERS ${ORVLIB_LAYERS} ${name} PARENT_SCOPE)
endfunction()

# A manifest of every layer's objects for scripts/check-layers.py, which proves the layers also
# link downward only (a test, when tests are built).
function(orvlib_layer_manifest out)
  set(content "")
  foreach(layer ${ORVLIB_LAYERS})
    string(APPEND content
      "${layer}\t${ORVLIB_LAYER_${layer}_DEPENDS}\t$<TARGET_OBJECTS:orvlib_layer_${layer}>\n")
  endforeach()
  file(GENERATE OUTPUT ${out} CONTENT "${content}")
endfunction()
