# Plants one file in a fake project tree and runs the include-direction
# check on it: each way of reaching into a layer above must fail the check,
# naming the planted file, and the clean controls must pass it, so a check
# that fails on everything does not pass here.
#   cmake -DCHECK=<check_include_direction.cmake> -DWORK=<scratch folder>
#         -P check_include_direction_planted.cmake
cmake_minimum_required(VERSION 3.20)

# In the planted text {TAB} is a tab, {NL} a line break and {ROOT} the fake
# tree's root.
function(planted expect name path text)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/abi" "${WORK}/plugin" "${WORK}/importer")
  string(REPLACE "{TAB}" "\t" text "${text}")
  string(REPLACE "{NL}" "\n" text "${text}")
  string(REPLACE "{ROOT}" "${WORK}" text "${text}")
  file(WRITE "${WORK}/${path}" "${text}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${WORK}" -P "${CHECK}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "fails")
    # Failing is not enough: it must be the planted file that is reported,
    # not the check tripping over the tree.
    string(FIND "${out}" "${WORK}/${path}" named)
    if(rc EQUAL 0 OR named EQUAL -1)
      message(SEND_ERROR "missed ${name}: ${path} with\n${text}\ncheck said (exit ${rc}):\n${out}")
    else()
      message(STATUS "caught ${name}")
    endif()
  else()
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "clean ${name} failed: ${path} with\n${text}\ncheck said (exit ${rc}):\n${out}")
    else()
      message(STATUS "passed clean ${name}")
    endif()
  endif()
endfunction()

#       expect  name               planted file       text
planted(fails  subfolder          plugin/sub/x.h     [=[#include "importer/x.h"]=])
planted(fails  angled             plugin/x.h         [=[#include <importer/x.h>]=])
planted(fails  spaces             plugin/x.h         [=[  #   include   "importer/x.h"]=])
planted(fails  tabs               plugin/x.h         [=[{TAB}#{TAB}include{TAB}<importer/x.h>]=])
planted(fails  no_space           plugin/x.h         [=[#include"importer/x.h"]=])
planted(fails  digraph            plugin/x.h         [=[%:include "importer/x.h"]=])
planted(fails  digraph_spaced     plugin/x.h         [=[ %: include <importer/x.h>]=])
planted(fails  include_next       plugin/x.h         [=[#include_next <importer/x.h>]=])
planted(fails  import             plugin/x.h         [=[#import "importer/x.h"]=])
planted(fails  header_unit        plugin/x.h         [=[export import <importer/x.h>;]=])
planted(fails  parent             plugin/x.h         [=[#include "../importer/x.h"]=])
planted(fails  grandparent        plugin/sub/x.h     [=[#include "../../importer/x.h"]=])
planted(fails  dot_parent         plugin/x.h         [=[#include "./../importer/x.h"]=])
planted(fails  double_slash       plugin/x.h         [=[#include "..//importer/x.h"]=])
planted(fails  via_own_layer      plugin/x.h         [=[#include "plugin/../importer/x.h"]=])
planted(fails  backslashes        plugin/x.h         [=[#include "..\importer\x.h"]=])
planted(fails  capitalised        plugin/x.h         [=[#include "Importer/x.h"]=])
planted(fails  upper_relative     plugin/sub/x.h     [=[#include <..\..\IMPORTER\x.h>]=])
planted(fails  trailing_dot       plugin/x.h         [=[#include "importer./x.h"]=])
planted(fails  absolute           plugin/x.h         [=[#include "{ROOT}/importer/x.h"]=])
planted(fails  comment_inside     plugin/x.h         [=[#/* why */include "importer/x.h"]=])
planted(fails  comment_before     plugin/x.h         [=[/* why */ #include "importer/x.h"]=])
planted(fails  spliced            plugin/x.h         [=[#inc\{NL}lude "impor\{NL}ter/x.h"]=])
planted(fails  after_bracket      plugin/x.h         [=[int a[2]; // [{NL}#include "importer/x.h"]=])
planted(fails  macro              plugin/x.h         [=[#include SOME_HEADER]=])
planted(fails  abi_to_plugin      abi/x.h            [=[#include "plugin/plugin_state.h"]=])
planted(fails  abi_to_importer    abi/sub/x.h        [=[#include "../../importer/x.h"]=])
planted(passes own_and_system     plugin/sub/x.h     [=[#include "plugin/plugin_state.h"{NL}#include <cstdint>{NL}import std;]=])
planted(passes downward           importer/x.cpp     [=[#include "plugin/y.h"{NL}#include "../abi/plugin_abi.h"{NL}#include SOME_HEADER]=])
planted(passes lookalikes         plugin/x.h         [=[#include "../abi/plugin_abi.h"{NL}#include "importers/x.h"{NL}// #include "importer/x.h"{NL}/* #include "importer/x.h" */]=])
file(REMOVE_RECURSE "${WORK}")
