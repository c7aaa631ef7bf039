# trvs_opened_library(<target> <setting> <Linux file> <library target> <what it is>): a shared
# library that <target> opens at its first use on Linux instead of linking it, so that the
# launcher's start does not load it; <target> takes only its headers from <library target>. The
# cache setting <setting> names its file (by default the Debian soname) and reaches <target>'s
# code as the text macro <setting>. The Windows build links <library target> into <target>
# instead (cmake/libraries.cmake).
function(trvs_opened_library target setting linux_file library what)
  if(WIN32)
    target_link_libraries(${target} PRIVATE ${library})
    target_compile_definitions(${target} PRIVATE ${setting}="${what}")
    return()
  endif()
  set(${setting} "${linux_file}" CACHE STRING "The ${what} shared library, opened at its first use")
  target_compile_definitions(${target} PRIVATE ${setting}="${${setting}}")
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
