# A layer of the utility: a static library whose headers are reached as
# "<folder>/name.h" through an include root that holds only a link to that
# folder.  A target sees a layer's headers only when it links the layer, so
# an include that crosses the layers the wrong way does not compile.
function(gw_add_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${root})
endfunction()
