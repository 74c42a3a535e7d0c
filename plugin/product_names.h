/* product_names.h - the names the plug-in shows: in PluginInfo and in the
 * Windows version resource. Plain C preprocessor only: the resource
 * compiler reads it too. */
#ifndef FFMPEG_IMPORT_PRODUCT_NAMES_H
#define FFMPEG_IMPORT_PRODUCT_NAMES_H

/* PluginInfo.name, the importer's name shown to the user. */
#define FFMPEG_IMPORT_DISPLAY_NAME "Video (ffmpeg)"
#define FFMPEG_IMPORT_FILE_DESCRIPTION "Video (ffmpeg) import plug-in"
#define FFMPEG_IMPORT_PRODUCT_NAME "ffmpeg_import"
#define FFMPEG_IMPORT_FILE_NAME "ffmpeg_import.dll"
#define FFMPEG_IMPORT_COPYRIGHT "Copyright (c) 2026 The ffmpeg_import developers"

#endif
