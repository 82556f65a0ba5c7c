# The data-bound control stand-in for the hosted-control tests (gmecontrol.h), a component
# library of its own; registration.h registers it.
if(TARGET qxviewercontrol_tests)
  add_library(qxviewer_gmecontrol MODULE ${CMAKE_CURRENT_LIST_DIR}/gmecontrol.cpp)
  target_link_libraries(qxviewer_gmecontrol PRIVATE qxui qxutil)
  target_include_directories(qxviewer_gmecontrol PRIVATE ${PROJECT_SOURCE_DIR}/viewer)
  add_dependencies(qxviewercontrol_tests qxviewer_gmecontrol)
  target_compile_definitions(qxviewercontrol_tests PRIVATE QX_GME_CONTROL="$<TARGET_FILE:qxviewer_gmecontrol>")
endif()
