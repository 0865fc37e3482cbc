# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The site's source archive, quorvel-<version>.tar.xz, run at every build:
#   cmake -DOUT=dir/quorvel-<version>.tar.xz -DSOURCE_DIR=dir [-DGIVEN=file]
#         [-DGIT=git] -P source.cmake
# Without GIVEN, SOURCE_DIR is the top of a git checkout: OUT becomes what
# release/source-archive.sh makes of its HEAD commit, the same bytes as the
# release's source archive of that commit; a tree with changes that are not
# committed is built from other files than those, and a warning says so.
# With GIVEN, the source archive the tree was unpacked from (a build from a
# release's source, with no git): named as OUT, and each of its files the
# tree's, byte for byte (the tree may hold more: a build folder), or the
# step fails; OUT becomes a copy of it.
# OUT is written only when its bytes change, so that what is made of it (the
# notices' page, the site, the zip) is made again only then.
cmake_policy(VERSION 3.25)
get_filename_component(name "${OUT}" NAME)
string(REGEX REPLACE "\\.tar\\.xz$" "" folder "${name}")
set(partial "${OUT}.partial")
file(REMOVE_RECURSE "${partial}")

if(GIVEN)
  get_filename_component(given_name "${GIVEN}" NAME)
  if(NOT given_name STREQUAL name)
    message(FATAL_ERROR "source.cmake: the source archive ${GIVEN} is not named ${name}, as the "
                        "release's source archive of this version is")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${GIVEN}" DESTINATION "${partial}")
  if(NOT IS_DIRECTORY "${partial}/${folder}")
    message(FATAL_ERROR "source.cmake: ${GIVEN} holds no folder ${folder}/")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${partial}/${folder}"
       "${partial}/${folder}/*")
  set(differing "")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${SOURCE_DIR}/${file}")
      list(APPEND differing "${file} (not in the tree)")
      continue()
    endif()
    file(SHA256 "${partial}/${folder}/${file}" in_archive)
    file(SHA256 "${SOURCE_DIR}/${file}" in_tree)
    if(NOT in_archive STREQUAL in_tree)
      list(APPEND differing "${file}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${partial}")
  list(LENGTH files count)
  if(count EQUAL 0 OR differing)
    list(JOIN differing ", " differing)
    message(FATAL_ERROR "source.cmake: ${GIVEN} is not the source of this tree (${SOURCE_DIR}): "
                        "${count} files, and these differ: ${differing}. The site carries the "
                        "exact source of the page it serves.")
  endif()
  file(COPY_FILE "${GIVEN}" "${OUT}" ONLY_IF_DIFFERENT)
  return()
endif()

file(MAKE_DIRECTORY "${partial}")
execute_process(COMMAND "${SOURCE_DIR}/release/source-archive.sh" HEAD "${partial}/${name}"
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE_RECURSE "${partial}")
  message(FATAL_ERROR "source.cmake: release/source-archive.sh could not make the source archive "
                      "of ${SOURCE_DIR}'s HEAD")
endif()
file(COPY_FILE "${partial}/${name}" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${partial}")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain
  OUTPUT_VARIABLE changes RESULT_VARIABLE failed)
if(failed OR NOT changes STREQUAL "")
  message(WARNING "The tree has changes that are not committed: the site's ${name} is its HEAD "
                  "commit's, not the files this build is made of (a release is made of a "
                  "clean tree).")
endif()
