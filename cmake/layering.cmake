# The layering of the libraries under src/.
#
# Every file in a library's folder (sources, tests, headers, and any other
# .cpp or .h there, sub-folders included unless they are a library of their
# own) may include, with quotes, only headers of its own library and of the
# libraries its qelo_library() call USES directly, spelled from the
# library's path ("platform/fs.h"), never relatively ("../platform/fs.h",
# "fs.h"). What a used library uses in turn does not count: the compiler
# sees it (a header passes its own includes on), but a file that needs it
# names it in its own USES. Angle includes, and quoted ones that name no
# file under src/ (generated or third-party headers), are not ours to
# check; nor are the files outside the library folders (src/*.cpp, the
# program's start-up, sees every folder; standin/, bench/ and fuzz/ link
# the whole program). The scan is textual: an #include in a comment block
# or under #if 0 counts too.
#
# Included from the top-level CMakeLists.txt, this file gives qelo_library()
# qelo_layering_add() to record each library, checks the whole tree once
# the configure has read every folder, and adds a build step
# (qelo_layering) that checks again, before anything compiles, whenever a
# file of src/ changes; run with cmake -P, it is that build step. (A build
# step rather than making every file a configure dependency, which would
# regenerate the build files on each edit.) A file created since the last
# configure is checked whenever the step runs, but does not start it.
#
# A break reads like a compiler's diagnostic:
#   src/core/log.cpp:3 includes mcp/session.h; core may use: core
#   src/mcp/session.cpp:16 includes ../platform/fs.h: include by the library's path (platform/fs.h), not relatively

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

# Known breaks the tree still has, each "<file>|<include>", accepted until
# the file is fixed (an entry that no longer matches anything is reported).
# None today.
set(QELO_LAYERING_ACCEPTED)

# _qelo_layering_check(<source dir> <data file> <result var>): checks every
# library recorded in the data file; sets <result var> to the breaks, one
# per line (empty when there are none).
function(_qelo_layering_check top data result)
  include(${data})
  set(src ${top}/src)
  foreach(lib IN LISTS QELO_LAYERING_LIBRARIES)
    set(folder ${QELO_LAYERING_FOLDER_${lib}})
    set("owner_${folder}" ${lib})
    set(may ${folder})
    set("ok_${lib}_${lib}" TRUE)
    foreach(used IN LISTS QELO_LAYERING_USES_${lib})
      list(APPEND may ${QELO_LAYERING_FOLDER_${used}})
      set("ok_${lib}_${used}" TRUE)
    endforeach()
    list(JOIN may " " "may_${lib}")
    # The includes plainly fine (a header straight in a folder the library
    # may use), dropped in one go; the rest are looked at one by one.
    list(TRANSFORM may REPLACE "([][+.*()^$?|\\])" "\\\\\\1")
    list(JOIN may "|" alternatives)
    set("fine_${lib}" "^[ \t]*#[ \t]*include[ \t]*\"(${alternatives})/[^/\"]*\"")
  endforeach()

  set(breaks "")
  set(accepted_seen "")
  string(ASCII 1 semicolon)
  file(GLOB_RECURSE files RELATIVE ${src} ${src}/*.cpp ${src}/*.h)
  foreach(file IN LISTS files)
    # The library a file belongs to: the deepest library folder holding it.
    get_filename_component(file_dir ${file} DIRECTORY)
    set(dir ${file_dir})
    set(lib "")
    while(dir)
      if(DEFINED "owner_${dir}")
        set(lib ${owner_${dir}})
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT lib)
      continue()
    endif()

    file(STRINGS "${src}/${file}" lines ENCODING UTF-8
      REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    list(FILTER lines EXCLUDE REGEX "${fine_${lib}}")
    # Each break as three entries: the line (its semicolons swapped out),
    # the include, and "use" or the path it should have been spelled by.
    set(found "")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "\"([^\"]*)\"")
        continue()
      endif()
      set(path "${CMAKE_MATCH_1}")
      set(why "")
      if(path MATCHES "(^|/)\\.\\.?/")
        # Name the header it reaches, looked for as the compiler does:
        # beside the file, then from the include roots (src/).
        set(why "${QELO_LAYERING_FOLDER_${lib}}/...")
        foreach(base "${src}/${file_dir}" "${src}")
          get_filename_component(target "${path}" ABSOLUTE BASE_DIR "${base}")
          if(EXISTS "${target}")
            file(RELATIVE_PATH spelled "${src}" "${target}")
            if(NOT spelled MATCHES "^\\.\\./")
              set(why "${spelled}")
            endif()
            break()
          endif()
        endforeach()
      else()
        get_filename_component(dir "${path}" DIRECTORY)
        set(owner "")
        while(dir)
          if(DEFINED "owner_${dir}")
            set(owner "${owner_${dir}}")
            break()
          endif()
          get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
        if(owner)
          if(NOT ok_${lib}_${owner})
            set(why use)
          endif()
        elseif(EXISTS "${src}/${file_dir}/${path}")
          # Found beside the file, where the compiler looks first.
          set(why "${file_dir}/${path}")
        elseif(EXISTS "${src}/${path}")
          # A file of src/ outside every library (the program's start-up).
          set(why use)
        endif()
      endif()
      if(NOT why)
        continue()
      endif()
      if("src/${file}|${path}" IN_LIST QELO_LAYERING_ACCEPTED)
        list(APPEND accepted_seen "src/${file}|${path}")
        continue()
      endif()
      string(REPLACE ";" "${semicolon}" line "${line}")
      list(APPEND found "${line}" "${path}" "${why}")
    endforeach()

    # Line numbers only for the files that break the rule: count the lines
    # before each offending include, in the order the file has them.
    if(found)
      file(READ "${src}/${file}" rest)
      set(number 1)
      list(LENGTH found count)
      math(EXPR last "${count} - 1")
      foreach(i RANGE 0 ${last} 3)
        math(EXPR j "${i} + 1")
        math(EXPR k "${i} + 2")
        list(GET found ${i} line)
        list(GET found ${j} path)
        list(GET found ${k} why)
        string(REPLACE "${semicolon}" ";" line "${line}")
        string(FIND "${rest}" "${line}" at)
        if(at LESS 0)
          set(at_line "?")
        else()
          string(SUBSTRING "${rest}" 0 ${at} before)
          string(REGEX MATCHALL "\n" newlines "${before}")
          list(LENGTH newlines n)
          math(EXPR number "${number} + ${n}")
          set(at_line ${number})
          string(LENGTH "${line}" length)
          math(EXPR at "${at} + ${length}")
          string(SUBSTRING "${rest}" ${at} -1 rest)
        endif()
        if(why STREQUAL "use")
          string(APPEND breaks "src/${file}:${at_line} includes ${path}; "
            "${lib} may use: ${may_${lib}}\n")
        else()
          string(APPEND breaks "src/${file}:${at_line} includes ${path}: "
            "include by the library's path (${why}), not relatively\n")
        endif()
      endforeach()
    endif()
  endforeach()

  foreach(entry IN LISTS QELO_LAYERING_ACCEPTED)
    if(NOT entry IN_LIST accepted_seen)
      message(WARNING "cmake/layering.cmake accepts ${entry}, which is no "
        "longer there: remove it from QELO_LAYERING_ACCEPTED.")
    endif()
  endforeach()
  set(${result} "${breaks}" PARENT_SCOPE)
endfunction()

function(_qelo_layering_report breaks)
  string(STRIP "${breaks}" breaks)
  # NOTICE prints the lines as they are (FATAL_ERROR would reflow them).
  message(NOTICE "${breaks}")
  message(FATAL_ERROR "The includes above break the layering of src/: a "
    "library includes its own headers and those of the libraries it USES "
    "(its CMakeLists.txt), by their path from src/. See cmake/layering.cmake.")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  # The build step: cmake -DQELO_SOURCE_DIR=... -DQELO_LAYERING_DATA=... -P
  _qelo_layering_check(${QELO_SOURCE_DIR} ${QELO_LAYERING_DATA} breaks)
  if(breaks)
    _qelo_layering_report("${breaks}")
  endif()
  return()
endif()

set(QELO_LAYERING_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(QELO_LAYERING_DATA ${PROJECT_BINARY_DIR}/layering/libraries.cmake)
set(QELO_LAYERING_STAMP ${PROJECT_BINARY_DIR}/layering/checked.stamp)
add_custom_target(qelo_layering DEPENDS ${QELO_LAYERING_STAMP})

# qelo_layering_add(<name> <folder> <used libraries>...): records a library
# (from qelo_library) and makes its compiling wait for the check.
function(qelo_layering_add name folder)
  set_property(GLOBAL APPEND PROPERTY QELO_LAYERING_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY QELO_LAYERING_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY QELO_LAYERING_USES_${name} ${ARGN})
  add_dependencies(qelo_${name} qelo_layering)
endfunction()

# Once every folder is read: writes down the libraries for the build step,
# checks the tree, and has the build step run again when a file changes.
function(_qelo_layering_finish)
  get_property(libs GLOBAL PROPERTY QELO_LAYERING_LIBRARIES)
  set(data "set(QELO_LAYERING_LIBRARIES \"${libs}\")\n")
  foreach(lib IN LISTS libs)
    get_property(folder GLOBAL PROPERTY QELO_LAYERING_FOLDER_${lib})
    get_property(uses GLOBAL PROPERTY QELO_LAYERING_USES_${lib})
    string(APPEND data "set(QELO_LAYERING_FOLDER_${lib} \"${folder}\")\n"
      "set(QELO_LAYERING_USES_${lib} \"${uses}\")\n")
  endforeach()
  # Written only when it changes, so a configure alone does not make the
  # build step run again.
  file(CONFIGURE OUTPUT ${QELO_LAYERING_DATA} CONTENT "${data}" @ONLY)

  _qelo_layering_check(${PROJECT_SOURCE_DIR} ${QELO_LAYERING_DATA} breaks)
  if(breaks)
    _qelo_layering_report("${breaks}")
  endif()

  file(GLOB_RECURSE files ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  add_custom_command(OUTPUT ${QELO_LAYERING_STAMP}
    COMMAND ${CMAKE_COMMAND} -DQELO_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DQELO_LAYERING_DATA=${QELO_LAYERING_DATA} -P ${QELO_LAYERING_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${QELO_LAYERING_STAMP}
    DEPENDS ${files} ${QELO_LAYERING_DATA} ${QELO_LAYERING_SCRIPT}
    COMMENT "Checking the includes of src/ against the libraries' USES"
    VERBATIM)
endfunction()
cmake_language(DEFER CALL _qelo_layering_finish)
