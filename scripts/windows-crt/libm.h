/* What musl's expf.c and logf.c take from musl's own internal header, for MinGW's compiler. */
#ifndef ORVELO_WINDOWS_LIBM_H
#define ORVELO_WINDOWS_LIBM_H

#include <math.h>
#include <stdint.h>

#include "features.h"

#define WANT_ROUNDING 1
#define predict_false(x) __builtin_expect(x, 0)
/* These reinterpret the bits without converting the value: asuint(1.0f) is 0x3f800000, not 1. The
   union avoids the aliasing trouble of a pointer cast. */
#define asuint(f) ((union { float _f; uint32_t _i; }){f})._i
#define asfloat(i) ((union { uint32_t _i; float _f; }){i})._f
#define asuint64(f) ((union { double _f; uint64_t _i; }){f})._i
#define asdouble(i) ((union { uint64_t _i; double _f; }){i})._f

static inline float eval_as_float(float x) { return x; }
static inline double eval_as_double(double x) { return x; }
/* The volatile store and load keep the compiler from folding or dropping an operation done for its
   floating-point exceptions. */
static inline float fp_barrierf(float x) {
  volatile float y = x;
  return y;
}

float __math_uflowf(uint32_t);
float __math_oflowf(uint32_t);
float __math_xflowf(uint32_t, float);
float __math_divzerof(uint32_t);
float __math_invalidf(float);

#endif
