# A layer of the utility: a static library whose headers are reached as
# "<folder>/name.h" through an include root that holds only a link to that
# folder.  A target sees a layer's headers only when it links the layer, so
# an include that crosses the layers the wrong way does not compile.
#
#   gw_add_layer(<target> <folder> [HEADERS_UNCHECKED] <sources>...)
#
# Each header is also compiled alone against what the layer exports, so a
# header that no source of its own layer includes is held to the same rule.
# HEADERS_UNCHECKED leaves that out (the window: its Qt headers are slow to
# compile alone, and nothing above it includes them).
function(gw_add_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "HEADERS_UNCHECKED" "" "")
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} STATIC ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PUBLIC ${root})
  if(arg_HEADERS_UNCHECKED)
    return()
  endif()

  file(GLOB headers RELATIVE ${CMAKE_SOURCE_DIR}/${folder} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(TRANSFORM headers PREPEND ${root}/${folder}/)
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${root}
                 FILES ${headers})
  set_target_properties(${target} PROPERTIES VERIFY_INTERFACE_HEADER_SETS ON)
  add_dependencies(gw_layer_headers ${target}_verify_interface_header_sets)
endfunction()

# Built with everything else where the tests are built: every checked
# layer's headers compiled alone.  The packages' build leaves it out.
if(GW_BUILD_TESTS)
  add_custom_target(gw_layer_headers ALL)
else()
  add_custom_target(gw_layer_headers)
endif()
