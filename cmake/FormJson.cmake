# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# form.json in the build tree: the control table, the bindings, the
# announcements and the core's messages, written by make_form_json
# (web/make_form_json.cpp), a program of the build machine; the tests of
# the desktop and Windows windows read the table from it (QUORVEL_FORM_JSON).
# The web build makes it beside make_page instead (web/CMakeLists.txt).
set(QUORVEL_FORM_JSON ${PROJECT_BINARY_DIR}/form.json)
if(CMAKE_CROSSCOMPILING)
  # Built for the build machine by its own compiler, from the page tools'
  # project (web/host/), that one program alone.
  include(ExternalProject)
  set(form_tools ${PROJECT_BINARY_DIR}/form-tools)
  ExternalProject_Add(host_form_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/web/host
    BINARY_DIR ${form_tools}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=${QUORVEL_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${form_tools} --target make_form_json
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${form_tools}/make_form_json
    USES_TERMINAL_BUILD ON)
  set(make_form_json ${form_tools}/make_form_json)
  set(make_form_json_depends host_form_tools ${make_form_json})
else()
  add_executable(make_form_json ${PROJECT_SOURCE_DIR}/web/make_form_json.cpp)
  target_link_libraries(make_form_json PRIVATE quorvel::form quorvel_warnings)
  set(make_form_json $<TARGET_FILE:make_form_json>)
  set(make_form_json_depends make_form_json)
endif()
add_custom_command(OUTPUT ${QUORVEL_FORM_JSON}
  COMMAND ${make_form_json} ${QUORVEL_FORM_JSON}
  DEPENDS ${make_form_json_depends}
  COMMENT "Writing the control table for the tests (form.json)"
  VERBATIM)
add_custom_target(form_json ALL DEPENDS ${QUORVEL_FORM_JSON})
