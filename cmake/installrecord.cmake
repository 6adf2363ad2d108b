# The record of an install: what `cmake --install` put below its prefix, written into the prefix
# (share/korvex6-data/installed-files.txt) for scripts/uninstall.sh, which removes exactly that.
# build/install_manifest.txt is no such record: every install to any prefix writes it anew.
#
# The install script includes this file twice. First (KORVEX_RECORD_PHASE "begin"), before anything
# is installed: it notes which of the shared folders the install writes into (and of the folders
# above them, up to the prefix itself) are not there yet. Last ("end"): it writes the record from
# the files installed meanwhile (CMAKE_INSTALL_MANIFEST_FILES).
#
# The record is text: the line "korvex-install-record 1", then one path a line, relative to the
# prefix: each file the install wrote, and, ending in "/", each folder it made ("./" for the prefix
# itself), which the uninstall removes once it is empty. The program's own folders
# (KORVEX_RECORD_OWN) count as made by the install whether they were there or not. A record already
# in the prefix (an earlier install there) is merged in: its files still there and its folders stay
# recorded, so that an uninstall also removes what an earlier version installed and this one no
# longer does.
#
# Set by the caller: KORVEX_RECORD_PHASE, KORVEX_RECORD_FILE (the record, relative to the prefix),
# KORVEX_RECORD_OWN and KORVEX_RECORD_SHARED (folders relative to the prefix).

# The install script runs with no policies set; these hold for this file alone (include's policy
# scope).
cmake_policy(VERSION 3.25)

set(_kvr_header "korvex-install-record 1")
# The prefix as the installed files' paths start with it ($DESTDIR in front, as CMake puts it).
set(_kvr_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" _kvr_root "${_kvr_root}")
if(_kvr_root STREQUAL "/")
  set(_kvr_start "/")
else()
  set(_kvr_start "${_kvr_root}/")
endif()

if(KORVEX_RECORD_PHASE STREQUAL "begin")
  set(KORVEX_RECORD_ABSENT)
  if(NOT IS_DIRECTORY "${_kvr_root}")
    list(APPEND KORVEX_RECORD_ABSENT ".")
  endif()
  foreach(_kvr_folder IN LISTS KORVEX_RECORD_SHARED KORVEX_RECORD_OWN)
    while(NOT _kvr_folder STREQUAL "")
      if(NOT IS_DIRECTORY "${_kvr_start}${_kvr_folder}" AND NOT _kvr_folder IN_LIST KORVEX_RECORD_ABSENT)
        list(APPEND KORVEX_RECORD_ABSENT "${_kvr_folder}")
      endif()
      get_filename_component(_kvr_folder "${_kvr_folder}" DIRECTORY)
    endwhile()
  endforeach()
  return()
endif()

if(NOT KORVEX_RECORD_PHASE STREQUAL "end")
  message(FATAL_ERROR "installrecord.cmake: KORVEX_RECORD_PHASE is begin or end, not '${KORVEX_RECORD_PHASE}'")
endif()

set(_kvr_record "${_kvr_start}${KORVEX_RECORD_FILE}")
string(LENGTH "${_kvr_start}" _kvr_start_length)

# The files of this install, relative to the prefix. A name the record's lines can not hold, or one
# that is not where CMake says it put it (a ";" in a name splits it in CMake's list), stops the
# install rather than leave a file the uninstall would not know.
set(_kvr_files)
foreach(_kvr_path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(FIND "${_kvr_path}" "${_kvr_start}" _kvr_at)
  if(NOT _kvr_at EQUAL 0)
    message(FATAL_ERROR "Installed outside the prefix ${_kvr_root}, which its record can not hold: ${_kvr_path}")
  endif()
  if(_kvr_path MATCHES "[\n\r]")
    message(FATAL_ERROR "A file name with a line break can not be recorded: ${_kvr_path}")
  endif()
  if(NOT EXISTS "${_kvr_path}" AND NOT IS_SYMLINK "${_kvr_path}")
    message(FATAL_ERROR "Installed, but not there to be recorded: ${_kvr_path}")
  endif()
  string(SUBSTRING "${_kvr_path}" ${_kvr_start_length} -1 _kvr_relative)
  list(APPEND _kvr_files "${_kvr_relative}")
endforeach()
list(APPEND _kvr_files "${KORVEX_RECORD_FILE}")

# What an earlier record in the prefix holds.
set(_kvr_old_files)
set(_kvr_old_folders)
if(EXISTS "${_kvr_record}")
  file(READ "${_kvr_record}" _kvr_text)
  string(REPLACE "\n" ";" _kvr_lines "${_kvr_text}")
  list(POP_FRONT _kvr_lines _kvr_first)
  if(_kvr_first STREQUAL _kvr_header)
    foreach(_kvr_line IN LISTS _kvr_lines)
      if(_kvr_line MATCHES "/$")
        list(APPEND _kvr_old_folders "${_kvr_line}")
      elseif(NOT _kvr_line STREQUAL "" AND (EXISTS "${_kvr_start}${_kvr_line}" OR IS_SYMLINK "${_kvr_start}${_kvr_line}")
             AND NOT IS_DIRECTORY "${_kvr_start}${_kvr_line}")
        list(APPEND _kvr_old_files "${_kvr_line}")
      endif()
    endforeach()
  endif()
endif()
list(APPEND _kvr_files ${_kvr_old_files})
list(REMOVE_DUPLICATES _kvr_files)
list(SORT _kvr_files)

# The folders the files lie in, and those above them up to the prefix; of those, the ones the
# install made.
set(_kvr_folders)
foreach(_kvr_file IN LISTS _kvr_files)
  get_filename_component(_kvr_folder "${_kvr_file}" DIRECTORY)
  while(NOT _kvr_folder STREQUAL "" AND NOT "${_kvr_folder}/" IN_LIST _kvr_folders)
    list(APPEND _kvr_folders "${_kvr_folder}/")
    get_filename_component(_kvr_folder "${_kvr_folder}" DIRECTORY)
  endwhile()
endforeach()
set(_kvr_made)
foreach(_kvr_folder IN LISTS _kvr_folders)
  string(REGEX REPLACE "/$" "" _kvr_name "${_kvr_folder}")
  set(_kvr_own FALSE)
  foreach(_kvr_own_folder IN LISTS KORVEX_RECORD_OWN)
    string(FIND "${_kvr_name}/" "${_kvr_own_folder}/" _kvr_at)
    if(_kvr_at EQUAL 0)
      set(_kvr_own TRUE)
    endif()
  endforeach()
  if(_kvr_own OR _kvr_name IN_LIST KORVEX_RECORD_ABSENT OR _kvr_folder IN_LIST _kvr_old_folders)
    list(APPEND _kvr_made "${_kvr_folder}")
  endif()
endforeach()
if("." IN_LIST KORVEX_RECORD_ABSENT OR "./" IN_LIST _kvr_old_folders)
  list(APPEND _kvr_made "./")
endif()
list(SORT _kvr_made)

list(JOIN _kvr_files "\n" _kvr_file_lines)
list(JOIN _kvr_made "\n" _kvr_folder_lines)
if(_kvr_folder_lines STREQUAL "")
  set(_kvr_text "${_kvr_header}\n${_kvr_file_lines}\n")
else()
  set(_kvr_text "${_kvr_header}\n${_kvr_file_lines}\n${_kvr_folder_lines}\n")
endif()
message(STATUS "Installing: ${_kvr_record}")
file(WRITE "${_kvr_record}" "${_kvr_text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_kvr_record}")
