# An include root that holds links to some paths of the source tree and
# nothing else, so that a target given it sees only those:
#
#   gw_include_root(<var> <name> <path>...)
#
# sets <var> to the root's folder (in the build folder).  The library's
# side uses them as the utility's layers use theirs (layers.cmake): the
# simulated unit and the tools see vxi11.h and vxi11/proto/, nothing else
# of the library.
function(gw_include_root var name)
  set(root ${CMAKE_BINARY_DIR}/roots/${name})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# The C API alone (its two headers); the protocol with it; each program's
# own folder.
gw_include_root(GW_ROOT_VXI11_API vxi11_api vxi11/vxi11.h
                vxi11/vxi11_session.h)
gw_include_root(GW_ROOT_VXI11_PROTO vxi11_proto vxi11/vxi11.h vxi11/proto)
gw_include_root(GW_ROOT_SIM sim sim)
gw_include_root(GW_ROOT_TOOLS tools tools)
