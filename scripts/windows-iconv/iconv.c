/* UTF-8 to and from UTF-16LE or UTF-16BE, with iconv's contract: input consumed as far as it
   converts, E2BIG when the output is full, EILSEQ on a malformed sequence, EINVAL on a
   sequence cut short at the end of the input. No byte-order mark is read or written. */
#include "iconv.h"

#include <errno.h>
#include <string.h>

/* Numbering from 1 leaves 0 for an unknown name and lets iconv_open use the sign for the
   direction. */
enum { UTF8 = 1, UTF16LE, UTF16BE };

static int encoding(const char *name) {
  if (strcmp(name, "UTF-8") == 0) return UTF8;
  if (strcmp(name, "UTF-16LE") == 0) return UTF16LE;
  if (strcmp(name, "UTF-16BE") == 0) return UTF16BE;
  return 0;
}

iconv_t iconv_open(const char *to, const char *from) {
  int t = encoding(to), f = encoding(from);
  /* Exactly one side must be UTF-8; UTF-8 to itself and UTF-16 to UTF-16 are refused. */
  if (!t || !f || (t == UTF8) == (f == UTF8)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  /* The descriptor is the mode itself, positive towards UTF-8 and negative away from it: UTF-8 to
     UTF-16BE is -3. Nothing is allocated, so iconv_close has nothing to free. */
  return (iconv_t)(size_t)(t == UTF8 ? f : -t);
}

int iconv_close(iconv_t cd) {
  (void)cd;
  return 0;
}

static unsigned unit(const unsigned char *p, int big) {
  return big ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[1] << 8 | p[0]);
}

static void put16(unsigned char *p, unsigned u, int big) {
  p[big ? 0 : 1] = (unsigned char)(u >> 8);
  p[big ? 1 : 0] = (unsigned char)(u & 0xff);
}

/* One code point from UTF-16 at *in: its length in bytes, 0 when cut short, -1 when
   malformed. */
static int read16(const unsigned char *in, size_t left, int big, unsigned *cp) {
  if (left < 2) return 0;
  unsigned u = unit(in, big);
  /* A low surrogate cannot come first. */
  if (u >= 0xdc00 && u <= 0xdfff) return -1;
  if (u < 0xd800 || u > 0xdbff) {
    *cp = u;
    return 2;
  }
  if (left < 4) return 0;
  /* The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. */
  unsigned v = unit(in + 2, big);
  if (v < 0xdc00 || v > 0xdfff) return -1;
  *cp = 0x10000 + ((u - 0xd800) << 10) + (v - 0xdc00);
  return 4;
}

/* Returns what read16 does, but needs at least one byte, which iconv's loop condition ensures. */
static int read8(const unsigned char *in, size_t left, unsigned *cp) {
  unsigned c = in[0];
  int n;
  unsigned min;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  /* C0 and C1 could only start overlong forms, and bytes from F5 up would pass U+10FFFF. */
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, min = 0x80, c &= 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, min = 0x800, c &= 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, min = 0x10000, c &= 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < n; ++i) {
    /* Bytes present are checked before the end is noticed: E2 82 at the end is cut short, but E2
       41 is malformed. */
    if ((size_t)i >= left) return 0;
    if ((in[i] & 0xc0) != 0x80) return -1;
    c = c << 6 | (in[i] & 0x3f);
  }
  /* `min` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. */
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return -1;
  *cp = c;
  return n;
}

size_t iconv(iconv_t cd, char **inBuf, size_t *inLeft, char **outBuf, size_t *outLeft) {
  /* A call without input asks for a reset, and no state is kept between calls. */
  if (!inBuf || !*inBuf) return 0;
  int mode = (int)(size_t)cd;
  int toUtf8 = mode > 0;
  int big = (toUtf8 ? mode : -mode) == UTF16BE;
  const unsigned char *in = (const unsigned char *)*inBuf;
  unsigned char *out = (unsigned char *)*outBuf;
  size_t result = 0;
  while (*inLeft > 0) {
    unsigned cp = 0;
    int used = toUtf8 ? read16(in, *inLeft, big, &cp) : read8(in, *inLeft, &cp);
    if (used <= 0) {
      /* The pointers and counts still advance past what was converted, leaving *inBuf at the
         offending sequence. */
      errno = used == 0 ? EINVAL : EILSEQ;
      result = (size_t)-1;
      break;
    }
    unsigned char buf[4];
    size_t n;
    if (toUtf8) {
      if (cp < 0x80) {
        buf[0] = (unsigned char)cp, n = 1;
      } else if (cp < 0x800) {
        buf[0] = (unsigned char)(0xc0 | cp >> 6), buf[1] = (unsigned char)(0x80 | (cp & 0x3f));
        n = 2;
      } else if (cp < 0x10000) {
        buf[0] = (unsigned char)(0xe0 | cp >> 12);
        buf[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3f));
        buf[2] = (unsigned char)(0x80 | (cp & 0x3f));
        n = 3;
      } else {
        buf[0] = (unsigned char)(0xf0 | cp >> 18);
        buf[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3f));
        buf[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3f));
        buf[3] = (unsigned char)(0x80 | (cp & 0x3f));
        n = 4;
      }
    } else if (cp < 0x10000) {
      put16(buf, cp, big), n = 2;
    } else {
      /* The reverse of read16: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and
         lower ten bits 0x200 give DE00. */
      put16(buf, 0xd800 + ((cp - 0x10000) >> 10), big);
      put16(buf + 2, 0xdc00 + ((cp - 0x10000) & 0x3ff), big);
      n = 4;
    }
    /* Checked before anything is written or consumed, so no character is split and the caller can
       go on with a new buffer. */
    if (n > *outLeft) {
      errno = E2BIG;
      result = (size_t)-1;
      break;
    }
    memcpy(out, buf, n);
    out += n;
    *outLeft -= n;
    in += used;
    *inLeft -= (size_t)used;
  }
  *inBuf = (char *)in;
  *outBuf = (char *)out;
  return result;
}
