// Pieces of the OCR worker that its files and its tests share; private to reader/.
#pragma once

#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <string>

struct Pix;

namespace orvelo::reader {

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

// The one-bit page exactly as the recogniser's own thresholding makes it from `gray` (one
// Otsu threshold for the whole page, ink on the side of the fewer pixels), so that the engine
// can be handed it instead of computing it, and the threshold image beside it, again for
// every page. Null when the image cannot be made.
PixPtr engineBinary(Pix* gray);

}  // namespace orvelo::reader
