// The one translation unit that holds stb_image_write's implementation.
// It is third-party code, compiled with its own warning options (see
// CMakeLists.txt).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
