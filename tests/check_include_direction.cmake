# The layers' includes run one way: importer/ builds on plugin/ (its state,
# its status texts) and abi/; plugin/ and abi/ include nothing of the
# importer's, and abi/ nothing of the plugin's.
#   cmake -DSOURCE=<project root> -P check_include_direction.cmake
foreach(rule "plugin:importer" "abi:importer" "abi:plugin")
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 above)
  file(GLOB files "${SOURCE}/${layer}/*")
  foreach(file ${files})
    file(STRINGS "${file}" upward REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${above}/")
    if(upward)
      message(SEND_ERROR "${file} includes from ${above}/: ${upward}")
    endif()
  endforeach()
endforeach()
