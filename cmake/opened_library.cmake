# trvs_opened_library(<target> <setting> <Linux file> <Windows file> <what it is>): a shared
# library that <target> opens at its first use instead of linking it, so that the launcher's
# start does not load it. The cache setting <setting> names its file (by default the Debian
# soname or the MinGW DLL name) and reaches <target>'s code as the text macro <setting>.
function(trvs_opened_library target setting linux_file windows_file what)
  if(WIN32)
    set(default "${windows_file}")
  else()
    set(default "${linux_file}")
  endif()
  set(${setting} "${default}" CACHE STRING "The ${what} shared library, opened at its first use")
  target_compile_definitions(${target} PRIVATE ${setting}="${${setting}}")
endfunction()
