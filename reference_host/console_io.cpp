/*
 * Picks each platform's calls: the Windows C runtime's _isatty and _setmode, or POSIX isatty,
 * where binary mode needs nothing because streams never translate line ends.
 */
#include "reference_host/console_io.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace import_clip {

#ifdef _WIN32
bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void use_binary_mode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }
#else
bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
void use_binary_mode(std::FILE*) {}
#endif

}  // namespace import_clip
