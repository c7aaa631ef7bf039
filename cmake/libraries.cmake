# The third-party libraries, as targets of the same names on both systems:
#   nlohmann_json::nlohmann_json, pybind11_headers, python_embed, toolkit_libraries (wx),
#   and the libraries that the launcher opens at their first use on Linux (trvs_opened_library):
#   curl_library, zip_library, png_library, turbojpeg_library, crypto_library (Linux only; the
#   Windows checksums use the system's BCrypt).
# Linux takes Debian's packages. Windows takes the prefix of tools/windows-prefix
# (TRVS_WINDOWS_PREFIX): static libraries linked into the executable, Python's headers with an
# import library of python311.dll made here, header-only libraries copied from Debian's packages.

if(NOT WIN32)
  find_package(nlohmann_json 3 REQUIRED)
  # pybind11 is used as plain headers: its CMake package would go looking for a Python of its own.
  find_path(PYBIND11_INCLUDE_DIR pybind11/pybind11.h REQUIRED)
  add_library(pybind11_headers INTERFACE)
  target_include_directories(pybind11_headers SYSTEM INTERFACE ${PYBIND11_INCLUDE_DIR})
  # Debian's interpreter library, not whatever python3 happens to be first on PATH.
  pkg_check_modules(PYEMBED REQUIRED IMPORTED_TARGET python-3.11-embed)
  add_library(python_embed INTERFACE)
  target_link_libraries(python_embed INTERFACE PkgConfig::PYEMBED)

  find_package(CURL REQUIRED)
  add_library(curl_library INTERFACE)
  target_include_directories(curl_library INTERFACE ${CURL_INCLUDE_DIRS})
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  add_library(zip_library INTERFACE)
  target_link_libraries(zip_library INTERFACE PkgConfig::LIBZIP)
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
  add_library(png_library INTERFACE)
  target_link_libraries(png_library INTERFACE PkgConfig::PNG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  add_library(turbojpeg_library INTERFACE)
  target_link_libraries(turbojpeg_library INTERFACE PkgConfig::TURBOJPEG)
  find_package(OpenSSL REQUIRED)
  add_library(crypto_library INTERFACE)
  target_include_directories(crypto_library INTERFACE ${OPENSSL_INCLUDE_DIR})

  # The window toolkit, for the window libraries.
  find_package(wxWidgets REQUIRED COMPONENTS webview core base)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  add_library(toolkit_libraries INTERFACE)
  target_include_directories(toolkit_libraries SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(toolkit_libraries INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(toolkit_libraries INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(toolkit_libraries INTERFACE ${wxWidgets_LIBRARIES} PkgConfig::GTK3)
  return()
endif()

if(NOT TRVS_WINDOWS_PREFIX)
  message(FATAL_ERROR "TRVS_WINDOWS_PREFIX is not set: build for Windows with tools/build-windows")
endif()
set(prefix "${TRVS_WINDOWS_PREFIX}")

# The libraries below are linked in; the code that opens them on Linux takes their functions as
# they are (platform/library.hpp).
add_compile_definitions(TRVS_LINKED_LIBRARIES)
# Windows 10 and newer; wide characters everywhere.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)
# The C and C++ runtimes and the threads go into the executable, not beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# The header-only libraries of Debian's packages, in a folder of their own: the machine's whole
# include folder must not come before the mingw headers.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(library nlohmann pybind11)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: run tools/setup")
  endif()
  file(MAKE_DIRECTORY ${host_headers})
  file(CREATE_LINK /usr/include/${library} ${host_headers}/${library} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})
add_library(pybind11_headers INTERFACE)
target_include_directories(pybind11_headers SYSTEM INTERFACE ${host_headers})

# Python 3.11: its headers (PC/pyconfig.h, which wants MS_WIN64 from a compiler other than MSVC)
# and an import library of python311.dll with the functions the launcher's objects ask for
# (python/CMakeLists.txt makes it from them).
add_library(python_embed INTERFACE)
target_include_directories(python_embed SYSTEM INTERFACE ${prefix}/python/include)
target_compile_definitions(python_embed INTERFACE MS_WIN64)

# Each static library of the prefix is an imported library that names what it needs, so that
# CMake places every library after all that need it.
function(trvs_prefix_library name file)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${file} INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
trvs_prefix_library(zlib_static /usr/x86_64-w64-mingw32/lib/libz.a)
trvs_prefix_library(png_static ${prefix}/lib/libpng16.a zlib_static)
trvs_prefix_library(turbojpeg_static ${prefix}/lib/libturbojpeg.a)
trvs_prefix_library(zip_static ${prefix}/lib/libzip.a zlib_static bcrypt advapi32)
trvs_prefix_library(curl_static ${prefix}/lib/libcurl.a zlib_static
  ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi normaliz)

add_library(png_library INTERFACE)
target_include_directories(png_library SYSTEM INTERFACE ${prefix}/include)
target_link_libraries(png_library INTERFACE png_static)
add_library(turbojpeg_library INTERFACE)
target_include_directories(turbojpeg_library SYSTEM INTERFACE ${prefix}/include)
target_link_libraries(turbojpeg_library INTERFACE turbojpeg_static)
add_library(zip_library INTERFACE)
target_include_directories(zip_library SYSTEM INTERFACE ${prefix}/include)
target_compile_definitions(zip_library INTERFACE ZIP_STATIC)
target_link_libraries(zip_library INTERFACE zip_static)
add_library(curl_library INTERFACE)
target_include_directories(curl_library SYSTEM INTERFACE ${prefix}/include)
target_compile_definitions(curl_library INTERFACE CURL_STATICLIB)
target_link_libraries(curl_library INTERFACE curl_static)

# wxMSW, static, as wx-config of the prefix gives it.
execute_process(COMMAND ${prefix}/bin/wx-config --prefix=${prefix} --static=yes --cxxflags core base webview
                OUTPUT_VARIABLE wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${prefix}/bin/wx-config --prefix=${prefix} --static=yes --libs core base webview
                OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(wx_cxxflags UNIX_COMMAND "${wx_cxxflags}")
separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")
# libpng and zlib as above, not by -l: the linker would take the sysroot's DLL import library.
# Library folders other than the prefix's are where wx was configured, not where it is now.
list(FILTER wx_libs EXCLUDE REGEX "^-l(png|z)$")
list(FILTER wx_libs EXCLUDE REGEX "^-L")
list(PREPEND wx_libs -L${prefix}/lib)
add_library(toolkit_libraries INTERFACE)
foreach(flag IN LISTS wx_cxxflags)
  if(flag MATCHES "^-I(.*)")
    target_include_directories(toolkit_libraries SYSTEM INTERFACE ${CMAKE_MATCH_1})
  elseif(flag MATCHES "^-D(.*)")
    target_compile_definitions(toolkit_libraries INTERFACE ${CMAKE_MATCH_1})
  else()
    target_compile_options(toolkit_libraries INTERFACE ${flag})
  endif()
endforeach()
target_link_libraries(toolkit_libraries INTERFACE ${wx_libs} png_library)
target_compile_options(toolkit_libraries INTERFACE -include ${PROJECT_SOURCE_DIR}/launcher/platform/windows_first.hpp)
