/* qsort as glibc sorts: a top-down merge sort, so that elements that compare equal keep
   their order. The C runtime's own is a quicksort, which leaves such elements in another
   order than on Linux, and the recogniser sorts blobs, rows and words with comparisons that
   often tie. The same halving and the same merge rule as glibc's give its order even where
   a comparison is not a consistent order. */
#include <stdlib.h>
#include <string.h>

static void merge_sort(char *b, size_t n, size_t size, int (*cmp)(const void *, const void *),
                       char *tmp) {
  if (n <= 1) return;
  size_t n1 = n / 2, n2 = n - n1;
  char *b1 = b, *b2 = b + n1 * size, *out = tmp;
  merge_sort(b1, n1, size, cmp, tmp);
  merge_sort(b2, n2, size, cmp, tmp);
  while (n1 > 0 && n2 > 0) {
    if (cmp(b1, b2) <= 0) {
      memcpy(out, b1, size);
      b1 += size;
      --n1;
    } else {
      memcpy(out, b2, size);
      b2 += size;
      --n2;
    }
    out += size;
  }
  if (n1 > 0) memcpy(out, b1, n1 * size);
  memcpy(b, tmp, (n - n2) * size);
}

/* Without memory for the merge: an insertion sort in place, as stable, slower. */
static void insertion_sort(char *b, size_t n, size_t size,
                           int (*cmp)(const void *, const void *)) {
  char swap[64];
  for (size_t i = 1; i < n; ++i) {
    for (size_t j = i; j > 0 && cmp(b + (j - 1) * size, b + j * size) > 0; --j) {
      char *x = b + (j - 1) * size, *y = b + j * size;
      for (size_t k = 0; k < size; k += sizeof swap) {
        size_t m = size - k < sizeof swap ? size - k : sizeof swap;
        memcpy(swap, x + k, m);
        memcpy(x + k, y + k, m);
        memcpy(y + k, swap, m);
      }
    }
  }
}

void qsort(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *)) {
  if (n <= 1 || size == 0) return;
  char *tmp = malloc(n * size);
  if (!tmp) {
    insertion_sort(base, n, size, cmp);
    return;
  }
  merge_sort(base, n, size, cmp, tmp);
  free(tmp);
}
