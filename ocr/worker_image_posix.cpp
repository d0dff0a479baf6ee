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
constexpr int kSpeckSize = 16;    // a speck is at most this wide and tall...
constexpr int kSpeckClear = 28;   // ...and has nothing else this close around it
constexpr int kPaper = 200;       // the gray the background normalisation brings paper to
constexpr int kInk = 190;         // darker than this is ink, once paper is white
constexpr int kShade = 235;       // darker than this is not bare paper

struct BoxaFree {
  void operator()(Boxa* b) const { boxaDestroy(&b); }
};
struct BoxFree {
  void operator()(Box* b) const { boxDestroy(&b); }
};

// Erases the long horizontal and vertical runs: table rulings and underlines.
void removeRulings(Pix* bin) {
  PixPtr horizontal(pixOpenBrick(nullptr, bin, kRuleLength, 1));
  PixPtr vertical(pixOpenBrick(nullptr, bin, 1, kRuleLength));
  if (!horizontal || !vertical) return;
  pixOr(horizontal.get(), horizontal.get(), vertical.get());
  // Rulings are anti-aliased at their sides; widen the mask by a pixel so no shadow stays.
  PixPtr mask(pixDilateBrick(nullptr, horizontal.get(), 3, 3));
  if (mask) pixSubtract(bin, bin, mask.get());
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
  // Shading evened out, then the paper brought to white.
  PixPtr even(pixBackgroundNormSimple(pix.get(), nullptr, nullptr));
  if (!even) return nullptr;
  PixPtr page(pixGammaTRC(nullptr, even.get(), 1.0, 0, kPaper));
  if (!page) return nullptr;
  PixPtr straight(pixDeskew(page.get(), 0));
  if (straight) page = std::move(straight);
  // The clean-up decides on one-bit copies but whitens the gray page: the recogniser's own
  // thresholding keeps more of the thin, blurred strokes than any fixed one.
  PixPtr ink(pixThresholdToBinary(page.get(), kInk));
  PixPtr shade(pixThresholdToBinary(page.get(), kShade));
  if (!ink || !shade) return nullptr;
  // Anything not paper that touches the border is the scanner's edge or the corners the
  // straightening brought in, never text.
  PixPtr inner(pixRemoveBorderConnComps(shade.get(), 8));
  PixPtr erase(inner ? pixSubtract(nullptr, shade.get(), inner.get()) : nullptr);
  PixPtr keep(pixCopy(nullptr, ink.get()));
  removeRulings(keep.get());
  removeSpecks(keep.get());
  PixPtr gone(pixSubtract(nullptr, ink.get(), keep.get()));
  if (gone) {
    PixPtr wide(pixDilateBrick(nullptr, gone.get(), 3, 3));
    if (wide) gone = std::move(wide);
    if (erase)
      pixOr(erase.get(), erase.get(), gone.get());
    else
      erase = std::move(gone);
  }
  if (erase) pixSetMasked(page.get(), erase.get(), 0xff);
  return page;
}

}  // namespace orvelo::ocr
