# What `cmake --install` puts under the prefix, and the version every library and tool answers.
#
#   lib/libpellin.so.1, libmultipellin.so.1    the driver and the port sharing server (soname:
#                                              major version)
#   lib/libqx<layer>.so.1                      the platform layers they need (public: the port
#                                              sharing server's interfaces are component ones)
#   lib/liborvaneview.so.1, libpellinx.so.1,   the viewer control, the control module, the chart
#   libVistrel90a.so.1, libdurnok.so.1,        library, the version checker and the tag browser,
#   libqxtagbrowse.so.1                        with their language bundles beside them
#   lib/libqx{ui,gdi,...}.so.1                 the layers those stand on (no headers: private)
#   include/pellin.h                           the driver's C API
#   include/quorix/<layer>/*.h, multipellin.h  the public layers' and the server's C++ headers
#   lib/pkgconfig/pellin.pc, multipellin.pc
#   lib/cmake/Quorix/                          Quorix::pellin, Quorix::multipellin, Quorix::qx<layer>
#   bin/qxhost, qxform, qxregsvr, qxreg,       the container, the form tool, the registration and
#   unitsim, tagbrowse                         store tools, the simulated unit, the tag browser
#                                              (and its bundle)
#
# Libraries find each other beside themselves (RUNPATH $ORIGIN) and programs find them in
# ../lib, so an installed tree works wherever it is put. docs/build.md tells the why.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

configure_file(${PROJECT_SOURCE_DIR}/cmake/install/qxversion.h.in ${PROJECT_BINARY_DIR}/generated/qxversion.h @ONLY)

# The platform layers the public libraries link. A layer that a public library comes to need
# joins this list.
set(QX_PUBLIC_LAYERS base kernel registry io com archive telephony)
set(QX_INSTALLED_LAYER_TARGETS ${QX_PUBLIC_LAYERS})
list(TRANSFORM QX_INSTALLED_LAYER_TARGETS PREPEND qx)
# The layers only the modules and the tools link: installed for them to run, without headers or
# CMake targets, since nothing outside builds on them.
set(QX_PRIVATE_LAYER_TARGETS qxui qxgdi qxscript qxhttp qxgridctl qxchartctl)
# The component libraries qxregsvr registers, and the chart library the control module links.
set(QX_MODULE_TARGETS orvaneview pellinx Vistrel90a durnok qxtagbrowse)

# Every library answers the project's version: the data symbol qx_version_<target>, a
# NUL-terminated text such as "1.0.0"; the driver answers PellinGetVersion instead, since its
# library exports exactly the API its header declares.
function(qx_stamp_version target)
  set(source ${PROJECT_BINARY_DIR}/generated/version_${target}.c)
  file(CONFIGURE OUTPUT ${source} CONTENT
    "/* Generated: the version this library was built as. */\n__attribute__((visibility(\"default\"))) const char qx_version_${target}[] = \"@PROJECT_VERSION@\";\n"
    @ONLY)
  target_sources(${target} PRIVATE ${source})
  set_property(TARGET ${target} PROPERTY QX_VERSION_STAMPED ON)
endfunction()

# qx_bundle(<source> <name> LIBRARY|RUNTIME): a language bundle read beside its module (a
# library, or a program), copied there in the build tree and installed there too.
function(qx_bundle source name kind)
  if(kind STREQUAL "LIBRARY")
    set(buildDir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
    set(installDir ${CMAKE_INSTALL_LIBDIR})
  else()
    set(buildDir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    set(installDir ${CMAKE_INSTALL_BINDIR})
  endif()
  configure_file(${source} ${buildDir}/${name} COPYONLY)
  install(FILES ${source} DESTINATION ${installDir} RENAME ${name})
endfunction()

# A library of the installed tree: versioned soname, its own version symbol (once; the driver
# answers PellinGetVersion), found beside its dependencies.
function(qx_version_library target)
  get_target_property(stamped ${target} QX_VERSION_STAMPED)
  if(NOT stamped AND NOT target STREQUAL "pellin")
    qx_stamp_version(${target})
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A library for programs to build on: include directories that name the installed headers once
# installed, and a target of the CMake package.
function(qx_install_library target includeDir)
  qx_version_library(${target})
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(dirs)
    set(wrapped "")
    foreach(dir ${dirs})
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    endforeach()
    list(APPEND wrapped "$<INSTALL_INTERFACE:${includeDir}>")
    set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
  endif()
  install(TARGETS ${target} EXPORT QuorixTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# qx_tool(target [INSTALL]): a program of ours answers --version (qxversion.h; the build checks
# it); with INSTALL it is also installed (its libraries must be installed ones).
function(qx_tool target)
  cmake_parse_arguments(T "INSTALL" "" "" ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  set_property(GLOBAL APPEND PROPERTY QX_TOOLS ${target})
  if(T_INSTALL)
    set_property(GLOBAL APPEND PROPERTY QX_INSTALLED_TOOLS ${target})
  endif()
endfunction()

# A program of the installed tree: answers --version (qxversion.h) and finds the libraries.
function(qx_install_tool target)
  file(RELATIVE_PATH toLib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${toLib}")
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Called once, after every folder was added.
function(qx_install_all)
  foreach(layer ${QX_PUBLIC_LAYERS})
    qx_install_library(qx${layer} ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${layer}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix/${layer}
      FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE PATTERN "testing" EXCLUDE PATTERN "fuzz" EXCLUDE)
  endforeach()
  # The modules and the layers they alone stand on: neither headers nor a CMake target.
  foreach(target ${QX_PRIVATE_LAYER_TARGETS} ${QX_MODULE_TARGETS})
    if(TARGET ${target})
      qx_version_library(${target})
      install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
  endforeach()
  qx_install_library(pellin ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/driver/include/pellin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  qx_install_library(multipellin ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
  # The C++ headers use C++20 (concepts): a client of the CMake targets gets the standard with
  # them, whatever it chose itself; multipellin.pc says it in its Cflags.
  foreach(target multipellin ${QX_INSTALLED_LAYER_TARGETS})
    target_compile_features(${target} INTERFACE cxx_std_20)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/portshare/multipellin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
  get_property(tools GLOBAL PROPERTY QX_INSTALLED_TOOLS)
  foreach(tool ${tools})
    qx_install_tool(${tool})
  endforeach()

  # pkg-config files that find the prefix from where they lie.
  file(RELATIVE_PATH QX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" QX_PC_TO_PREFIX "${QX_PC_TO_PREFIX}")
  foreach(pc pellin multipellin)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/install/${pc}.pc.in ${PROJECT_BINARY_DIR}/generated/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/generated/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()

  set(packageDir ${CMAKE_INSTALL_LIBDIR}/cmake/Quorix)
  install(EXPORT QuorixTargets NAMESPACE Quorix:: DESTINATION ${packageDir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/QuorixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/generated/QuorixConfig.cmake INSTALL_DESTINATION ${packageDir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/QuorixConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/generated/QuorixConfig.cmake
    ${PROJECT_BINARY_DIR}/generated/QuorixConfigVersion.cmake DESTINATION ${packageDir})
endfunction()
