// Page clean-up before recognition. The letters are scans: shaded paper, a slight tilt,
// tables drawn with rulings that the recogniser reads as "|" and "[", specks, and now and
// then the dark edge of the scanner. Each is taken away here on a one-bit image.
#include <leptonica/allheaders.h>

#include <algorithm>

#include "ocr/worker_page.hpp"

namespace orvelo::ocr {

void PixFree::operator()(Pix* p) const { pixDestroy(&p); }

namespace {

// Sizes in pixels for a page rendered 2550 pixels wide (300 dots per inch on Letter).
constexpr int kRuleLength = 121;  // longer than any stroke of a letter, shorter than a cell
constexpr int kSpeckSize = 24;    // a speck is at most this wide and tall...
constexpr int kSpeckClear = 14;   // ...and has no other ink this close around it
// Gray levels. Paper scans at about this light or lighter; it is brought to white.
constexpr int kPaper = 235;
constexpr int kInk = 170;  // darker than this is ink, once paper is white

struct BoxaFree {
  void operator()(Boxa* b) const { boxaDestroy(&b); }
};
struct BoxFree {
  void operator()(Box* b) const { boxDestroy(&b); }
};

// Erases the long horizontal and vertical runs: table rulings and underlines.
void removeRulings(Pix* bin) {
  PixPtr horizontal(pixOpenCompBrick(nullptr, bin, kRuleLength, 1));
  PixPtr vertical(pixOpenCompBrick(nullptr, bin, 1, kRuleLength));
  if (!horizontal || !vertical) return;
  pixOr(horizontal.get(), horizontal.get(), vertical.get());
  // Rulings are blurred at their sides; widen the mask so no fringe of them is left as ink.
  PixPtr mask(pixDilateBrick(nullptr, horizontal.get(), 3, 3));
  pixSubtract(bin, bin, mask ? mask.get() : horizontal.get());
}

// Clears small blots with no other ink near them; dots of i, j and punctuation always sit
// beside letters and stay.
void removeSpecks(Pix* bin) {
  std::unique_ptr<Boxa, BoxaFree> boxes(pixConnCompBB(bin, 8));
  if (!boxes) return;
  int w = pixGetWidth(bin), h = pixGetHeight(bin);
  int n = boxaGetCount(boxes.get());
  for (int i = 0; i < n; ++i) {
    int bx, by, bw, bh;
    if (boxaGetBoxGeometry(boxes.get(), i, &bx, &by, &bw, &bh) != 0) continue;
    if (bw > kSpeckSize || bh > kSpeckSize) continue;
    int x0 = std::max(0, bx - kSpeckClear), y0 = std::max(0, by - kSpeckClear);
    int x1 = std::min(w, bx + bw + kSpeckClear), y1 = std::min(h, by + bh + kSpeckClear);
    std::unique_ptr<Box, BoxFree> own(boxCreate(bx, by, bw, bh));
    std::unique_ptr<Box, BoxFree> around(boxCreate(x0, y0, x1 - x0, y1 - y0));
    l_int32 inOwn = 0, inAround = 0;
    pixCountPixelsInRect(bin, own.get(), &inOwn, nullptr);
    pixCountPixelsInRect(bin, around.get(), &inAround, nullptr);
    if (inAround == inOwn) pixClearInRect(bin, own.get());
  }
}

}  // namespace

int renderWidth(double widthPt, double heightPt, int maxDim) {
  double ratio = heightPt / std::max(1.0, widthPt);
  int w = std::min(2550, maxDim);
  if (w * ratio > maxDim) w = static_cast<int>(maxDim / ratio + 0.5);
  return std::max(1, w);
}

PixPtr cleanPage(const unsigned char* gray, int width, int height, int stride) {
  PixPtr pix(pixCreate(width, height, 8));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const unsigned char* src = gray + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, src[x]);
  }
  // Paper to white, ink kept as scanned: evening out the shading as well was measured to
  // wash out accents and the tilde of Ñ in the small print of tables.
  PixPtr page(pixGammaTRC(nullptr, pix.get(), 1.0, 0, kPaper));
  if (!page) return nullptr;
  PixPtr straight(pixDeskew(page.get(), 0));
  if (straight) page = std::move(straight);
  // The clean-up decides on a one-bit copy but whitens the gray page: the recogniser's own
  // thresholding keeps more of the thin, blurred strokes than any fixed one.
  PixPtr ink(pixThresholdToBinary(page.get(), kInk));
  if (!ink) return nullptr;
  // Ink touching the border is the scanner's edge or the corners the straightening brought
  // in, never text.
  PixPtr keep(pixRemoveBorderConnComps(ink.get(), 8));
  if (!keep) return nullptr;
  removeRulings(keep.get());
  removeSpecks(keep.get());
  PixPtr gone(pixSubtract(nullptr, ink.get(), keep.get()));
  if (!gone) return page;
  // What goes is whitened with a pixel's margin, so no gray shadow of it stays.
  PixPtr wide(pixDilateBrick(nullptr, gone.get(), 3, 3));
  pixSetMasked(page.get(), wide ? wide.get() : gone.get(), 0xff);
  return page;
}

}  // namespace orvelo::ocr
