// Page clean-up before recognition. The letters are scans: shaded paper, a slight tilt,
// tables drawn with rulings that the recogniser reads as "|" and "[", specks, and now and
// then the dark edge of the scanner. Each is taken away here on a one-bit image.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>

#include "reader/page.hpp"

namespace orvelo::reader {

void PixFree::operator()(Pix* p) const { pixDestroy(&p); }

namespace {

// Sizes in pixels for a page rendered 2550 pixels wide (300 dots per inch on Letter).
constexpr int kRuleLength = 121;  // longer than any stroke of a letter, shorter than a cell
// A speck is at most kSpeckSize wide and tall and has no other ink kSpeckClear around it.
// The smallest letter the tables print stands 17 pixels tall: a one-letter word («a», «o»)
// or a letter's stem whose thin, faint bars the one-bit copy lost («E», «F») is no speck.
constexpr int kSpeckSize = 14;
constexpr int kSpeckClear = 14;
// Gray levels. Paper scans at about this light or lighter; it is brought to white.
constexpr int kPaper = 235;
constexpr int kInk = 170;  // darker than this is ink, once paper is white

struct BoxaFree {
  void operator()(Boxa* b) const { boxaDestroy(&b); }
};
struct NumaFree {
  void operator()(Numa* n) const { numaDestroy(&n); }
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

// The threshold t that best splits the histogram into two classes (Otsu), and how many
// pixels lie at or below it.
int otsu(const std::array<double, 256>& histogram, double& below) {
  double total = 0, sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += histogram[i];
    sum += i * histogram[i];
  }
  int best = -1;
  double bestSpread = 0, count = 0, partial = 0;
  below = 0;
  for (int t = 0; t < 255; ++t) {
    count += histogram[t];
    partial += t * histogram[t];
    if (count == 0) continue;
    double rest = total - count;
    if (rest == 0) break;
    // Computed in the engine's own order, so that a tie falls the same way.
    double spread = (sum - partial) / rest - partial / count;
    spread *= spread * count * rest;
    if (best < 0 || spread > bestSpread) {
      bestSpread = spread;
      best = t;
      below = count;
    }
  }
  return best;
}

}  // namespace

int renderWidth(double widthPt, double heightPt, int maxDim) {
  double ratio = heightPt / std::max(1.0, widthPt);
  int w = std::min(2550, maxDim);
  if (w * ratio > maxDim) w = static_cast<int>(maxDim / ratio + 0.5);
  return std::max(1, w);
}

PixPtr cleanPage(const unsigned char* gray, int width, int height, int stride) {
  // Paper to white, ink kept as scanned: evening out the shading as well was measured to
  // wash out accents and the tilde of Ñ in the small print of tables. The levels are mapped
  // as the rendering is copied in, by the library's own table for that mapping.
  std::unique_ptr<Numa, NumaFree> levels(numaGammaTRC(1.0, 0, kPaper));
  if (!levels || numaGetCount(levels.get()) != 256) return nullptr;
  std::array<l_uint8, 256> map{};
  for (int i = 0; i < 256; ++i) {
    l_int32 v = 0;
    numaGetIValue(levels.get(), i, &v);
    map[i] = static_cast<l_uint8>(std::clamp(v, 0, 255));
  }
  PixPtr page(pixCreateNoInit(width, height, 8));
  if (!page) return nullptr;
  l_uint32* data = pixGetData(page.get());
  int wpl = pixGetWpl(page.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const unsigned char* src = gray + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, map[src[x]]);
  }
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

PixPtr engineBinary(Pix* gray) {
  int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
  const l_uint32* data = pixGetData(gray);
  std::array<double, 256> histogram{};
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < w; ++x) ++histogram[GET_DATA_BYTE(line, x)];
  }
  double below = 0;
  int t = otsu(histogram, below);
  // A page of one gray level has no ink at all.
  if (t < 0 || below == 0 || below == static_cast<double>(w) * h) return PixPtr(pixCreate(w, h, 1));
  PixPtr bin(pixThresholdToBinary(gray, t + 1));
  // Ink is the smaller side: light print on a dark page is the side above the threshold.
  if (bin && below >= static_cast<double>(w) * h * 0.5) pixInvert(bin.get(), bin.get());
  return bin;
}

}  // namespace orvelo::reader
