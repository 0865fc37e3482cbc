# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# quorvel_add_pytest(NAME name FILE file
#                    [VARIANT fixture value...] [LABELS label...] [LOCK resource]
#                    [TIMEOUT seconds] [SERIAL] [ARGS arg...] [ENVIRONMENT var=value...])
#
# Registers one pytest file of the outside-in suites (tests/pytest.ini,
# tests/conftest.py) as CTest tests: with VARIANT, one test NAME_<value>
# for each value, run with --<fixture>=<value> (the harness's variants:
# engine, web_server as --web-server, server; harness/fixtures/run.py);
# without, one test NAME. Each runs
# Debian's python3 -m pytest on FILE (relative to the calling folder) with
# ARGS, under ENVIRONMENT (the build's facts the file's fixtures read) and
# QUORVEL_FORM, the build's control table. Its scratch folders are
# <build folder>/pytest/<test name>, kept for a look after the run; its
# cases' outcomes, with each skip's reason, are in
# <build tree>/pytest-reports/<test name>.xml (JUnit), which
# tests/harness/skips.py lists at the end of ./test.sh. 77 means every
# test of it skipped; LOCK is a RESOURCE_LOCK, SERIAL is
# RUN_SERIAL, TIMEOUT is CTest's limit in seconds.

function(quorvel_add_pytest)
  cmake_parse_arguments(PARSE_ARGV 0 arg "SERIAL" "NAME;FILE;LOCK;TIMEOUT"
                        "VARIANT;LABELS;ARGS;ENVIRONMENT")
  if(NOT arg_NAME OR NOT arg_FILE OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorvel_add_pytest: NAME and FILE are needed; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  cmake_path(ABSOLUTE_PATH arg_FILE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "quorvel_add_pytest: ${file} does not exist")
  endif()
  set(values -)  # one test, with no variant
  if(arg_VARIANT)
    list(POP_FRONT arg_VARIANT fixture)
    string(REPLACE "_" "-" option ${fixture})
    set(values ${arg_VARIANT})
    if(NOT values)
      message(FATAL_ERROR "quorvel_add_pytest: VARIANT ${fixture} has no value")
    endif()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 180)
  endif()
  # pytest makes --basetemp itself, but not its parent.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/pytest)
  foreach(value IN LISTS values)
    if(NOT value STREQUAL "-")
      set(name ${arg_NAME}_${value})
      set(variant_option --${option}=${value})
    else()
      set(name ${arg_NAME})
      set(variant_option)
    endif()
    add_test(NAME ${name}
      COMMAND ${QUORVEL_SYSTEM_PYTHON3} -m pytest -c ${PROJECT_SOURCE_DIR}/tests/pytest.ini
              --rootdir=${PROJECT_SOURCE_DIR}/tests --basetemp=${CMAKE_CURRENT_BINARY_DIR}/pytest/${name}
              --junitxml=${PROJECT_BINARY_DIR}/pytest-reports/${name}.xml
              ${variant_option} ${arg_ARGS} ${file})
    set_tests_properties(${name} PROPERTIES
      TIMEOUT ${arg_TIMEOUT} SKIP_RETURN_CODE 77
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;QUORVEL_FORM=${QUORVEL_FORM_JSON};${arg_ENVIRONMENT}")
    if(arg_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    if(arg_LOCK)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${arg_LOCK})
    endif()
    if(arg_SERIAL)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
    endif()
  endforeach()
endfunction()
