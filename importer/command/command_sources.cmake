# The sources that turn a clip and a host's request into FFmpeg's command:
# the command room (this folder) and the clip room it reads (../clip/:
# the clip's bytes, its container and codec readers, what they decide).
# The library builds them, and so do the benchmark's tools (bench/,
# bench/windows/), which run the very command the plug-in would run for a
# clip: a file added here reaches all three.
#
#   ffmpeg_import_command_sources(VARIABLE)   the sources, as full paths
set(ffmpeg_import_command_folder ${CMAKE_CURRENT_LIST_DIR})

function(ffmpeg_import_command_sources variable)
  set(command ${ffmpeg_import_command_folder})
  set(clip ${ffmpeg_import_command_folder}/../clip)
  set(sources
    ${command}/decoder_command.cpp
    ${command}/colour_conversion.cpp
    ${command}/highlight_roll_off.cpp
    ${clip}/inspect_clip.cpp
    ${clip}/frame_colour.cpp
    ${clip}/bytes/clip_bytes.cpp
    ${clip}/bytes/windows_path.cpp
    ${clip}/containers/gif_header.cpp
    ${clip}/containers/matroska_header.cpp
    ${clip}/containers/matroska_block.cpp
    ${clip}/containers/mp4_header.cpp
    ${clip}/containers/mp4_sample_entry.cpp
    ${clip}/containers/mp4_tracks.cpp
    ${clip}/codecs/codec_configuration.cpp
    ${clip}/codecs/first_frame.cpp
    ${clip}/codecs/parameter_sets.cpp
    ${clip}/codecs/sei_messages.cpp
    ${clip}/codecs/av1_obus.cpp
    ${clip}/codecs/vp9_frame_header.cpp
    ${clip}/codecs/bit_reader.cpp
    ${clip}/codecs/vui_colour.cpp
    ${clip}/codecs/h264_parameters.cpp
    ${clip}/codecs/hevc_parameters.cpp
    ${clip}/codecs/av1_sequence.cpp
    ${clip}/codecs/vp9_config.cpp)
  if(WIN32)
    list(APPEND sources ${clip}/bytes/clip_file_win32.cpp)
  else()
    list(APPEND sources ${clip}/bytes/clip_file_posix.cpp)
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
