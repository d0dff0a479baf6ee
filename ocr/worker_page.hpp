// Pieces of the OCR worker that its files and its tests share; private to ocr/.
#pragma once

#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Pix;

namespace orvelo::ocr {

// The pixel width a page is rendered at: 2550 pixels, less when the taller side would pass
// maxDim. widthPt and heightPt are the page's size as shown, after its rotation.
int renderWidth(double widthPt, double heightPt, int maxDim);

// The page rendered in gray as wide as renderWidth says for its size as shown, after its
// own rotation (which poppler's page size leaves out); dpi receives the resolution used.
// An invalid image when the page has no size or cannot be drawn.
poppler::image renderPage(poppler::page& page, int maxDim, double& dpi);

struct PixFree {
  void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// A gray page ready for recognition, from a gray rendering (0 = black, rows of
// `stride` bytes): paper shading evened out, straightened, table rulings, scanner edges and
// lone specks taken away. Null when the image cannot be processed.
PixPtr cleanPage(const unsigned char* gray, int width, int height, int stride);

// One word as the recogniser read it, with its confidence from 0 to 100.
struct Word {
  std::string text;
  float confidence = 0;
};

// A line's words joined with single blanks, without the specks and ruling remnants the
// recogniser read: words of marks only, anywhere; at the line's ends words with no letter
// or digit, or short unlikely ones it was unsure of; quotation marks that pair with none.
std::string lineText(std::vector<Word> words);

// The recognised line with its tax and population keys put right: a word shaped like an
// RFC or a CURP whose check character fails is tried again with the characters OCR
// commonly mistakes for one another, and the one reading that passes is kept.
std::string repairKeys(std::string_view line);

}  // namespace orvelo::ocr
