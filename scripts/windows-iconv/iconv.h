/* The iconv interface for the conversions poppler's C++ interface makes between UTF-8 and
   UTF-16 in either byte order; MinGW has no iconv. Any other pair is refused with EINVAL. */
#ifndef ORVELO_ICONV_H
#define ORVELO_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *iconv_t;

iconv_t iconv_open(const char *to, const char *from);
size_t iconv(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
