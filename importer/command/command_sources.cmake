# The sources that turn a clip and a host's request into FFmpeg's command:
# the command builder and the clip header readers (one per container, over
# a bounded window of the clip's bytes, clip_header/). The library builds
# them, and so do the benchmark's tools (bench/, bench/windows/), which run
# the very command the plug-in would run for a clip: a file added here
# reaches all three.
#
#   ffmpeg_import_command_sources(VARIABLE)   the sources, as full paths
set(ffmpeg_import_importer_folder ${CMAKE_CURRENT_LIST_DIR})

function(ffmpeg_import_command_sources variable)
  set(folder ${ffmpeg_import_importer_folder})
  set(sources
    ${folder}/decoder_command.cpp
    ${folder}/colour_conversion.cpp
    ${folder}/highlight_roll_off.cpp
    ${folder}/clip_header/clip_bytes.cpp
    ${folder}/clip_header/gif_header.cpp
    ${folder}/clip_header/matroska_header.cpp
    ${folder}/clip_header/matroska_block.cpp
    ${folder}/clip_header/mp4_header.cpp
    ${folder}/clip_header/mp4_sample_entry.cpp
    ${folder}/clip_header/frame_colour.cpp
    ${folder}/clip_header/codec_configuration.cpp
    ${folder}/clip_header/bit_reader.cpp
    ${folder}/clip_header/vui_colour.cpp
    ${folder}/clip_header/h264_parameters.cpp
    ${folder}/clip_header/hevc_parameters.cpp
    ${folder}/clip_header/av1_sequence.cpp
    ${folder}/clip_header/vp9_config.cpp
    ${folder}/clip_header/windows_path.cpp
    ${folder}/clip_header/inspect_clip.cpp)
  if(WIN32)
    list(APPEND sources ${folder}/clip_header/clip_file_win32.cpp)
  else()
    list(APPEND sources ${folder}/clip_header/clip_file_posix.cpp)
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
