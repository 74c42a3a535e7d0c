# The layers' includes run one way: importer/ builds on plugin/ (its state,
# its status texts) and abi/; plugin/ and abi/ include nothing of the
# importer's, and abi/ nothing of the plugin's. Inside importer/ the rooms
# keep to their own: nothing includes the session (the files at the top of
# importer/), the process room nothing of the clip or the command rooms,
# the command room nothing of the process room, the clip room nothing of
# the others, and inside the clip room the codec readers nothing of the
# container readers, the bytes nothing of either (importer/README.md).
#   cmake -DSOURCE=<project root> -P check_include_direction.cmake
# Every file under a layer or room is read, at any depth and of any type
# (the resource script is preprocessed too). An include is judged by where
# it lands, not by how it is spelled: its path is resolved from the
# including file's folder and from the project root (the build's include
# root), and compared without regard to case, since Windows opens files
# that way.
cmake_minimum_required(VERSION 3.20)

# What each folder may not reach: a folder (and all below it), or
# "FOLDER/*", the files directly in it. A file obeys every folder it lies
# in, so importer/clip/codecs/ keeps the clip room's rules as well.
set(session importer/*)
set(layers abi plugin importer/text importer/frames importer/clip importer/clip/bytes importer/clip/codecs
    importer/command importer/process)
set(above_abi importer plugin)
set(above_plugin importer)
set(above_importer/text ${session} importer/clip importer/command importer/process importer/frames)
set(above_importer/frames ${session} importer/clip importer/command importer/process)
set(above_importer/clip ${session} importer/command importer/process importer/frames)
set(above_importer/clip/bytes importer/clip/containers importer/clip/codecs)
set(above_importer/clip/codecs importer/clip/containers)
set(above_importer/command ${session} importer/process importer/frames)
set(above_importer/process ${session} importer/clip importer/command importer/frames)

cmake_path(ABSOLUTE_PATH SOURCE NORMALIZE OUTPUT_VARIABLE root)
string(REGEX REPLACE "/+$" "" root "${root}")
string(TOLOWER "${root}" root_lower)

# Whitespace inside a directive: space, tab, vertical tab, form feed.
string(ASCII 11 12 vt_ff)
set(ws "[ \t${vt_ff}]")
# Stand-ins for what a CMake list would take for its own (";" and brackets)
# and for backslashes, so a line that ends in one is not read as an escaped
# separator.
string(ASCII 1 2 3 4 stand_ins)
string(SUBSTRING "${stand_ins}" 0 1 semicolon)
string(SUBSTRING "${stand_ins}" 1 1 open_bracket)
string(SUBSTRING "${stand_ins}" 2 1 close_bracket)
string(SUBSTRING "${stand_ins}" 3 1 backslash)

function(check_directive file number text)
  # A block comment counts as a space, even between "#" and "include".
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " line "${text}")
  # "%:" is "#"; C++20 also brings in a header with "import" alone.
  if(line MATCHES "^${ws}*(#|%:)${ws}*(include_next|include|import)(.*)$")
    set(rest "${CMAKE_MATCH_3}")
    if(NOT rest MATCHES "^(${ws}|[\"<]|$)")
      return()  # a longer word, not one of these directives
    endif()
    set(literal_only FALSE)
  elseif(line MATCHES "^${ws}*(export${ws}+)?import${ws}*([\"<].*)$")
    set(rest "${CMAKE_MATCH_2}")
    set(literal_only TRUE)
  else()
    return()
  endif()
  string(REGEX REPLACE "^${ws}+" "" rest "${rest}")
  if(rest MATCHES "^\"([^\"]*)\"")
    set(path "${CMAKE_MATCH_1}")
  elseif(rest MATCHES "^<([^>]*)>")
    set(path "${CMAKE_MATCH_1}")
  else()
    if(NOT literal_only)
      message(SEND_ERROR "${file}:${number}: ${text}\n"
        "  names no quoted or angled path (a macro?), so where it leads cannot be checked")
    endif()
    return()
  endif()
  string(STRIP "${path}" path)
  string(REPLACE "\\" "/" path "${path}")
  # Windows drops trailing dots and spaces from each name in a path.
  string(REGEX REPLACE "([^/. ])[. ]+(/|$)" "\\1\\2" path "${path}")
  cmake_path(GET file PARENT_PATH folder)
  foreach(base IN ITEMS "${folder}" "${root}")
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${base}" NORMALIZE OUTPUT_VARIABLE lands)
    string(TOLOWER "${lands}/" lands_lower)
    foreach(above IN LISTS ARGN)
      if(above MATCHES "^(.*)/\\*$")
        # The files directly in the folder, not those of its subfolders.
        set(folder "${root_lower}/${CMAKE_MATCH_1}/")
        string(FIND "${lands_lower}" "${folder}" at)
        if(at EQUAL 0)
          string(LENGTH "${folder}" skip)
          string(SUBSTRING "${lands_lower}" ${skip} -1 below)
          if(below MATCHES "^[^/]+/$")
            message(SEND_ERROR "${file}:${number}: ${text}\n"
              "  reaches into the top of ${CMAKE_MATCH_1}/ (${lands})")
            return()
          endif()
        endif()
        continue()
      endif()
      string(FIND "${lands_lower}" "${root_lower}/${above}/" at)
      if(at EQUAL 0)
        message(SEND_ERROR "${file}:${number}: ${text}\n"
          "  reaches into ${above}/ (${lands})")
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

function(check_file file)
  file(READ "${file}" text)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REPLACE "\\" "${backslash}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  set(joined "")
  set(continued FALSE)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT continued)
      set(start ${number})
      set(joined "")
    endif()
    string(REGEX REPLACE "\r$" "" line "${line}")
    # A backslash at the end of a line splices the next one on, before
    # the preprocessor sees any directive.
    if(line MATCHES "${backslash}$")
      string(REGEX REPLACE "${backslash}$" "" line "${line}")
      string(APPEND joined "${line}")
      set(continued TRUE)
      continue()
    endif()
    string(APPEND joined "${line}")
    set(continued FALSE)
    if(NOT joined MATCHES "include|import")
      continue()
    endif()
    string(REPLACE "${semicolon}" ";" joined "${joined}")
    string(REPLACE "${open_bracket}" "[" joined "${joined}")
    string(REPLACE "${close_bracket}" "]" joined "${joined}")
    string(REPLACE "${backslash}" "\\" joined "${joined}")
    check_directive("${file}" ${start} "${joined}" ${ARGN})
  endforeach()
endfunction()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files "${root}/${layer}/*")
  foreach(file IN LISTS files)
    check_file("${file}" ${above_${layer}})
  endforeach()
endforeach()
